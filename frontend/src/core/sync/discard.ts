// Throwing away a queued sale. A sale that went out at least once may be on the service already
// (its answer lost on the way): before it is dropped the service is asked, by its key, whether it
// holds a document for it. If so the row counts as sent and its document shows; only a sale the
// service never received is dropped. The question and the drop run under the passes' lock, so no
// pass sends the sale in between.
import { ApiError } from "../api/errors";
import { invoicesApi } from "../api/endpoints";
import { isOnline } from "../network";
import { discardOutboxRow, getOutboxRow, getSentSale, markSent } from "../offline/db";
import { isObject, text } from "../offline/rows";
import { printIssuedReceipt } from "./receipt";

export const UNKNOWN_IF_ISSUED_TEXT = "Esta venda já foi enviada uma vez. Sem internet não se sabe se o servidor a recebeu: descarte-a com internet.";
export const ALREADY_ISSUED_TEXT = "Esta venda já foi emitida e fica neste aparelho.";

/** `late`: a pass issued the sale while the discard waited for it; the discard changed nothing. */
export type DiscardOutcome = { outcome: "discarded" } | { outcome: "refused"; message: string } | { outcome: "issued"; invoiceNumber: string; late?: true };

const LOCK_WAIT_MS = 75_000;

async function underLock<T>(work: () => Promise<T>): Promise<T> {
  const locks = (globalThis.navigator as Navigator | undefined)?.locks;
  if (!locks?.request) return work();
  // The wait for the lock is bounded by hand: the host's engine has no AbortSignal.timeout.
  const waited = new AbortController();
  const timer = setTimeout(() => waited.abort(), LOCK_WAIT_MS);
  try {
    return (await locks.request("zuvarento-sync", { mode: "exclusive", signal: waited.signal }, () => {
      clearTimeout(timer);
      return work();
    })) as T;
  } finally {
    clearTimeout(timer);
  }
}

function numberOf(answer: unknown): string {
  if (!isObject(answer)) return "";
  const local = isObject(answer.local) ? answer.local : {};
  const invoice = isObject(answer.invoice) ? answer.invoice : {};
  return text(local.invoiceNumber) || text(invoice.invoiceNumber);
}

async function checkedDiscard(id: string): Promise<DiscardOutcome> {
  const row = await getOutboxRow(id);
  if (!row) {
    // Gone from the queue: a pass that held the lock first issued it, or it was never there.
    const issued = await getSentSale(id);
    return issued ? { outcome: "issued", invoiceNumber: issued.invoiceNumber, late: true } : { outcome: "discarded" };
  }
  if (row.kind !== "invoice.emit" || !row.triedAt || row.status === "sending") {
    return (await discardOutboxRow(id)) ? { outcome: "discarded" } : { outcome: "refused", message: ALREADY_ISSUED_TEXT };
  }
  if (!isOnline()) return { outcome: "refused", message: UNKNOWN_IF_ISSUED_TEXT };
  try {
    const answer = await invoicesApi.byKey(id);
    const invoiceNumber = numberOf(answer);
    await markSent(id, invoiceNumber);
    if (invoiceNumber) void printIssuedReceipt(row, invoiceNumber).catch(() => undefined);
    return { outcome: "issued", invoiceNumber };
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) {
      return (await discardOutboxRow(id)) ? { outcome: "discarded" } : { outcome: "refused", message: ALREADY_ISSUED_TEXT };
    }
    return { outcome: "refused", message: error instanceof ApiError && error.status > 0 ? error.message : UNKNOWN_IF_ISSUED_TEXT };
  }
}

export async function discardSale(id: string): Promise<DiscardOutcome> {
  try {
    return await underLock(() => checkedDiscard(id));
  } catch {
    return { outcome: "refused", message: UNKNOWN_IF_ISSUED_TEXT };
  }
}
