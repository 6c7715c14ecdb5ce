import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useQueryCache } from "../../core/queryCache";
import { pagedCacheKey, useCachedQuery, usePaged, type PagedList } from "./hooks";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

beforeEach(() => useQueryCache.setState({ entries: new Map(), epoch: 0 }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useCachedQuery", () => {
  it("shows the cached answer at once, without loading, then replaces it with the fresh one", async () => {
    useQueryCache.getState().put("k", "velho");
    const d = deferred<string>();
    const fetcher = vi.fn(() => d.promise);
    const { result } = renderHook(() => useCachedQuery(fetcher, "k"));
    expect(result.current).toMatchObject({ data: "velho", loading: false });
    await act(async () => d.resolve("novo"));
    expect(result.current.data).toBe("novo");
    expect(useQueryCache.getState().getQuery("k")).toBe("novo");
  });

  it("loading only while nothing is cached; a failure keeps the data and sets the message", async () => {
    const fetcher = vi.fn().mockRejectedValueOnce(new Error("")).mockRejectedValueOnce(new Error("Sem rede"));
    const { result } = renderHook(() => useCachedQuery(fetcher, "x"));
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.error).toBe("Erro ao carregar."));
    expect(result.current.loading).toBe(false);
    act(() => result.current.reload());
    await waitFor(() => expect(result.current.error).toBe("Sem rede"));
  });

  it("a null answer is not stored and does not replace the data", async () => {
    useQueryCache.getState().put("n", 5);
    const { result } = renderHook(() => useCachedQuery(async () => null, "n"));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.data).toBe(5);
  });

  it("refetches when the epoch changes, not after clear()", async () => {
    const fetcher = vi.fn(async () => 1);
    renderHook(() => useCachedQuery(fetcher, "e"));
    await waitFor(() => expect(fetcher).toHaveBeenCalledTimes(1));
    act(() => useQueryCache.getState().clear());
    await act(async () => {});
    expect(fetcher).toHaveBeenCalledTimes(1);
    act(() => useQueryCache.getState().clearPrefix(["z"]));
    await waitFor(() => expect(fetcher).toHaveBeenCalledTimes(2));
  });

  it("setData stores non-null values in the cache; offline tells the copy's date", async () => {
    const answer = { rows: [], __offline: { at: "2026-03-01T08:00:00Z" } };
    const { result } = renderHook(() => useCachedQuery(async () => answer, "o"));
    await waitFor(() => expect(result.current.offline).toEqual({ at: "2026-03-01T08:00:00Z" }));
    act(() => result.current.setData({ rows: [1] } as never));
    expect(useQueryCache.getState().getQuery("o")).toEqual({ rows: [1] });
    expect(result.current.offline).toBeUndefined();
  });

  it.each<[string, string | undefined, string | null, boolean]>([
    ["a new key with nothing cached shows nothing and loads", undefined, null, true],
    ["a new key with a cached answer shows that answer", "b-guardado", "b-guardado", false],
  ])("%s, never the previous key's data", async (_name, cachedB, shownB, loadingB) => {
    useQueryCache.getState().put("a", "a-guardado");
    if (cachedB !== undefined) useQueryCache.getState().put("b", cachedB);
    const answers = { a: deferred<string>(), b: deferred<string>() };
    const fetchers = { a: () => answers.a.promise, b: () => answers.b.promise };
    const { result, rerender } = renderHook(({ k }: { k: "a" | "b" }) => useCachedQuery(fetchers[k], k), { initialProps: { k: "a" } });
    expect(result.current.data).toBe("a-guardado");
    rerender({ k: "b" });
    expect(result.current).toMatchObject({ data: shownB, loading: loadingB });
    // The first key's late answer lands in its own cache entry, not on the screen.
    await act(async () => answers.a.resolve("a-novo"));
    expect(result.current.data).toBe(shownB);
    await act(async () => answers.b.resolve("b-novo"));
    expect(result.current).toMatchObject({ data: "b-novo", loading: false });
  });

  it("an error of the previous key is not shown for the new one", async () => {
    const fetchers = { a: async () => Promise.reject(new Error("falhou")), b: () => new Promise<string>(() => {}) };
    const { result, rerender } = renderHook(({ k }: { k: "a" | "b" }) => useCachedQuery<string>(fetchers[k], k), { initialProps: { k: "a" } });
    await waitFor(() => expect(result.current.error).toBe("falhou"));
    rerender({ k: "b" });
    expect(result.current).toMatchObject({ error: null, loading: true, data: null });
  });

  it("a fetcher made anew on each render fetches once, though each answer is a new object", async () => {
    let calls = 0;
    const { result } = renderHook(() =>
      useCachedQuery(async () => {
        calls++;
        return { total: 1 };
      }, "s"),
    );
    await waitFor(() => expect(result.current.data).toEqual({ total: 1 }));
    for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(calls).toBe(1);
  });

  it("drops the answer of an unmounted screen", async () => {
    const d = deferred<string>();
    const { unmount } = renderHook(() => useCachedQuery(() => d.promise, "u"));
    unmount();
    await act(async () => d.resolve("tarde"));
    expect(useQueryCache.getState().getQuery("u")).toBeUndefined();
  });
});

