// A counter sale's money: the discount within the member's limit, the payment dialog's figures
// (split payments, change given only from cash) and the emission request of the invoice-receipt.
import { uuidV4 } from "../../core/api/helpers";
import { formatKz } from "../../domain/format";
import { documentTotals } from "../../domain/vat";
import { round2 } from "../../domain/money";
import type { CartLine, SaleCustomer } from "./cart";
import { CASH } from "../../domain/cash";
import type { RequestOf } from "../../core/api/contract";

export interface Payment {
  method: string;
  amount: number;
}

export function grossBeforeDiscount(lines: readonly CartLine[]): number {
  const t = documentTotals(lines, 0);
  return round2(t.subtotal + t.taxes);
}

export function discountValid(discount: number | null | undefined, gross: number, limit: number): boolean {
  if (!discount) return true;
  return gross > 0 && (discount / gross) * 100 <= limit + 1e-9;
}

export interface PaymentFigures {
  remaining: number;
  payments: Payment[];
  paid: number;
  change: number;
  payable: boolean;
  /** The line under the amounts when the dialog cannot pay yet, or null. */
  problem: string | null;
}

const sum = (payments: readonly Payment[]) => round2(payments.reduce((s, p) => s + round2(p.amount), 0));
const cents = (kz: number) => Math.round(round2(kz) * 100);

/** A sale is paid only when its total in cents is above 0, as the editor judges a document. */
export function saleTotalPayable(total: number): boolean {
  return round2(total) > 0;
}

export const PAYMENT_NOT_PLAUSIBLE_TEXT = "O valor pago passa muito o total: confirme o valor entregue.";

/**
 * What a sale may be paid at most, in cents, as the service holds it: ten times its total, or its total
 * and 100 000 Kz of change, whichever is more. Past it the amount was mistyped.
 */
export function plausiblePaymentCents(totalCents: number): number {
  return Math.max(totalCents * 10, totalCents + 10_000_000);
}

/**
 * The dialog's figures against the total in cents (the figure the service stores and checks):
 * what is paid, also in cents, must reach it, and the change must come out of the cash payments together.
 */
export function paymentFigures(total: number, taken: readonly Payment[], method: string, amount: number | null): PaymentFigures {
  const due = round2(total);
  const remaining = round2(due - sum(taken));
  const payments = amount ? [...taken, { method, amount }] : [...taken];
  const paid = sum(payments);
  const change = round2(paid - due);
  const short = cents(paid) < cents(due);
  // The change comes out of all the cash handed over, as the till takes it back.
  const cash = payments.reduce((s, p) => s + (p.method === CASH ? cents(p.amount) : 0), 0);
  const changeCovered = cents(change) <= cash;
  const plausible = cents(paid) <= plausiblePaymentCents(cents(due));
  const payable = !short && changeCovered && plausible;
  let problem: string | null = null;
  if (!payable && paid > 0) problem = short ? "Falta " + formatKz(round2(due - paid)) + "." : !changeCovered ? "Só há troco de pagamentos em dinheiro." : PAYMENT_NOT_PLAUSIBLE_TEXT;
  return { remaining, payments, paid, change, payable, problem };
}

/** "Pagar o resto com outro método": what is typed is taken, the rest is offered in the other kind. */
export function splitPayment(taken: readonly Payment[], method: string, amount: number, remaining: number) {
  return {
    taken: [...taken, { method, amount }],
    amount: round2(remaining - amount),
    method: method === CASH ? "Multicaixa Express" : CASH,
  };
}

/** The method of the largest payment; the first of equal largest ones. */
export function mainPaymentMethod(payments: readonly Payment[]): string | undefined {
  let best: Payment | undefined;
  for (const p of payments) if (!best || p.amount > best.amount) best = p;
  return best?.method;
}

export interface SaleContext {
  lines: readonly CartLine[];
  customer: SaleCustomer;
  discount: number | null;
  cashSessionId: string;
  postoId: string | null;
  payments: readonly Payment[];
  soldOfflineAt?: string;
}

type EmitRequest = RequestOf<"/invoices", "post">;

/** The `EmitInvoiceRequest` of a counter sale, its members in the wire order. */
export function saleRequest(s: SaleContext): EmitRequest {
  const body: EmitRequest = {
    invoiceType: "FR",
    customer: { name: s.customer.name, nif: s.customer.nif },
    items: s.lines.map((l) => {
      const item: EmitRequest["items"][number] = { description: l.description, quantity: l.quantity, unitPrice: l.unitPrice, iva: l.iva };
      if (l.productId) item.productId = l.productId;
      return item;
    }),
    paymentMethod: mainPaymentMethod(s.payments),
  };
  const exempt = s.lines.find((l) => l.iva === 0);
  if (exempt) body.scheme = exempt.scheme || "M00";
  if (s.discount) body.discount = s.discount;
  const pos: NonNullable<EmitRequest["pos"]> = { cashSessionId: s.cashSessionId };
  if (s.postoId) pos.postoId = s.postoId;
  pos.payments = s.payments.map((p) => ({ method: p.method, amount: round2(p.amount) }));
  if (s.soldOfflineAt) pos.soldOfflineAt = s.soldOfflineAt;
  body.pos = pos;
  return body;
}

/** The sale's idempotency key: a fresh version-4 UUID. */
export function newSaleKey(): string {
  return uuidV4();
}
