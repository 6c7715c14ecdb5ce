// The accountant's files: the period's sales and expenses as CSV rows, and the PDFs of the
// period's documents gathered for the ZIP (at most four fetches at once, one abort for all).
import { csvText, type CsvCell } from "../shell/format/csv";
import { DOC_TYPES } from "../domain/constants";
import { round2 } from "../domain/money";
import { countsAsSale, vatCharged } from "../domain/vat";
import { todayLuanda } from "./expenses/expenses";
import { freePath, pdfEntryName, type ZipEntry } from "./zip";

export interface ExportDocument {
  invoiceType: string;
  invoiceNumber: string;
  agtDocumentNo?: string | null;
  status?: string;
  convertedFrom?: string | null;
  issuedAt: string;
  customerName?: string;
  customerNif?: string;
  total: number;
  taxes: number;
  items?: { description?: string; quantity: number; unitPrice: number; iva: number }[] | null;
  discount?: number | null;
  mock?: boolean;
  local?: boolean;
  internal?: boolean;
}

export interface ExportExpense {
  date: string;
  documentNumber?: string;
  supplierName: string;
  supplierNif?: string;
  category: string;
  base: number;
  iva: number;
  ivaAmount: number;
  total: number;
  paymentMethod?: string;
  mock?: boolean;
}

export const ACCOUNTANT_CSV_HEADER = ["Data", "Movimento", "Documento", "Cliente ou fornecedor", "NIF", "Categoria", "Sem IVA", "IVA %", "IVA", "Total", "Estado"];

/** Two decimals with a comma, no grouping: 1234,50 and -12,30. */
export function csvMoney(x: number): string {
  return round2(x).toFixed(2).replace(".", ",");
}

function typeLabel(type: string): string {
  return type in DOC_TYPES ? DOC_TYPES[type as keyof typeof DOC_TYPES].label : type;
}

function docRef(d: ExportDocument): string {
  return typeLabel(d.invoiceType) + " " + (d.agtDocumentNo || d.invoiceNumber);
}

/** The Luanda calendar day (UTC+1) of a moment: a sale at 23:30 UTC on the 16th is filed on the 17th. */
export function luandaDate(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso.slice(0, 10) : todayLuanda(d);
}

/**
 * Header and rows sorted by date (stable: sales before expenses on a day, in reading order). Sales are
 * the invoice-receipts and the invoices (converted or not), each on its Luanda day of issue, and the
 * credit notes as negative rows, so that the file adds up to the accounts; the VAT is the VAT after
 * the document discount. Pro-formas, the receipts of invoices and test data (documents and expenses)
 * are left out.
 */
export function accountantCsvRows(
  documents: readonly ExportDocument[],
  expenses: readonly ExportExpense[],
  categoryLabel: (key: string) => string,
): { rows: CsvCell[][]; sales: number; expenses: number } {
  const body: CsvCell[][] = [];
  let sales = 0;
  for (const d of documents) {
    if (!countsAsSale(d)) continue;
    const type = d.invoiceType;
    const sign = type === "NC" ? -1 : 1;
    if (sign > 0) sales++;
    const total = Number(d.total) || 0;
    const vat = vatCharged(d);
    const state = type === "NC" ? "Creditado" : type === "FT" && d.status !== "CONVERTED" ? "Por receber" : "Pago";
    body.push([luandaDate(d.issuedAt), "Venda", docRef(d), d.customerName ?? "", csvText(d.customerNif), "", csvMoney(sign * (total - vat)), "", csvMoney(sign * vat), csvMoney(sign * total), state]);
  }
  const spent = expenses.filter((e) => !e.mock);
  for (const e of spent)
    body.push([e.date, "Despesa", e.documentNumber ?? "", e.supplierName, csvText(e.supplierNif), categoryLabel(e.category), csvMoney(e.base), String(e.iva), csvMoney(e.ivaAmount), csvMoney(e.total), e.paymentMethod ?? ""]);
  const sorted = body.map((row, i) => ({ row, i })).sort((a, b) => (String(a.row[0]) < String(b.row[0]) ? -1 : String(a.row[0]) > String(b.row[0]) ? 1 : a.i - b.i));
  return { rows: [ACCOUNTANT_CSV_HEADER, ...sorted.map((s) => s.row)], sales, expenses: spent.length };
}

