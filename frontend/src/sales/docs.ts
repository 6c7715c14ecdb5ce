// Totals of a sales document as the previews and the editor show them. Every amount with VAT starts
// from the unit price with VAT rounded to cents; the sums themselves are not rounded.
import type { InvoiceLine, InvoiceTotals } from "./documents";
import { round2 } from "./money";

type PricedLine = Pick<InvoiceLine, "quantity" | "unitPrice" | "iva">;

export function grossUnitPrice(line: Pick<InvoiceLine, "unitPrice" | "iva">): number {
  return round2(line.unitPrice * (1 + line.iva / 100));
}

export function documentTotals(lines: readonly PricedLine[], discount = 0): InvoiceTotals {
  let subtotal = 0;
  let gross = 0;
  const vat = new Map<number, number>();
  for (const line of lines) {
    const unitGross = grossUnitPrice(line);
    subtotal += line.quantity * line.unitPrice;
    gross += line.quantity * unitGross;
    vat.set(line.iva, (vat.get(line.iva) ?? 0) + line.quantity * (unitGross - line.unitPrice));
  }
  const byRate = [...vat].map(([rate, iva]) => ({ rate, iva })).sort((a, b) => b.rate - a.rate);
  return { subtotal, byRate, taxes: gross - subtotal, total: gross - (discount || 0) };
}
