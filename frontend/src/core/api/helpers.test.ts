import { describe, expect, it } from "vitest";
import { ApiError, isNetworkError } from "./errors";
import { baseHeaders, jsonInit, newId, toQuery, withClientId } from "./helpers";
import { apiUrl, setApiEndpoint } from "./url";

describe("apiUrl", () => {
  it.each([
    ["/api/health", "https://fn.test/api/api/health"],
    ["/api/auth/proxy/refresh", "https://fn.test/api/api/auth/proxy/refresh"],
    ["/health", "/health"],
    ["https://elsewhere.test/x", "https://elsewhere.test/x"],
  ])("%s → %s", (path, url) => {
    setApiEndpoint("https://fn.test/api");
    expect(apiUrl(path)).toBe(url);
  });
});

describe("toQuery", () => {
  it.each<[string, Record<string, unknown>, string]>([
    ["page 1, empty q, absent type", { page: 1, q: "", type: undefined }, "?page=1"],
    ["nothing left", { q: "", type: null }, ""],
    ["order kept and values encoded", { q: "água & sal", page: 2, low: true }, "?q=%C3%A1gua+%26+sal&page=2&low=true"],
    ["zero and false are values", { page: 0, low: false }, "?page=0&low=false"],
  ])("%s", (_name, params, query) => {
    expect(toQuery(params)).toBe(query);
  });
});

describe("client ids", () => {
  it("newId is the prefix, _ and 32 lower-case hex digits of a version-4 UUID", () => {
    const ids = new Set(Array.from({ length: 50 }, () => newId("cu")));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^cu_[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/);
  });

  it.each<[string, { id?: string; name: string }, string | null]>([
    ["keeps an id the body has", { id: "cu_given", name: "A" }, "cu_given"],
    ["adds one when absent", { name: "A" }, null],
    ["adds one when empty", { id: "", name: "A" }, null],
  ])("withClientId %s", (_n, body, kept) => {
    const out = withClientId("cu", body);
    if (kept) expect(out.id).toBe(kept);
    else {
      expect(out.id).toMatch(/^cu_[0-9a-f]{32}$/);
      // The caller's record is not changed under its feet.
      expect(body.id ?? "").toBe("");
    }
    expect(out.name).toBe("A");
  });
});

describe("request options", () => {
  it("jsonInit writes the body as JSON and leaves it out when absent", () => {
    expect(jsonInit("POST", { a: 1 }, { "Idempotency-Key": "k" })).toEqual({
      method: "POST",
      body: '{"a":1}',
      headers: { "Idempotency-Key": "k" },
    });
    expect(jsonInit("POST")).toEqual({ method: "POST" });
  });

  it.each([
    ["2026-01-01T00:00:00.000Z", { "X-Base-Updated-At": "2026-01-01T00:00:00.000Z" }],
    ["", undefined],
    [null, undefined],
  ])("baseHeaders(%s)", (value, headers) => {
    expect(baseHeaders(value)).toEqual(headers);
  });
});

describe("isNetworkError", () => {
  it.each<[string, unknown, boolean]>([
    ["NETWORK code", new ApiError("x", "NETWORK", 0), true],
    ["any status-0 client code", new ApiError("x", "OFFLINE_NO_DATA", 0), true],
    ["a refusal from the service", new ApiError("x", "ERROR", 500), false],
    ["a failed fetch", new TypeError("Failed to fetch"), true],
    ["a failed load", new TypeError("Load failed"), true],
    ["a type error of the code", new TypeError("x is not a function"), false],
    ["another error with the word", new Error("network down"), false],
    ["nothing", undefined, false],
  ])("%s", (_name, error, expected) => {
    expect(isNetworkError(error)).toBe(expected);
  });
});
