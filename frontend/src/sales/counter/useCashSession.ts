// The till of this station and the store the counter sells in: the open cash session (or none),
// the stock settings that come with it, and their stored copies for a start without network.
import { useCallback, useEffect, useState, type RefObject } from "react";
import { cashApi, teamApi } from "../../core/api/endpoints";
import { isNetworkError } from "../../core/api/errors";
import { readLocalJson, writeLocalJson } from "../../core/session/local";
import { getSelectedStoreId } from "../../core/session/session";
import { readStationDevice } from "../../core/session/station";
import type { Store, UserAccess } from "../../core/session/types";
import { storesInReach } from "../../shell/access/rules";
import type { CashSession } from "../../domain/cash";
import { readCashCopy, writeCashCopy, type CashCurrent } from "./cash";
import { pickCounterStore } from "./entry";

export const STORES_CACHE_PREFIX = "zuvarento.cache.stores.";

function storesOf(value: unknown): Store[] | null {
  return Array.isArray(value) ? (value as Store[]) : null;
}

export function useCashSession(postoId: string | null, uid: string | null, boundStores: UserAccess["storeIds"], live: RefObject<boolean>) {
  const [session, setSession] = useState<CashSession | null | "loading">("loading");
  const [store, setStore] = useState<Store | null>(null);
  const [offlineQueue, setOfflineQueue] = useState(false);
  const [allowNegative, setAllowNegative] = useState(false);

  const applyCash = useCallback((current: CashCurrent) => {
    setSession(current.session);
    setOfflineQueue(current.offlineQueue);
    setAllowNegative(current.allowNegative);
  }, []);

  const loadCashCurrent = useCallback(async () => {
    try {
      const answer = await cashApi.current(postoId);
      if (!live.current) return;
      const current: CashCurrent = {
        session: (answer.session ?? null) as unknown as CashSession | null,
        offlineQueue: answer.offlineQueue === true,
        allowNegative: answer.allowNegative === true,
      };
      applyCash(current);
      writeCashCopy(postoId, current);
    } catch (error) {
      if (!live.current) return;
      const copy = isNetworkError(error) ? readCashCopy(postoId) : null;
      if (copy) applyCash(copy);
      else setSession((s) => (s === "loading" ? null : s));
    }
  }, [postoId, applyCash, live]);

  const loadStores = useCallback(async () => {
    const key = uid ? STORES_CACHE_PREFIX + uid : null;
    // A member of some stores sells in one of theirs, never in the company's main store by default.
    const choose = (stores: Store[]) => setStore(pickCounterStore(storesInReach({ storeIds: boundStores }, stores), readStationDevice()?.storeId ?? null, getSelectedStoreId()));
    try {
      const answer = await teamApi.stores();
      if (!live.current) return;
      const stores = storesOf(answer.stores) ?? [];
      if (key) writeLocalJson(key, stores);
      choose(stores);
    } catch (error) {
      if (!live.current || !isNetworkError(error) || !key) return;
      const stored = storesOf(readLocalJson(key));
      if (stored) choose(stored);
    }
  }, [uid, boundStores, live]);

  useEffect(() => {
    void loadCashCurrent();
    void loadStores();
  }, [loadCashCurrent, loadStores]);

  // A pass of the sync or of the prefetch may have changed the till (queued sales issued, a closing).
  useEffect(() => {
    const reload = () => void loadCashCurrent();
    window.addEventListener("zuvarento-synced", reload);
    window.addEventListener("zuvarento-prefetch", reload);
    return () => {
      window.removeEventListener("zuvarento-synced", reload);
      window.removeEventListener("zuvarento-prefetch", reload);
    };
  }, [loadCashCurrent]);

  return { session, setSession, store, offlineQueue, allowNegative, loadCashCurrent };
}
