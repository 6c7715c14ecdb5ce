// The tax-authority states of the documents list: one refresh routine, run by hand or on a short
// schedule while some shown row still waits, with the answers laid over the rows by number.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { toaster } from "../../shell/widgets/toaster";
import type { Invoice } from "../../domain/documents";
import { AGT_REFRESH_DELAYS_MS, applyOverrides, listIsWaiting, refreshToast, withOverrides, type AgtOverrides } from "./listRules";

/**
 * `answer` is the list answer the rows come from: a new answer is fresher than the states told
 * before it, so those are dropped rather than laid over it.
 */
export function useAgtRefresh(rows: readonly Invoice[], online: boolean, answer?: unknown) {
  const [overrides, setOverrides] = useState<AgtOverrides>({});
  const [source, setSource] = useState(answer);
  if (source !== answer) {
    setSource(answer);
    setOverrides({});
  }
  const [count, setCount] = useState(0);
  const [running, setRunning] = useState(false);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const shown = applyOverrides(rows, overrides);
  const waiting = listIsWaiting(shown, online);

  const refresh = useCallback(async (manual: boolean) => {
    if (manual) setBusy(true);
    try {
      const answer = await invoicesApi.refreshPending();
      if (!live.current) return;
      setOverrides((before) => withOverrides(before, answer));
      if (manual) toaster.create(refreshToast(answer));
    } catch (failure) {
      if (manual && live.current) {
        toaster.create({ type: "error", title: "Não foi possível verificar", description: failure instanceof Error ? failure.message : undefined });
      }
    } finally {
      if (manual && live.current) setBusy(false);
    }
  }, []);

  // One timer at a time: the next one is armed only once the previous refresh ended.
  useEffect(() => {
    if (!waiting || running || count >= AGT_REFRESH_DELAYS_MS.length) return;
    const timer = setTimeout(() => {
      setRunning(true);
      void refresh(false).finally(() => {
        if (!live.current) return;
        setRunning(false);
        setCount((n) => n + 1);
      });
    }, AGT_REFRESH_DELAYS_MS[count]);
    return () => clearTimeout(timer);
  }, [waiting, running, count, refresh]);

  return { shown, busy, check: () => void refresh(true) };
}
