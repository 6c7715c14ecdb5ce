import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { markOffline, markOnline, resetNetworkForTests } from "./network";
import { useOnline } from "./useOnline";

afterEach(() => {
  resetNetworkForTests();
  vi.restoreAllMocks();
});

describe("useOnline", () => {
  it("follows the page's network state through the window events", () => {
    vi.stubGlobal("fetch", vi.fn(() => new Promise(() => {})));
    const { result } = renderHook(() => useOnline());
    expect(result.current).toBe(true);
    act(() => markOffline());
    expect(result.current).toBe(false);
    act(() => markOnline());
    expect(result.current).toBe(true);
    vi.unstubAllGlobals();
  });
});
