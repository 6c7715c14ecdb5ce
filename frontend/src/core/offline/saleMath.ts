// A queued sale's figures and a till closed on this computer, by the same rules as the documents:
// gross unit price first, and the figures kept as the service would store them, in cents.
import { closingFigures, type CashMovement, type CashSales } from "../../domain/cash";
import { documentTotals } from "../../domain/vat";
import { round2 } from "../../domain/money";
import { isObject, list, num, text, type JsonObject } from "./rows";

export interface SaleTotals {
  subtotal: number;
  taxes: number;
  total: number;
}

export function saleTotals(body: JsonObject): SaleTotals {
  const lines = list(body.items)
    .filter(isObject)
    .map((l) => ({ quantity: num(l.quantity), unitPrice: num(l.unitPrice), iva: num(l.iva) }));
  const t = documentTotals(lines, 0);
  const gross = round2(t.subtotal + t.taxes);
  const subtotal = round2(t.subtotal);
  return { subtotal, taxes: round2(gross - subtotal), total: round2(gross - num(body.discount)) };
}

export function saleTotal(body: JsonObject): number {
  return saleTotals(body).total;
}

export interface PaymentLine {
  method: string;
  amount: number;
}

/** What stays in the till of a sale's payments: change comes out of the cash payments in order. */
export function netPayments(payments: unknown, total: number): PaymentLine[] {
  const lines = list(payments)
    .filter(isObject)
    .map((p) => ({ method: text(p.method), amount: num(p.amount) }));
  let change = round2(round2(lines.reduce((s, p) => s + p.amount, 0)) - total);
  for (const p of lines) {
    if (change <= 0) break;
    if (p.method !== "Dinheiro") continue;
    const given = Math.min(p.amount, change);
    p.amount = round2(p.amount - given);
    change = round2(change - given);
  }
  return lines.filter((p) => p.amount > 0.009);
}

export function closeSessionLocally(session: JsonObject, declared: unknown, notes: unknown, closedAt?: string | null): JsonObject {
  const sales = isObject(session.sales) ? session.sales : {};
  const said = isObject(declared) ? declared : {};
  const counted: Record<string, number> = {};
  for (const [method, value] of Object.entries(said)) counted[method] = num(value);
  // The counter's closing figures, by the service's rule (refunds paid out of the cash included).
  const { expected, difference } = closingFigures(
    { openingFloat: num(session.openingFloat), movements: list(session.movements).filter(isObject) as unknown as CashMovement[], sales: sales as unknown as CashSales },
    counted,
  );
  return {
    ...session,
    status: "CLOSED",
    declared: said,
    expected,
    difference,
    sales,
    notes: typeof notes === "string" ? notes : text(session.notes),
    closedAt: closedAt || new Date().toISOString(),
  };
}
