// The camera dialog's three texts, by the kind of failure the browser reports.
import { describe, expect, it } from "vitest";
import { CAMERA_DENIED_TEXT, CAMERA_FAILED_TEXT, CAMERA_MISSING_TEXT, cameraErrorText } from "./cameraErrors";

const failure = (name: string) => new DOMException("camera", name);

describe("cameraErrorText", () => {
  it.each([
    ["permission refused", failure("NotAllowedError"), CAMERA_DENIED_TEXT],
    ["no camera", failure("NotFoundError"), CAMERA_MISSING_TEXT],
    ["none that meets the request", failure("OverconstrainedError"), CAMERA_MISSING_TEXT],
    ["a camera in use elsewhere", failure("NotReadableError"), CAMERA_FAILED_TEXT],
    ["a fault of the reader", new TypeError("x is undefined"), CAMERA_FAILED_TEXT],
    ["nothing at all", undefined, CAMERA_FAILED_TEXT],
  ])("%s", (_name, error, text) => {
    expect(cameraErrorText(error)).toBe(text);
  });
});
