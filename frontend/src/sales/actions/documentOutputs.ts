// The two outputs of an issued document shared by the list and the detail page: the platform's PDF
// in the application's PDF window, and the A4 print of a document issued in internal mode (which
// has no platform PDF).
import type { Tenant } from "../../core/session/types";
import { a4LayoutHtml, type A4Card } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { openCachedPdf, type PdfBytes } from "../../shell/bridge/files";
import { DOC_TYPES, exemptionLabel } from "../../domain/constants";
import { formatDate, formatKz, formatQty } from "../../domain/format";
import { toaster } from "../../shell/widgets/toaster";
import { grossUnitPrice } from "../../domain/vat";
import type { Invoice } from "../../domain/documents";
import { round2 } from "../../domain/money";
import { vatByRate } from "../../domain/vat";

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : typeof failure === "string" ? failure : undefined);

export function typeLabel(type: string): string {
  return (DOC_TYPES as Record<string, { label: string }>)[type]?.label ?? type;
}

/** The name of a document's file and print job: its date in Luanda time, number and type. */
export function documentFileName(doc: Pick<Invoice, "issuedAt" | "invoiceNumber" | "invoiceType">): string {
  return printFileName(doc.issuedAt, doc.invoiceNumber, typeLabel(doc.invoiceType));
}

/** Loads the PDF's bytes and opens them in the PDF window; a failure ends as a toast. */
export async function openDocumentPdf(loader: () => Promise<PdfBytes>, name = "documento.pdf"): Promise<void> {
  try {
    const bytes = await loader();
    await openCachedPdf(bytes, name);
  } catch (failure) {
    toaster.create({ type: "error", title: "Não foi possível abrir o PDF", description: failureText(failure) });
  }
}

type A4Company = Pick<Tenant, "company" | "nif" | "logoUrl">;

export interface A4TotalRow {
  label: string;
  value: string;
  strong?: boolean;
}

/**
 * The totals box, so that what is printed adds up: with a discount, the lines' sum with VAT less
 * the discount is the total; then the VAT summary after the discount, whose bases and VAT add up
 * to that same total.
 */
export function a4TotalRows(doc: Pick<Invoice, "items" | "discount" | "total">): A4TotalRow[] {
  const rows: A4TotalRow[] = [];
  const discount = doc.discount || 0;
  if (discount) {
    rows.push({ label: "Subtotal c/ IVA", value: formatKz(round2((doc.total ?? 0) + discount)) });
    rows.push({ label: "Desconto", value: "-" + formatKz(discount) });
  }
  rows.push({ label: "Total", value: formatKz(doc.total), strong: true });
  for (const v of vatByRate(doc.items ?? [], discount)) {
    rows.push({ label: v.rate === 0 ? "Isento s/ " + formatKz(v.base) : `IVA ${v.rate}% s/ ${formatKz(v.base)}`, value: formatKz(v.iva) });
  }
  return rows;
}

export function internalA4Html(doc: Invoice, tenant: A4Company): string {
  const lines = doc.items ?? [];
  const meta = ["Data: " + formatDate(doc.issuedAt, true)];
  if (doc.issuedByName) meta.push("Operador: " + doc.issuedByName);
  const customer: A4Card = { label: "Cliente", lines: [{ text: doc.customerName ?? "", strong: true }, { text: "NIF " + (doc.customerNif ?? ""), mono: true }] };
  if (doc.customerAddress) customer.lines.push(doc.customerAddress);
  const payment: A4Card = { label: "Pagamento", lines: [doc.invoiceType === "FT" ? "A crédito" : doc.paymentMethod || "—"] };
  if (tenant.company?.iban) payment.lines.push({ text: "IBAN " + tenant.company.iban, mono: true });
  const totals = a4TotalRows(doc);
  const notes = [doc.scheme ? "Isenção: " + exemptionLabel(doc.scheme) : "", doc.notes ?? ""].filter((n) => n !== "").join(" · ");
  return a4LayoutHtml({
    tenant,
    title: typeLabel(doc.invoiceType),
    number: doc.invoiceNumber,
    meta,
    cards: [customer, payment],
    tables: [
      {
        columns: [
          { label: "Descrição" },
          { label: "Qtd.", align: "right", mono: true },
          { label: "Preço s/ IVA", align: "right", mono: true },
          { label: "IVA", align: "right" },
          { label: "Total c/ IVA", align: "right", mono: true },
        ],
        rows: lines.map((l) => [
          l.description,
          formatQty(l.quantity),
          formatKz(l.unitPrice),
          l.iva === 0 ? "Isento" : l.iva + "%",
          formatKz(round2(l.quantity * grossUnitPrice(l))),
        ]),
      },
    ],
    totals,
    notes: notes || undefined,
  });
}

export function printInternalA4(doc: Invoice, tenant: A4Company): void {
  printLayout(internalA4Html(doc, tenant), documentFileName(doc), "a4");
}
