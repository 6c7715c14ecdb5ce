// @vitest-environment node
// The page's mirror of the service's error table must match it row for row.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { SERVICE_ERRORS } from "./serviceErrors";

const header = resolve(import.meta.dirname, "../../../../cloud/src/core/api_error.h");

describe("service error codes", () => {
  it("mirror kErrorTable of cloud/src/core/api_error.h exactly", () => {
    const text = readFileSync(header, "utf8");
    const rows = [...text.matchAll(/^\s*\{"([A-Z_]+)", (\d+), "([^"]*)"\},\s*$/gm)].map((m) => [m[1], Number(m[2]), m[3]]);
    expect(rows.length).toBeGreaterThan(10);
    const mine = Object.entries(SERVICE_ERRORS).map(([code, e]) => [code, e.status, e.text]);
    expect(mine).toEqual(rows);
  });
});
