// The data hooks: they show the cached answer in the first frame and refresh it in the background.
import { useCallback, useEffect, useRef, useState, type SetStateAction } from "react";
import { fnKey, offlineInfo, useQueryCache, type OfflineInfo } from "../../core/queryCache";
import { useOnline } from "../../core/useOnline";

export const NEEDS_INTERNET = "Precisa de internet";
export const LOAD_ERROR_TEXT = "Erro ao carregar.";

export function useOffline(): boolean {
  return !useOnline();
}

function errorText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message || LOAD_ERROR_TEXT;
}

const cached = <T,>(key: string) => useQueryCache.getState().getQuery<T>(key);

export interface CachedQuery<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
  reload: () => void;
  setData: (value: SetStateAction<T | null>) => void;
  offline: OfflineInfo | undefined;
}

interface Shown<T> {
  key: string;
  data: T | null;
  error: string | null;
  loading: boolean;
}

function firstShown<T>(key: string): Shown<T> {
  const hit = cached<T>(key);
  return { key, data: hit ?? null, error: null, loading: hit === undefined };
}

export function useCachedQuery<T>(fetcher: () => Promise<T | null>, key?: string): CachedQuery<T> {
  const cacheKey = key ?? fnKey(fetcher);
  const epoch = useQueryCache((s) => s.epoch);
  const [stored, setShown] = useState<Shown<T>>(() => firstShown<T>(cacheKey));
  const [reloads, setReloads] = useState(0);
  // What is shown always belongs to the current key: a new key starts from its own cached answer
  // (or from nothing, loading), never from the previous key's data.
  let shown = stored;
  if (stored.key !== cacheKey) {
    shown = firstShown<T>(cacheKey);
    setShown(shown);
  }

  // The key names the query: a fetcher made anew on each render is not a new query, or every answer
  // would render, refetch and render again for as long as the screen is open.
  const latest = useRef(fetcher);
  latest.current = fetcher;

  useEffect(() => {
    let live = true;
    // Only this key's state changes, and an update that changes nothing keeps the same object.
    const mine = (change: Partial<Shown<T>>) =>
      setShown((s) => {
        if (s.key !== cacheKey) return s;
        const same = (Object.keys(change) as (keyof Shown<T>)[]).every((k) => Object.is(s[k], change[k]));
        return same ? s : { ...s, ...change };
      });
    const hit = cached<T>(cacheKey);
    mine(hit !== undefined ? { data: hit } : { loading: true });
    latest.current().then(
      (result) => {
        if (!live) return;
        if (result !== null && result !== undefined) {
          useQueryCache.getState().put(cacheKey, result);
          mine({ data: result, error: null, loading: false });
        } else {
          mine({ loading: false });
        }
      },
      (err) => {
        if (!live) return;
        mine({ error: errorText(err), loading: false });
      },
    );
    return () => {
      live = false;
    };
  }, [cacheKey, epoch, reloads]);

  const reload = useCallback(() => {
    setShown((s) => (s.error === null ? s : { ...s, error: null }));
    setReloads((n) => n + 1);
  }, []);

  const setData = useCallback(
    (value: SetStateAction<T | null>) => {
      setShown((s) => {
        if (s.key !== cacheKey) return s;
        const next = typeof value === "function" ? (value as (p: T | null) => T | null)(s.data) : value;
        // Writing the same value twice (a repeated updater) leaves the cache as it was.
        if (next !== null && next !== undefined) useQueryCache.getState().put(cacheKey, next);
        return { ...s, data: next };
      });
    },
    [cacheKey],
  );

  return { data: shown.data, error: shown.error, loading: shown.loading, reload, setData, offline: offlineInfo(shown.data) };
}

export interface PagedList<T> {
  items: T[];
  page: number;
  pageSize: number;
  total: number;
  pages: number;
}

export type PageRequest<F> = F & { page: number; pageSize: number; q?: string };

export const PAGE_SIZE = 40;
export const SEARCH_DELAY_MS = 300;

export function pagedCacheKey(key: string, filters: object, page: number, q: string): string {
  return key + ":" + JSON.stringify({ ...filters, page, q });
}

export function usePaged<T, F extends object = Record<string, unknown>>(
  fetcher: (request: PageRequest<F>) => Promise<PagedList<T>>,
  filters: F = {} as F,
  key?: string,
) {
  const baseKey = key ?? fnKey(fetcher);
  const filtersJson = JSON.stringify(filters);
  const epoch = useQueryCache((s) => s.epoch);
  const [page, setPage] = useState(1);
  const [q, setQ] = useState("");
  const [search, setSearch] = useState("");
  const [reloads, setReloads] = useState(0);
  const [data, setData] = useState<PagedList<T> | null>(() => cached<PagedList<T>>(pagedCacheKey(baseKey, filters, 1, "")) ?? null);
  const [loading, setLoading] = useState(() => data === null);
  const [error, setError] = useState<string | null>(null);
  const lastFilters = useRef(filtersJson);
  const request = useRef(0);
  // Set when the service answered another page than the one asked: that answer is the fresh one of
  // the page the pager moves to, so moving there fetches nothing more.
  const movedTo = useRef<string | null>(null);
  const searchRef = useRef(search);
  searchRef.current = search;

  // The search follows the box 300 ms after the last keystroke, and goes back to page 1.
  useEffect(() => {
    const t = setTimeout(() => {
      const next = q.trim();
      if (next === searchRef.current) return;
      setSearch(next);
      setPage(1);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [q]);

  // A change of the filters goes back to page 1 before anything is fetched.
  let effectivePage = page;
  if (lastFilters.current !== filtersJson) {
    lastFilters.current = filtersJson;
    if (page !== 1) {
      effectivePage = 1;
      setPage(1);
    }
  }

  useEffect(() => {
    const id = ++request.current;
    const f = JSON.parse(filtersJson) as F;
    const cacheKey = pagedCacheKey(baseKey, f, effectivePage, search);
    const round = (k: string) => `${k}|${reloads}|${epoch}`;
    const hit = cached<PagedList<T>>(cacheKey);
    if (movedTo.current !== null && movedTo.current === round(cacheKey) && hit !== undefined) {
      movedTo.current = null;
      setData(hit);
      setLoading(false);
      return;
    }
    movedTo.current = null;
    if (hit !== undefined) setData(hit);
    setLoading(true);
    const req = { ...f, page: effectivePage, pageSize: PAGE_SIZE, ...(search ? { q: search } : {}) } as PageRequest<F>;
    fetcher(req).then(
      (result) => {
        if (id !== request.current) return;
        const moved = result && typeof result.page === "number" && result.page !== effectivePage ? result.page : null;
        // Cached under the page it is, not the page asked.
        const answeredKey = moved === null ? cacheKey : pagedCacheKey(baseKey, f, moved, search);
        useQueryCache.getState().put(answeredKey, result);
        setData(result);
        setError(null);
        setLoading(false);
        if (moved !== null) {
          movedTo.current = round(answeredKey);
          setPage(moved);
        }
      },
      (err) => {
        if (id !== request.current) return;
        setError(errorText(err));
        setLoading(false);
      },
    );
  }, [fetcher, baseKey, filtersJson, effectivePage, search, reloads, epoch]);

  useEffect(() => () => void request.current++, []);

  return {
    data,
    items: data?.items ?? [],
    loading,
    error,
    page: effectivePage,
    setPage,
    q,
    setQ,
    search,
    reload: () => setReloads((n) => n + 1),
    resetPage: () => setPage(1),
    offline: offlineInfo(data),
  };
}
