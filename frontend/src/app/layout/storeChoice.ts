import type { Store } from "../../core/session";

/** The store the switcher shows: the stored one when it is listed, else the main store, else the first. */
export function shownStoreId(stores: readonly Store[], selectedId: string | null): string | null {
  if (selectedId && stores.some((s) => s.id === selectedId)) return selectedId;
  return (stores.find((s) => s.main) ?? stores[0])?.id ?? null;
}

export function activeStores(stores: unknown): Store[] {
  return Array.isArray(stores) ? (stores as Store[]).filter((s) => s && s.active === true) : [];
}
