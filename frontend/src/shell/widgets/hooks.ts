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

export function useCachedQuery<T>(fetcher: () => Promise<T | null>, key?: string): CachedQuery<T> {
  const cacheKey = key ?? fnKey(fetcher);
  const epoch = useQueryCache((s) => s.epoch);
  const [data, setDataState] = useState<T | null>(() => cached<T>(cacheKey) ?? null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(() => cached<T>(cacheKey) === undefined);
  const [reloads, setReloads] = useState(0);
  const dataRef = useRef(data);
  dataRef.current = data;

  useEffect(() => {
    let live = true;
    const hit = cached<T>(cacheKey);
    if (hit !== undefined) setDataState(hit);
    else setLoading(true);
    fetcher().then(
      (result) => {
        if (!live) return;
        if (result !== null && result !== undefined) {
          useQueryCache.getState().put(cacheKey, result);
          setDataState(result);
          setError(null);
        }
        setLoading(false);
      },
      (err) => {
        if (!live) return;
        setError(errorText(err));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [fetcher, cacheKey, epoch, reloads]);

  const reload = useCallback(() => {
    setError(null);
    setReloads((n) => n + 1);
  }, []);

  const setData = useCallback(
    (value: SetStateAction<T | null>) => {
      const next = typeof value === "function" ? (value as (p: T | null) => T | null)(dataRef.current) : value;
      if (next !== null && next !== undefined) useQueryCache.getState().put(cacheKey, next);
      setDataState(next);
    },
    [cacheKey],
  );

  return { data, error, loading, reload, setData, offline: offlineInfo(data) };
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
    const hit = cached<PagedList<T>>(cacheKey);
    if (hit !== undefined) setData(hit);
    setLoading(true);
    const req = { ...f, page: effectivePage, pageSize: PAGE_SIZE, ...(search ? { q: search } : {}) } as PageRequest<F>;
    fetcher(req).then(
      (result) => {
        if (id !== request.current) return;
        useQueryCache.getState().put(cacheKey, result);
        setData(result);
        setError(null);
        setLoading(false);
        if (result && typeof result.page === "number" && result.page !== effectivePage) setPage(result.page);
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
