// The arithmetic of a credit note: what remains to credit of a document, the amount of a credit
// by lines (the document's discount shared pro rata, the remaining total exactly when it closes
// every line), the amount of hand-written items, the checks before issuing and the request body.
import { formatKz } from "../../domain/format";
import { grossUnitPrice } from "../../domain/vat";
import type { Invoice, InvoiceLine } from "../../domain/documents";
import { round2, round3 } from "../../domain/money";
import type { RequestOf } from "../../core/api/contract";

export type CreditMode = "choose" | "full" | "lines" | "manual";

export const MAX_DOCUMENT_LINES = 100;
export const MONEY_TOLERANCE = 0.009;
export const QTY_TOLERANCE = 0.000000001;

export interface ManualItem {
  description: string;
  unitPrice: number;
  quantity: number;
  iva: number;
}

/** Quantities to take off, by line position; absent or null when none. */
export type Taken = Readonly<Record<number, number | null | undefined>>;

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export const creditedQtyOf = (doc: Invoice, i: number) => num(doc.creditedQty?.[i]);
export const remainingQtyOf = (doc: Invoice, i: number) => round3(doc.items[i].quantity - creditedQtyOf(doc, i));
export const remainingTotalOf = (doc: Invoice) => round2(num(doc.total) - num(doc.creditedTotal));
export const alreadyCredited = (doc: Invoice) => num(doc.creditedTotal) > MONEY_TOLERANCE || (doc.creditedQty ?? []).some((q) => num(q) > 0);
export const hasProducts = (doc: Invoice) => doc.items.some((l) => !!l.productId);

export function documentDiscount(doc: Invoice): number {
  if (typeof doc.discount === "number") return doc.discount;
  return Math.max(0, round2(num(doc.subtotal) + num(doc.taxes) - num(doc.total)));
}

export function selectedLines(taken: Taken): { index: number; quantity: number }[] {
  return Object.entries(taken)
    .map(([index, quantity]) => ({ index: Number(index), quantity: num(quantity) }))
    .filter((l) => l.quantity > 0)
    .sort((a, b) => a.index - b.index);
}

const grossOf = (lines: readonly Pick<InvoiceLine, "quantity" | "unitPrice" | "iva">[]) => lines.reduce((sum, l) => sum + l.quantity * grossUnitPrice(l), 0);

export function amountByLines(doc: Invoice, taken: Taken): number {
  const selected = selectedLines(taken);
  const closesEvery = doc.items.every((l, i) => creditedQtyOf(doc, i) + num(taken[i]) >= l.quantity - QTY_TOLERANCE);
  if (selected.length > 0 && closesEvery) return remainingTotalOf(doc);
  const selectedGross = selected.reduce((sum, s) => sum + s.quantity * grossUnitPrice(doc.items[s.index]), 0);
  const whole = grossOf(doc.items);
  const share = whole === 0 ? 0 : round2((selectedGross * documentDiscount(doc)) / whole);
  return round2(selectedGross - share);
}

/** Whether the item being typed may be added to the hand-written ones already there. */
export function canAddManualItem(item: { description: string; unitPrice: number | null; quantity: number | null }, count: number): boolean {
  return item.description.trim() !== "" && (item.unitPrice ?? 0) > 0 && (item.quantity ?? 0) > 0 && count < MAX_DOCUMENT_LINES;
}

export const manualAmount = (items: readonly ManualItem[]) => round2(grossOf(items));

export function manualCode(chosen: string | null | undefined, doc: Invoice): string {
  return chosen || doc.scheme || "M00";
}

export interface CreditForm {
  mode: CreditMode;
  reason: string;
  restock: boolean;
  taken: Taken;
  items: readonly ManualItem[];
  code: string | null;
}

/** The first reason not to send the request, in the order the user is told, or null. */
export function creditIssueError(doc: Invoice, form: CreditForm): string | null {
  if (form.reason.trim().length < 3) return "Indique o motivo.";
  const remaining = remainingTotalOf(doc);
  if (form.mode === "lines") {
    const selected = selectedLines(form.taken);
    if (selected.length === 0) return "Indique quanto retira de pelo menos uma linha.";
    if (selected.some((s) => s.quantity > remainingQtyOf(doc, s.index) + QTY_TOLERANCE)) return "Não pode creditar mais do que falta em cada linha.";
  }
  if (form.mode === "manual") {
    if (form.items.length === 0) return "Adicione pelo menos um item.";
    if (manualAmount(form.items) > remaining + MONEY_TOLERANCE) return "A nota de crédito não pode passar o que falta creditar (" + formatKz(remaining) + ").";
  }
  return null;
}

/** Whether the issue button is offered enabled. */
export function canIssueCredit(doc: Invoice, form: CreditForm): boolean {
  if (form.reason.trim().length < 3) return false;
  const remaining = remainingTotalOf(doc);
  if (form.mode === "full") return true;
  if (form.mode === "lines") {
    const selected = selectedLines(form.taken);
    return (
      selected.length > 0 &&
      selected.every((s) => s.quantity <= remainingQtyOf(doc, s.index) + QTY_TOLERANCE) &&
      amountByLines(doc, form.taken) <= remaining + MONEY_TOLERANCE
    );
  }
  if (form.mode === "manual") return form.items.length > 0 && manualAmount(form.items) <= remaining + MONEY_TOLERANCE;
  return false;
}

type CreditNoteRequest = RequestOf<"/invoices/{id}/credit-note", "post">;

/**
 * The credit note's request. `postoId` is this computer's station (none when it is not one): the
 * service pays an invoice-receipt's refund out of that station's open till when the sale's own is closed.
 */
export function creditBody(doc: Invoice, form: CreditForm, postoId: string | null = null): CreditNoteRequest {
  const reason = form.reason.trim();
  const station = postoId ? { postoId } : {};
  if (form.mode === "full") return { mode: "full", reason, restock: form.restock, ...station };
  if (form.mode === "lines") return { mode: "lines", lines: selectedLines(form.taken), reason, restock: form.restock, ...station };
  const body: CreditNoteRequest = { mode: "manual", items: form.items.map((i) => ({ ...i })), reason, ...station };
  if (form.items.some((i) => i.iva === 0)) body.scheme = manualCode(form.code, doc);
  return body;
}

/** What the cashier is told of the drawer once a credit note of an invoice-receipt is issued: the
 * service answers the part of the refund in cash (none of a card's) and the till it came out of. */
export function tillRefundText(note: Pick<Invoice, "total"> & { cashSessionId?: string | null; cashRefund?: number }): string | undefined {
  const total = Math.abs(note.total ?? 0);
  const cash: number = typeof note.cashRefund === "number" ? note.cashRefund : total;
  if (!(cash > 0)) return undefined;
  const whole = cash >= total;
  if (note.cashSessionId) return whole ? "O valor sai da caixa aberta." : formatKz(cash) + " em dinheiro sai da caixa aberta.";
  return whole ? "Não havia caixa aberta. Registe uma sangria com este valor." : "Não havia caixa aberta. Registe uma sangria de " + formatKz(cash) + ".";
}
