// What the on-screen A4 sheet shows of a document: its type's label and colour, the number or its
// placeholder, and the rows of its totals.
import type { InvoiceLine } from "../../domain/documents";
import { documentTotals, vatByRate } from "../../domain/vat";
import { round2 } from "../../domain/money";
import { DOC_TYPES, type DocTypeCode } from "../../domain/constants";

export const NO_NUMBER_DOTS = "-·····";

/** A type the table does not know is drawn as an invoice-receipt; the brand colour as green. */
export function paperType(type: string): { label: string; short: string; color: string } {
  const entry = (DOC_TYPES as Record<string, (typeof DOC_TYPES)[DocTypeCode]>)[type] ?? DOC_TYPES.FR;
  return { label: entry.label, short: entry.short, color: entry.color === "brand" ? "green" : entry.color };
}

/**
 * The badge of the type on the sheet: white on the 700 shade of its colour, the first of each of
 * the kit's scales that holds white text at 4.5:1 (the 600 of green gives 3.3:1).
 */
export function paperBadgeBg(type: string): string {
  return paperType(type).color + ".700";
}

/** The number, or the type's short code and five middle dots while there is none. */
export function numberOrPlaceholder(type: string, number: string | null | undefined): string {
  return number ? number : paperType(type).short + NO_NUMBER_DOTS;
}

export interface PaperTotalRow {
  label: string;
  amount: number;
  negative?: boolean;
}

/**
 * Subtotal, one VAT row per rate (0 % too), the discount when above 0; then the total. Without a
 * discount the figures are those of the printed VAT summary, so that screen and paper agree to the
 * cent and the rows add up to the total; with one, the VAT before the discount.
 */
export function paperTotals(items: readonly InvoiceLine[], discount = 0): { rows: PaperTotalRow[]; total: number } {
  const t = documentTotals(items, discount);
  if (!(discount > 0)) {
    const summary = vatByRate(items, 0);
    const subtotal = round2(summary.reduce((sum, v) => sum + v.base, 0));
    return { rows: [{ label: "Subtotal", amount: subtotal }, ...summary.map((v) => ({ label: "IVA " + v.rate + "%", amount: v.iva }))], total: t.total };
  }
  const rows: PaperTotalRow[] = [{ label: "Subtotal", amount: t.subtotal }];
  for (const entry of t.byRate) rows.push({ label: "IVA " + entry.rate + "%", amount: entry.iva });
  if (discount > 0) rows.push({ label: "Desconto", amount: discount, negative: true });
  return { rows, total: t.total };
}