const list = (page: number, pages = 5): PagedList<string> => ({ items: ["p" + page], page, pageSize: 40, total: pages * 40, pages });

describe("usePaged", () => {
  it("asks page 1 with pageSize 40 and no q, and caches under key:JSON", async () => {
    const fetcher = vi.fn(async (r: { page: number }) => list(r.page));
    const { result } = renderHook(() => usePaged(fetcher, { estado: "A" }, "docs"));
    await waitFor(() => expect(result.current.items).toEqual(["p1"]));
    expect(fetcher).toHaveBeenCalledWith({ estado: "A", page: 1, pageSize: 40 });
    expect(useQueryCache.getState().getQuery(pagedCacheKey("docs", { estado: "A" }, 1, ""))).toEqual(list(1));
    expect(pagedCacheKey("docs", { estado: "A" }, 1, "")).toBe('docs:{"estado":"A","page":1,"q":""}');
  });

  it("changing a filter while on page 3 goes back to page 1", async () => {
    const fetcher = vi.fn(async (r: { page: number }) => list(r.page));
    const { result, rerender } = renderHook(({ f }) => usePaged(fetcher, f, "k"), { initialProps: { f: { a: 1 } } });
    await waitFor(() => expect(result.current.page).toBe(1));
    act(() => result.current.setPage(3));
    await waitFor(() => expect(result.current.items).toEqual(["p3"]));
    rerender({ f: { a: 2 } });
    await waitFor(() => expect(result.current.items).toEqual(["p1"]));
    expect(result.current.page).toBe(1);
    expect(fetcher).toHaveBeenLastCalledWith({ a: 2, page: 1, pageSize: 40 });
    expect(fetcher.mock.calls.some(([r]) => (r as unknown as { a: number }).a === 2 && r.page === 3)).toBe(false);
  });

  it("a search typed quickly sends one request 300 ms after the last key, trimmed, on page 1", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const fetcher = vi.fn(async (r: { page: number }) => list(r.page));
    const { result } = renderHook(() => usePaged(fetcher, {}, "s"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    act(() => result.current.setPage(2));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    const before = fetcher.mock.calls.length;
    for (const text of ["a", "ag", "agt "]) {
      act(() => result.current.setQ(text));
      await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    }
    expect(fetcher.mock.calls.length).toBe(before);
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(fetcher.mock.calls.length).toBe(before + 1);
    expect(fetcher).toHaveBeenLastCalledWith({ page: 1, pageSize: 40, q: "agt" });
  });

  it("follows the page that the server answered", async () => {
    const fetcher = vi.fn(async (r: { page: number }) => list(Math.min(r.page, 3), 3));
    const { result } = renderHook(() => usePaged(fetcher, {}, "m"));
    await waitFor(() => expect(result.current.page).toBe(1));
    act(() => result.current.setPage(5));
    await waitFor(() => expect(result.current.page).toBe(3));
    expect(result.current.items).toEqual(["p3"]);
  });

  it("a page moved by the service is fetched once and cached under the page it is", async () => {
    const fetcher = vi.fn(async (r: { page: number }) => list(Math.min(r.page, 3), 3));
    const { result } = renderHook(() => usePaged(fetcher, {}, "mv"));
    await waitFor(() => expect(result.current.items).toEqual(["p1"]));
    act(() => result.current.setPage(5));
    await waitFor(() => expect(result.current.page).toBe(3));
    await act(async () => {});
    expect(fetcher.mock.calls.map(([r]) => r.page)).toEqual([1, 5]);
    expect(result.current).toMatchObject({ items: ["p3"], loading: false });
    expect(useQueryCache.getState().getQuery(pagedCacheKey("mv", {}, 3, ""))).toEqual(list(3, 3));
    expect(useQueryCache.getState().getQuery(pagedCacheKey("mv", {}, 5, ""))).toBeUndefined();
    // Going to that page again later asks the service again.
    act(() => result.current.setPage(1));
    await waitFor(() => expect(result.current.items).toEqual(["p1"]));
    act(() => result.current.setPage(3));
    await waitFor(() => expect(fetcher).toHaveBeenCalledTimes(4));
  });

  it("drops the answer of a superseded request", async () => {
    const slow = deferred<PagedList<string>>();
    const fetcher = vi.fn((r: { page: number }) => (r.page === 1 ? slow.promise : Promise.resolve(list(r.page))));
    const { result } = renderHook(() => usePaged(fetcher, {}, "r"));
    act(() => result.current.setPage(2));
    await waitFor(() => expect(result.current.items).toEqual(["p2"]));
    await act(async () => slow.resolve(list(1)));
    expect(result.current.items).toEqual(["p2"]);
  });

  it("a failure sets the message and keeps the shown page", async () => {
    const fetcher = vi.fn().mockResolvedValueOnce(list(1)).mockRejectedValueOnce("x");
    const { result } = renderHook(() => usePaged(fetcher, {}, "f"));
    await waitFor(() => expect(result.current.items).toEqual(["p1"]));
    act(() => result.current.reload());
    await waitFor(() => expect(result.current.error).toBe("x"));
    expect(result.current.items).toEqual(["p1"]);
  });
});
