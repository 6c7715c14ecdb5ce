// The documents list without React: its filter choices, the rows with the tax authority's newer
// states laid over them, when the list keeps asking the service, what a manual check tells, the
// CSV export and the draft that reuses a document.
import { csvText, type CsvCell } from "../../shell/format/csv";
import { DOC_TYPES } from "../../domain/constants";
import { monthKey } from "../../domain/format";
import type { Invoice, ReuseDraft } from "../../domain/documents";
import { isAgtPending } from "../../domain/agtStatus";
import { round2 } from "../../domain/money";
import { vatCharged } from "../../domain/vat";

/** The waits before the five automatic refreshes of the tax-authority states. */
export const AGT_REFRESH_DELAYS_MS = [500, 5000, 15000, 30000, 60000] as const;

export interface Choice {
  value: string;
  label: string;
}

export const TYPE_CHOICES: readonly Choice[] = [
  { value: "", label: "Todos os tipos" },
  ...Object.entries(DOC_TYPES).map(([value, t]) => ({ value, label: t.label })),
];

const monthName = new Intl.DateTimeFormat("pt-AO", { month: "long", year: "numeric" });

/** "Todos os meses" and the 24 months from the current one back, newest first. */
export function monthChoices(now: Date): Choice[] {
  const out: Choice[] = [{ value: "", label: "Todos os meses" }];
  for (let back = 0; back < 24; back++) {
    const first = new Date(now.getFullYear(), now.getMonth() - back, 1);
    out.push({ value: monthKey(first), label: monthName.format(first) });
  }
  return out;
}

export interface AgtOverride {
  agtStatus: string | null;
  agtDocumentNo: string | null;
}

export type AgtOverrides = Readonly<Record<string, AgtOverride>>;

export interface RefreshPendingResult {
  documents?: { invoiceNumber: string; agtStatus?: string | null; agtDocumentNo?: string | null }[];
  checked?: number;
  updated?: number;
}

/** The overrides after an answer: each reported number takes its state, the later answer winning. */
export function withOverrides(before: AgtOverrides, answer: RefreshPendingResult): AgtOverrides {
  if (!answer.documents || answer.documents.length === 0) return before;
  const next: Record<string, AgtOverride> = { ...before };
  for (const d of answer.documents) next[d.invoiceNumber] = { agtStatus: d.agtStatus ?? null, agtDocumentNo: d.agtDocumentNo ?? null };
  return next;
}

export function applyOverrides(rows: readonly Invoice[], overrides: AgtOverrides): Invoice[] {
  return rows.map((row) => {
    const o = row.invoiceNumber ? overrides[row.invoiceNumber] : undefined;
    return o ? { ...row, agtStatus: o.agtStatus, agtDocumentNo: o.agtDocumentNo } : row;
  });
}

/** Whether some shown row still waits for the tax authority, so that the list keeps asking. */
export function listIsWaiting(rows: readonly Invoice[], online: boolean): boolean {
  return online && rows.some((row) => !row._pending && row.status !== "CONVERTED" && isAgtPending(row));
}

export interface ToastText {
  type: "info" | "success";
  title: string;
  description?: string;
}

/** What a manual check tells the user. */
export function refreshToast(answer: RefreshPendingResult): ToastText {
  const checked = answer.checked ?? 0;
  const updated = answer.updated ?? 0;
  if (!checked) return { type: "info", title: "Não há documentos à espera da AGT" };
  if (updated > 0) {
    return { type: "success", title: `${updated}${updated === 1 ? " actualizado" : " actualizados"}`, description: `${checked} verificados na AGT.` };
  }
  return { type: "info", title: "Nenhum estado mudou", description: `${checked} verificados: a AGT ainda está a validar.` };
}

export const CSV_HEADER = ["Número", "Tipo", "Data", "Cliente", "NIF cliente", "Pagamento", "Base", "IVA", "Total", "Estado AGT"] as const;

/** The export's rows: each document on its day in Luanda, its number and tax id kept as text. */
export function csvRows(docs: readonly Invoice[]): CsvCell[][] {
  return [
    [...CSV_HEADER],
    ...docs.map((d) => [
      csvText(d.invoiceNumber),
      d.invoiceType,
      luandaDay(d.issuedAt),
      d.customerName,
      csvText(d.customerNif),
      d.paymentMethod,
      // The VAT after the document discount, and the base the total less it.
      typeof d.total === "number" ? round2(d.total - vatCharged(d)) : d.subtotal,
      typeof d.total === "number" ? vatCharged(d) : d.taxes,
      d.total,
      d.agtStatus,
    ]),
  ];
}

function luandaDay(issuedAt: unknown): string | undefined {
  if (typeof issuedAt !== "string") return undefined;
  const when = new Date(issuedAt);
  // Luanda is UTC+1 all year.
  return Number.isNaN(when.getTime()) ? issuedAt.slice(0, 10) : new Date(when.getTime() + 3_600_000).toISOString().slice(0, 10);
}

export function exportFileName(month: string, now: Date): string {
  return "documentos-" + (month || monthKey(now)) + ".csv";
}

export const NO_LINES_TO_REUSE_TEXT = "Este documento não tem linhas para reusar.";

/** The editor's draft from a document's own record; refuses a record without lines. */
export function reuseDraft(number: string, local: Invoice | null | undefined): ReuseDraft {
  if (!local || !Array.isArray(local.items) || local.items.length === 0) throw new Error(NO_LINES_TO_REUSE_TEXT);
  return {
    from: number,
    customer: { name: local.customerName ?? "", nif: local.customerNif ?? "", address: local.customerAddress ?? "" },
    items: local.items.map((l) => ({
      description: l.description,
      quantity: Math.abs(l.quantity),
      unitPrice: Math.abs(l.unitPrice),
      iva: l.iva,
      ...(l.productId ? { productId: l.productId } : {}),
    })),
    scheme: local.scheme ?? null,
  };
}

/** The state cell's text of a row, or null when the cell shows the tax authority's badge. */
export function rowStateText(doc: Invoice): string | null {
  if (doc._pending) return "Por emitir";
  if (doc.status === "CONVERTED") {
    if (doc.convertedTo) return "Convertida em " + doc.convertedTo;
    return doc.mock || doc.local ? "Convertida" : "Convertida, recibo por recuperar";
  }
  return null;
}

export function rowKey(doc: Invoice): string {
  return doc.invoiceNumber || doc._offlineId || String(doc.issuedAt ?? "");
}

/** The detail page of a document: the number percent-encoded once. */
export function documentPath(number: string): string {
  return "/app/documentos/" + encodeURIComponent(number);
}
