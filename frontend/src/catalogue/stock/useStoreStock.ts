import { useCallback, useEffect, useRef, useState } from "react";
import { stockApi } from "../../core/api";
import { isOnline } from "../../core/network";
import { StoreStockLoader, type StoreStockState } from "./storeStock";

export interface StoreStock extends StoreStockState {
  ensure: (ids: readonly string[]) => void;
}

export function useStoreStock(): StoreStock {
  const [state, setState] = useState<StoreStockState>({ limit: false, avail: new Map() });
  const loader = useRef<StoreStockLoader | null>(null);
  useEffect(() => {
    const offlineLevels = async (warehouseId: string, ids: readonly string[]) => (await import("../../core/offline/prefetch")).cachedStoreLevels(warehouseId, ids);
    const mine = new StoreStockLoader({ warehouses: stockApi.warehouses, productLevels: stockApi.productLevels, online: isOnline, offlineLevels }, setState);
    loader.current = mine;
    void mine.start();
    const back = () => mine.forget();
    window.addEventListener("online", back);
    return () => {
      window.removeEventListener("online", back);
      loader.current = null;
    };
  }, []);
  const ensure = useCallback((ids: readonly string[]) => void loader.current?.ensure(ids), []);
  return { ...state, ensure };
}
