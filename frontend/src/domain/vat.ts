// VAT of a sales document: the unit price with VAT rounded to cents that every amount with VAT starts
// from, the totals as the previews and the editor show them (the sums themselves are not rounded),
// and the VAT summary after a document discount.
import type { InvoiceLine, InvoiceTotals, VatRateLine } from "./documents";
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

/** The largest a line or a document may reach, as the service holds it: 13 digits and the cents. */
export const MAX_DOCUMENT_KZ = 9_999_999_999_999.99;
export const LINE_OVER_BOUND_TEXT = "Uma linha passa de 9 999 999 999 999,99 Kz: divida a venda em vários documentos.";
export const DOCUMENT_OVER_BOUND_TEXT = "O total do documento passa de 9 999 999 999 999,99 Kz: divida a venda em vários documentos.";

/** Why the lines pass that bound (a line, or the document's gross or total), or null. */
export function moneyBoundProblem(lines: readonly PricedLine[], discount = 0): string | null {
  if (lines.some((l) => !(Math.abs(round2(l.quantity * grossUnitPrice(l))) <= MAX_DOCUMENT_KZ))) return LINE_OVER_BOUND_TEXT;
  const t = documentTotals(lines, discount);
  if (!(round2(t.subtotal + t.taxes) <= MAX_DOCUMENT_KZ) || !(round2(t.total) <= MAX_DOCUMENT_KZ)) return DOCUMENT_OVER_BOUND_TEXT;
  return null;
}

/**
 * Spreads the discount over the rates so that the printed summary adds up to the cent: the rounding
 * remainder lands on the rate with the largest absolute gross after the spread (the higher rate on a
 * tie), in its VAT, or in its base when that rate is 0.
 */
export function vatByRate(lines: readonly PricedLine[], discount = 0): VatRateLine[] {
  const rates = new Map<number, { gross: number; base: number }>();
  for (const line of lines) {
    const entry = rates.get(line.iva) ?? { gross: 0, base: 0 };
    entry.gross += line.quantity * grossUnitPrice(line);
    entry.base += line.quantity * line.unitPrice;
    rates.set(line.iva, entry);
  }
  const sorted = [...rates].sort((a, b) => b[0] - a[0]);
  const G = sorted.reduce((sum, [, r]) => sum + r.gross, 0);
  const net = round2(G - (discount || 0));
  // Without a discount nothing is spread: net / G would be the rounding of G, which moves a base by a
  // cent away from the lines' own.
  const factor = G === 0 || !discount ? 1 : net / G;
  const spread = sorted.map(([rate, r]) => ({ rate, gross: round2(r.gross * factor), base: round2(r.base * factor) }));
  const remainder = round2(net - spread.reduce((sum, r) => sum + r.gross, 0));
  if (remainder !== 0 && spread.length > 0) {
    let at = 0;
    spread.forEach((r, i) => {
      if (Math.abs(r.gross) > Math.abs(spread[at].gross)) at = i;
    });
    const target = spread[at];
    target.gross = round2(target.gross + remainder);
    if (target.rate === 0) target.base = target.gross;
  }
  return spread.map((r) => (r.rate === 0 ? { rate: 0, base: r.gross, iva: 0 } : { rate: r.rate, base: r.base, iva: round2(r.gross - r.base) }));
}

/**
 * The VAT a document charges and owes: its VAT after the document discount, the sum of its VAT by
 * rate (not `taxes`, the VAT before the discount). A record without lines keeps its `taxes`.
 */
export function vatCharged(doc: { items?: readonly PricedLine[] | null; discount?: number | null; taxes?: number | null }): number {
  if (!Array.isArray(doc.items) || doc.items.length === 0) return round2(Number(doc.taxes) || 0);
  return round2(vatByRate(doc.items, Number(doc.discount) || 0).reduce((sum, r) => sum + r.iva, 0));
}

/**
 * Whether a document is a sale of the accounts: invoice-receipts, invoices (converted or not) and
 * credit notes (negative). The receipt of an invoice is a payment of it, not a second sale; a
 * pro-forma and test data are no sale.
 */
export function countsAsSale(d: { invoiceType: string; convertedFrom?: string | null; mock?: boolean }): boolean {
  if (d.mock) return false;
  if (d.invoiceType === "FR") return !(d.convertedFrom ?? "").startsWith("FT ");
  return d.invoiceType === "FT" || d.invoiceType === "NC";
}
