// The page-wide, in-memory cache of answers shown at once by the data hooks. It lives as long as the
// page; the offline store is what survives a restart. Raising `epoch` makes every mounted hook refetch.
import { create } from "zustand";
import { isOnline } from "./network";

interface QueryCacheState {
  entries: Map<string, unknown>;
  epoch: number;
  put: (key: string, data: unknown) => void;
  putQuery: (key: string, data: unknown) => void;
  getQuery: <T = unknown>(key: string) => T | undefined;
  clear: () => void;
  clearPrefix: (prefixes: readonly string[]) => void;
  bumpEpoch: () => void;
}

/** A key equals the prefix or continues it after ":" or "/": "stock" matches "stock:x", not "stocks". */
export function keyMatchesPrefix(key: string, prefix: string): boolean {
  return key === prefix || key.startsWith(prefix + ":") || key.startsWith(prefix + "/");
}

export const useQueryCache = create<QueryCacheState>()((set, get) => {
  const put = (key: string, data: unknown) => {
    const entries = new Map(get().entries);
    entries.set(key, data);
    set({ entries });
  };
  return {
    entries: new Map(),
    epoch: 0,
    put,
    putQuery: put,
    getQuery: <T,>(key: string) => get().entries.get(key) as T | undefined,
    clear: () => set({ entries: new Map() }),
    clearPrefix: (prefixes) => {
      const entries = new Map<string, unknown>();
      for (const [key, value] of get().entries) {
        if (!prefixes.some((p) => keyMatchesPrefix(key, p))) entries.set(key, value);
      }
      set({ entries, epoch: get().epoch + 1 });
    },
    bumpEpoch: () => set({ epoch: get().epoch + 1 }),
  };
});

export const putQuery = (key: string, data: unknown) => useQueryCache.getState().put(key, data);
export const getQuery = <T = unknown>(key: string) => useQueryCache.getState().getQuery<T>(key);

// A WeakMap so that a key does not keep its function alive.
const fnKeys = new WeakMap<object, string>();
let nextFnKey = 1;

export function fnKey(fn: object): string {
  let key = fnKeys.get(fn);
  if (key === undefined) {
    key = "fn:" + nextFnKey++;
    fnKeys.set(fn, key);
  }
  return key;
}

export interface OfflineInfo {
  at: string;
}

/** The date of an answer that came from the offline store, or undefined for a service answer. */
export function offlineInfo(answer: unknown): OfflineInfo | undefined {
  if (answer === null || typeof answer !== "object") return undefined;
  const marker = (answer as { __offline?: unknown }).__offline;
  if (marker === null || typeof marker !== "object") return undefined;
  const at = (marker as { at?: unknown }).at;
  return typeof at === "string" ? { at } : undefined;
}

// Back online: every mounted hook replaces an offline copy with a fresh answer.
if (typeof window !== "undefined") {
  window.addEventListener("online", () => {
    if (isOnline()) useQueryCache.getState().bumpEpoch();
  });
}
