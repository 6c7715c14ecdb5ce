import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isFetchFailure, isOnline, markOffline, markOnline, resetNetworkForTests, startHealthCheck } from "./network";

function recordEvents() {
  const seen: string[] = [];
  const on = () => seen.push("online");
  const off = () => seen.push("offline");
  window.addEventListener("online", on);
  window.addEventListener("offline", off);
  return { seen, stop: () => { window.removeEventListener("online", on); window.removeEventListener("offline", off); } };
}

describe("network status and health probe", () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  let events: ReturnType<typeof recordEvents>;

  beforeEach(() => {
    vi.useFakeTimers();
    resetNetworkForTests();
    fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(true);
    events = recordEvents();
  });
  afterEach(() => {
    events.stop();
    resetNetworkForTests();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("starts online and goes offline once, with one event and one timer", async () => {
    expect(isOnline()).toBe(true);
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    markOffline();
    markOffline();
    expect(isOnline()).toBe(false);
    expect(events.seen).toEqual(["offline"]);
    await vi.advanceTimersByTimeAsync(10000);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it("probes GET /api/health under the endpoint, bypassing caches", async () => {
    fetchMock.mockResolvedValue(new Response("", { status: 200 }));
    markOffline();
    await vi.advanceTimersByTimeAsync(10000);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("http://127.0.0.1:7001/api/api/health");
    expect(init).toMatchObject({ method: "GET", cache: "no-store" });
  });

  it.each([200, 401, 500])("any answer (status %i) to the probe brings the page back online", async (status) => {
    fetchMock.mockResolvedValue(new Response("", { status }));
    markOffline();
    await vi.advanceTimersByTimeAsync(10000);
    expect(isOnline()).toBe(true);
    expect(events.seen).toEqual(["offline", "online"]);
    await vi.advanceTimersByTimeAsync(30000);
    expect(fetchMock).toHaveBeenCalledTimes(1); // timer stopped
  });

  it("an ordinary answer (markOnline) stops the probe; markOnline while online does nothing", async () => {
    markOnline();
    expect(events.seen).toEqual([]);
    markOffline();
    markOnline();
    expect(events.seen).toEqual(["offline", "online"]);
    await vi.advanceTimersByTimeAsync(30000);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("a probe that times out after 6 s is ignored and the next tick tries again", async () => {
    fetchMock.mockImplementation((_url: string, init: RequestInit) =>
      new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))));
    markOffline();
    await vi.advanceTimersByTimeAsync(10000 + 6000);
    expect(isOnline()).toBe(false);
    await vi.advanceTimersByTimeAsync(4000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it("sends no probe while the web view has no network, and probes at once when it comes back", async () => {
    const onLine = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    fetchMock.mockResolvedValue(new Response("", { status: 200 }));
    markOffline();
    await vi.advanceTimersByTimeAsync(30000);
    expect(fetchMock).not.toHaveBeenCalled();
    onLine.mockReturnValue(true);
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(isOnline()).toBe(true);
  });

  describe("the health check while online", () => {
    const failed = () => Promise.reject(new TypeError("Failed to fetch"));
    const answered = () => Promise.resolve(new Response("", { status: 200 }));

    it("turns the page offline within 5 s of the service going away, and back on its first answer", async () => {
      fetchMock.mockImplementation(answered);
      startHealthCheck();
      startHealthCheck();
      await vi.advanceTimersByTimeAsync(5000);
      expect(fetchMock).toHaveBeenCalledTimes(1);
      expect(fetchMock.mock.calls[0][0]).toBe("http://127.0.0.1:7001/api/api/health");
      expect(fetchMock.mock.calls[0][1]).toMatchObject({ method: "GET", cache: "no-store" });
      // An ordinary answer in between does not put the next check off.
      markOnline();
      await vi.advanceTimersByTimeAsync(5000);
      expect(fetchMock).toHaveBeenCalledTimes(2);
      expect(events.seen).toEqual([]);

      fetchMock.mockImplementation(failed);
      await vi.advanceTimersByTimeAsync(5000);
      expect(isOnline()).toBe(false);
      expect(events.seen).toEqual(["offline"]);

      // Forced offline, only the 10-second probe asks; the first answer brings the page back.
      fetchMock.mockClear();
      fetchMock.mockImplementation(answered);
      await vi.advanceTimersByTimeAsync(9999);
      expect(fetchMock).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(fetchMock).toHaveBeenCalledTimes(1);
      expect(isOnline()).toBe(true);
      expect(events.seen).toEqual(["offline", "online"]);
    });

    it.each([
      ["a check that times out", () => new Promise<Response>(() => {})],
      ["an error that is no failed fetch", () => Promise.reject(new Error("boom"))],
    ])("%s leaves the page online", async (_name, answer) => {
      fetchMock.mockImplementation(answer);
      startHealthCheck();
      await vi.advanceTimersByTimeAsync(5000 + 6000);
      expect(isOnline()).toBe(true);
      expect(events.seen).toEqual([]);
    });

    it("sends nothing while the web view has no network", async () => {
      vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
      startHealthCheck();
      await vi.advanceTimersByTimeAsync(20000);
      expect(fetchMock).not.toHaveBeenCalled();
    });
  });

  it("the web view's own flag makes the page offline even when not forced", () => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    expect(isOnline()).toBe(false);
  });

  it.each([
    ["a failed fetch (TypeError)", new TypeError("Failed to fetch"), true],
    ["an abort by the caller", new DOMException("aborted", "AbortError"), false],
    ["a plain error", new Error("boom"), false],
    ["a text", "Failed to fetch", false],
  ])("isFetchFailure: %s", (_name, error, expected) => {
    expect(isFetchFailure(error)).toBe(expected);
  });
});