export function accountantCsvName(period: { from: string; type: string }): string {
  return `contabilidade-${period.from.slice(0, 7)}-${period.type}.csv`;
}

export function zipFolder(d: ExportDocument): string {
  return d.convertedFrom ? "Recibos" : typeLabel(d.invoiceType);
}

/** The documents that go into the ZIP, and how many were left out for having no PDF. */
export function zipCandidates(docs: readonly ExportDocument[], withProformas: boolean): { pdfs: ExportDocument[]; withoutPdf: number } {
  const wanted = docs.filter((d) => withProformas || d.invoiceType !== "PROFORMA");
  const pdfs = wanted.filter((d) => !d.mock && !d.local && !d.internal);
  return { pdfs, withoutPdf: wanted.length - pdfs.length };
}

export interface PdfProgress {
  done: number;
  failed: number;
  total: number;
}

/**
 * Fetches every document's PDF with at most four at once and hands each to `onPdf` under its
 * path as it arrives; a worker waits for `onPdf` before it takes the next document, so no more
 * than four are held here however slowly they are written. Failed fetches are listed, not
 * retried; once `signal` aborts no new fetch starts, nothing more is handed over and the result
 * is null. A failure of `onPdf` itself stops every worker and is the result's rejection.
 */
export async function gatherPdfs(
  docs: readonly ExportDocument[],
  fetchPdf: (number: string, signal: AbortSignal) => Promise<Uint8Array>,
  signal: AbortSignal,
  onProgress: (p: PdfProgress) => void,
  onPdf: (entry: ZipEntry) => unknown,
): Promise<{ got: number; failed: ExportDocument[] } | null> {
  const failed: ExportDocument[] = [];
  const taken = new Set<string>();
  let next = 0;
  let done = 0;
  let got = 0;
  let broken = false;
  const worker = async () => {
    while (!signal.aborted && !broken && next < docs.length) {
      const d = docs[next++];
      let data: Uint8Array | null = null;
      try {
        data = await fetchPdf(d.invoiceNumber, signal);
      } catch {
        if (signal.aborted) return;
        failed.push(d);
      }
      if (signal.aborted || broken) return;
      if (data) {
        try {
          await onPdf({ path: freePath(taken, zipFolder(d), pdfEntryName(d.agtDocumentNo || d.invoiceNumber)), data });
        } catch (error) {
          broken = true;
          throw error;
        }
        got++;
      }
      done++;
      onProgress({ done, failed: failed.length, total: docs.length });
    }
  };
  await Promise.all(Array.from({ length: Math.min(4, docs.length) }, worker));
  return signal.aborted ? null : { got, failed };
}

/** The list of the PDFs that did not come, for the archive's root. */
export function missingListEntry(failed: readonly ExportDocument[]): ZipEntry {
  const lines = ["Estes documentos não vieram no ZIP (o PDF não respondeu). Tente de novo ou abra-os na página do documento.", "", ...failed.map((d) => d.agtDocumentNo || d.invoiceNumber)];
  return { path: "NAO_DESCARREGADOS.txt", data: new TextEncoder().encode(lines.map((l) => l + "\r\n").join("")) };
}

/** facturas-março-de-2026.zip, facturas-1-trimestre-de-2026.zip, facturas-2026.zip */
export function invoicesZipName(periodTitle: string): string {
  return "facturas-" + periodTitle.toLowerCase().replace(/[.º]/g, "").replace(/\s+/g, "-") + ".zip";
}
