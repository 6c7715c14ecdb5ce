// The sales waiting on this computer (sold without network): their list, issuing them now, and a
// refused one tried again or dropped.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { isOnline } from "../../core/network";
import { toaster } from "../../shell/widgets/toaster";
import { failureText } from "./cash";
import type { OfflineSale } from "./counter";
import { loadCounterModule } from "./useProductEntry";

export const tooLateText = (invoiceNumber: string) =>
  "Tarde demais para descartar: esta venda foi emitida enquanto esperava" + (invoiceNumber ? " (" + invoiceNumber + ")" : "") + ".";

export function useOfflineSales(loadCashCurrent: () => Promise<void>, live: RefObject<boolean>) {
  const [sales, setSales] = useState<OfflineSale[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [issuing, setIssuing] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const issuingNow = useRef(false);

  const reload = useCallback(async () => {
    try {
      const waiting = await (await loadCounterModule()).loadSales();
      if (!live.current) return;
      setSales(waiting);
    } catch {
      // the waiting sales stay as last read
    }
    if (live.current) setLoaded(true);
  }, [live]);

  useEffect(() => {
    void reload();
    const again = () => void reload();
    window.addEventListener("zuvarento-synced", again);
    return () => window.removeEventListener("zuvarento-synced", again);
  }, [reload]);

  const issueNow = useCallback(async () => {
    if (issuingNow.current || !isOnline()) return;
    issuingNow.current = true;
    setIssuing(true);
    try {
      const { runSync } = await import("../../core/sync/engine");
      await runSync();
    } catch {
      // the panel shows the rows' new states after the reload
    } finally {
      issuingNow.current = false;
      if (live.current) setIssuing(false);
      await reload();
      await loadCashCurrent();
    }
  }, [reload, loadCashCurrent, live]);

  const retry = useCallback(
    async (id: string) => {
      setBusy(id);
      try {
        await (await loadCounterModule()).retrySale(id);
      } catch (error) {
        toaster.create({ type: "error", title: failureText(error, "Não foi possível.") });
      } finally {
        if (live.current) setBusy(null);
        await reload();
      }
    },
    [reload, live],
  );

  const drop = useCallback(
    async (id: string) => {
      if (!window.confirm("Descartar esta venda? Não fica emitida.")) return;
      setBusy(id);
      try {
        const done = await (await loadCounterModule()).dropSale(id);
        if (done.outcome === "issued" && done.late) {
          toaster.create({ type: "warning", title: tooLateText(done.invoiceNumber), description: "Fica registada e o talão é impresso." });
        } else if (done.outcome === "issued") {
          toaster.create({ type: "info", title: "Esta venda já estava emitida" + (done.invoiceNumber ? ": " + done.invoiceNumber : "") + ".", description: "Fica registada e o talão é impresso." });
        } else if (done.outcome === "refused") {
          toaster.create({ type: "warning", title: done.message });
        }
      } finally {
        if (live.current) setBusy(null);
        await reload();
        void loadCashCurrent();
      }
    },
    [reload, loadCashCurrent, live],
  );

  /** Why the till may not close yet for the sales waiting here, or null when it may. */
  const closingRefusal = useCallback((): { title: string; description?: string } | null => {
    if (!isOnline()) {
      const refused = sales.filter((s) => s.error);
      if (refused.length === 0) return null;
      return { title: `Há ${refused.length} venda(s) recusada(s) neste aparelho.`, description: "Tente de novo ou descarte-as antes de fechar a caixa." };
    }
    if (!loaded) return { title: "A verificar as vendas por emitir neste aparelho." };
    if (sales.length > 0) return { title: `Há ${sales.length} venda(s) por emitir neste aparelho.`, description: "Emita-as (ou descarte as recusadas) antes de fechar a caixa." };
    return null;
  }, [sales, loaded]);

  return { sales, issuing, busy, reload, issueNow, retry, drop, closingRefusal };
}
