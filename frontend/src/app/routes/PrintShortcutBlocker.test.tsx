import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { PrintShortcutBlocker } from "./PrintShortcutBlocker";

afterEach(cleanup);

describe("print shortcut blocker", () => {
  it.each([
    ["Ctrl+P", { key: "p", ctrlKey: true }, true],
    ["Ctrl+Shift+P (capital)", { key: "P", ctrlKey: true, shiftKey: true }, true],
    ["Cmd+P", { key: "p", metaKey: true }, true],
    ["P alone", { key: "p" }, false],
    ["Ctrl+S", { key: "s", ctrlKey: true }, false],
  ])("%s", (_name, init, blocked) => {
    render(<PrintShortcutBlocker />);
    const input = document.createElement("input");
    document.body.appendChild(input);
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    input.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(blocked);
    input.remove();
  });
});
