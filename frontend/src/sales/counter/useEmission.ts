// A sale issued from the counter: the emission request under the sale's key (asked about after an
// unknown outcome), the queued answer without network, and the receipt handed to the print service
// by `printSaleReceipt`, the one place the counter starts a print.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { invoicesApi } from "../../core/api/endpoints";
import { isOnline } from "../../core/network";
import type { StationDevice, Store, Tenant } from "../../core/session/types";
import { prepareReceipts, RECEIPT_AGT_WAIT_MS, startReceipt, type ReceiptDocument } from "../../print/receipt";
import { formatKz } from "../../domain/format";
import { toaster } from "../../shell/widgets/toaster";
import { alreadyIssuedText, comparedBody, freshIssueKey, inFlight, issuedUnder, keyForBody, outcomeUnknown, useIssueKeySlot } from "../issueKey";
import type { CartLine, SaleCustomer } from "./cart";
import type { CashSession } from "../../domain/cash";
import { failureText } from "./cash";
import { saleRequest, type Payment } from "./payment";

export const RECEIPT_GUARD_MS = RECEIPT_AGT_WAIT_MS + 15000;
/** The longest the issued sale's dialog waits for its receipt to reach the host before it closes. */
export const RECEIPT_HANDOFF_MS = 300;
export const SALE_UNKNOWN_TEXT = "Não se sabe se a venda anterior foi emitida: verifique a ligação e tente de novo.";
export const CHANGED_SALE_TEXT = "Esta venda, como está agora, ainda não foi emitida: confirme de novo para a emitir.";

/** The sale as the latest render has it, read when the emission runs. */
export interface SaleNow {
  session: CashSession | null;
  tenant: Tenant | null;
  store: Store | null;
  station: StationDevice | null;
  customer: SaleCustomer;
  discount: number | null;
  canSellOffline: boolean;
}

export interface EmissionDeps {
  sale: () => SaleNow;
  lines: () => CartLine[];
  /** The sale is over: the payment dialog closes and the cart empties for the next one. */
  endSale: () => void;
  reloadOffline: () => Promise<void>;
  loadCashCurrent: () => Promise<void>;
  focusSearch: () => void;
  paymentShown: () => boolean;
  live: RefObject<boolean>;
  /** Where the cart's key is kept: the cart's own place on this computer. */
  keySlot: string;
}

export function useEmission(deps: EmissionDeps) {
  const [printing, setPrinting] = useState(false);
  const saleKey = useIssueKeySlot(deps.keySlot);
  const d = useRef(deps);
  d.current = deps;

  useEffect(() => prepareReceipts(), []);

  const resetSale = useCallback(() => {
    d.current.endSale();
    saleKey.current = freshIssueKey();
  }, [saleKey]);

  /** `sent` is called once the receipt's document has gone to the host, or once it cannot (no
   * company, a failure); `issued` is the document as the service answered its issue. */
  const printSaleReceipt = useCallback(async (number: string, issued?: ReceiptDocument, sent: () => void = () => undefined) => {
    const { tenant: company, store: shop, station: device } = d.current.sale();
    if (!company) return sent();
    setPrinting(true);
    const guard = setTimeout(() => setPrinting(false), RECEIPT_GUARD_MS);
    try {
      // The counter goes on once the job has started; how it ends is the print service's toasts.
      const job = await startReceipt(number, company, { storeName: shop?.name, postoName: device?.postoName }, RECEIPT_AGT_WAIT_MS, issued);
      void job.sent.then(sent);
    } catch (error) {
      sent();
      toaster.create({ type: "error", title: "A venda foi emitida, mas o talão não imprimiu.", description: failureText(error, "") || undefined });
    } finally {
      clearTimeout(guard);
      if (d.current.live.current) setPrinting(false);
      // The issued sale's dialog may still be open: its closing returns the focus, which moved
      // now would dismiss the dialog without clearing the sale.
      if (!d.current.paymentShown()) d.current.focusSearch();
    }
  }, []);

  const emitSale = useCallback(
    async (payments: Payment[]) => {
      const { sale, lines, reloadOffline, loadCashCurrent, focusSearch } = d.current;
      const s = sale();
      if (!s.session || !s.tenant) return;
      const body = saleRequest({
        lines: lines(),
        customer: s.customer,
        discount: s.discount,
        cashSessionId: s.session.id,
        postoId: s.station?.postoId ?? null,
        payments,
        soldOfflineAt: !isOnline() && s.canSellOffline ? new Date().toISOString() : undefined,
      });
      let invoice: Record<string, unknown>;
      try {
        if (saleKey.current.unknown) {
          // The last try may have issued a sale: ask about its key before anything else is sent.
          const issued = await issuedUnder(saleKey.current.key, invoicesApi.byKey);
          if (issued === null) {
            toaster.create({ type: "error", title: SALE_UNKNOWN_TEXT });
            return;
          }
          if (issued) {
            const same = comparedBody(body) === saleKey.current.sent;
            if (same) {
              // This very sale was issued: it ends as if its answer had come.
              resetSale();
              toaster.create({ type: "info", title: alreadyIssuedText(issued) });
              void loadCashCurrent();
              void printSaleReceipt(issued);
              focusSearch();
              return;
            }
            saleKey.current = freshIssueKey();
            toaster.create({ type: "warning", title: alreadyIssuedText(issued), description: CHANGED_SALE_TEXT });
            void loadCashCurrent();
            return;
          }
          saleKey.current = { ...saleKey.current, unknown: false };
        }
        saleKey.current = inFlight(keyForBody(saleKey.current, body));
        invoice = (await invoicesApi.emit(body, saleKey.current.key)).invoice ?? {};
      } catch (error) {
        saleKey.current = { ...saleKey.current, unknown: outcomeUnknown(error) };
        toaster.create({ type: "error", title: failureText(error, "Não foi possível emitir.") });
        return;
      }
      const number = typeof invoice.invoiceNumber === "string" ? invoice.invoiceNumber : "";
      if (invoice._pending === true || number === "") {
        void reloadOffline();
        resetSale();
        void loadCashCurrent();
        toaster.create({ type: "warning", title: "Sem internet: venda guardada neste aparelho", description: "É emitida e o talão impresso quando a rede voltar." });
        focusSearch();
        return;
      }
      // The receipt leaves first, laid out from the answer: closing the dialog and the focus lay the
      // page out again, so they wait until its document has gone to the host, for at most
      // RECEIPT_HANDOFF_MS (the dialog stays busy until then).
      let handedOff = () => {};
      const gone = new Promise<void>((resolve) => (handedOff = resolve));
      void printSaleReceipt(number, invoice as unknown as ReceiptDocument, handedOff);
      let limit: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([gone, new Promise((resolve) => (limit = setTimeout(resolve, RECEIPT_HANDOFF_MS)))]);
      clearTimeout(limit);
      resetSale();
      const change = typeof invoice.change === "number" ? invoice.change : 0;
      toaster.create({ type: "success", title: number + " emitida", description: change ? "Troco " + formatKz(change) : undefined });
      void loadCashCurrent();
      focusSearch();
    },
    [resetSale, printSaleReceipt, saleKey],
  );

  return { printing, emitSale };
}
