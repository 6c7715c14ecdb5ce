// What the document page derives from a lookup: the application's record with the platform's newer
// tax-authority state, the figures to show when only the platform knows the document, what may be
// done with it, its history and the tax authority's complaints as texts.
import type { AgtError, Invoice, InvoiceLine, InvoiceLookup, PlatformView } from "../../domain/documents";
import { conversionBlockReason, creditNoteBlockReason, NOT_IN_APP_TEXT } from "../docs";
import { mergeAgtStatus } from "../../domain/agtStatus";


export interface DetailView {
  platform: PlatformView | null;
  doc: Invoice | null;
  type: string;
  lines: InvoiceLine[];
  pdfUrl: string | null;
  fiscal: boolean;
  blockReason: string | null;
  convertible: boolean;
  /** Why an invoice or a pro-forma not converted yet does not convert, or null. */
  convertBlockReason: string | null;
  recoverable: boolean;
  customerName: string;
  customerNif: string;
  total: number;
  paymentMethod: string | null;
  issuedAt: string | null;
}

export function detailView(lookup: InvoiceLookup, keyConfigured: boolean): DetailView {
  const platform = lookup.invoice ?? null;
  const doc = lookup.local ? mergeAgtStatus(lookup.local, platform) : null;
  const type = doc?.invoiceType || platform?.invoiceType || "FR";
  const lines: InvoiceLine[] = doc
    ? doc.items
    : (platform?.items ?? []).map((l) => ({ description: l.description ?? "", quantity: l.quantity ?? 0, unitPrice: l.unitPrice ?? 0, iva: l.iva ?? 0 }));
  const open = (type === "FT" || type === "PROFORMA") && !!doc && doc.status !== "CONVERTED" && !doc.mock;
  const convertBlockReason = open && doc ? conversionBlockReason(doc) : null;
  return {
    platform,
    doc,
    type,
    lines,
    pdfUrl: doc?.invoiceUrl || platform?.invoiceUrl || null,
    fiscal: type !== "PROFORMA",
    blockReason: doc ? creditNoteBlockReason(doc, keyConfigured) : NOT_IN_APP_TEXT,
    convertible: open && convertBlockReason === null,
    convertBlockReason,
    recoverable: type === "FT" && !!doc && doc.status === "CONVERTED" && !doc.convertedTo && !doc.mock && !doc.local,
    customerName: doc?.customerName ?? platform?.customer?.name ?? "",
    customerNif: doc?.customerNif ?? platform?.customer?.nif ?? "",
    total: doc?.total ?? platform?.total ?? 0,
    paymentMethod: doc?.paymentMethod ?? platform?.paymentMethod ?? null,
    issuedAt: doc?.issuedAt ?? platform?.createdAt ?? null,
  };
}

const isText = (v: unknown): v is string => typeof v === "string";
const present = (v: unknown) => v !== undefined && v !== null;

/** One complaint of the tax authority as a line of text. */
export function agtErrorText(entry: AgtError): string {
  if (typeof entry === "string") return entry;
  const message = [entry.message, entry.description, entry.descricao, entry.error].find(present);
  const code = present(entry.code) ? entry.code : entry.codigo;
  const hasCode = present(code) && code !== "";
  if (isText(message)) return hasCode ? `${String(code)}: ${message}` : message;
  return hasCode ? "Erro " + String(code) : "A AGT recusou o documento.";
}

export type HistoryTone = "brand" | "blue" | "purple" | "gray";

export interface HistoryEntry {
  title: string;
  at?: string | null;
  dateOnly?: boolean;
  tone: HistoryTone;
  link?: { label: string; number: string };
}

export function historyEntries(doc: Invoice | null, platform: PlatformView | null): HistoryEntry[] {
  const out: HistoryEntry[] = [{ title: "Documento emitido", at: doc?.issuedAt ?? platform?.createdAt ?? null, tone: "brand" }];
  if (!doc) return out;
  if (doc.convertedFrom) out.push({ title: "Conversão da factura " + doc.convertedFrom, tone: "brand", link: { label: "Ver factura original", number: doc.convertedFrom } });
  if (doc.agtCheckedAt) out.push({ title: "Estado AGT verificado", at: doc.agtCheckedAt, tone: "blue" });
  if (doc.status === "CONVERTED" && doc.convertedTo) out.push({ title: "Convertida em " + doc.convertedTo, tone: "purple", link: { label: "Ver recibo", number: doc.convertedTo } });
  if (doc.invoiceType === "PROFORMA" && doc.validUntil) out.push({ title: "Validade", at: doc.validUntil, dateOnly: true, tone: "gray" });
  return out;
}

/** The pro-forma's own method is chosen at first only when the counter offers it. */
export function initialConvertMethod(doc: Invoice, methods: readonly string[]): string | null {
  return doc.paymentMethod && methods.includes(doc.paymentMethod) ? doc.paymentMethod : null;
}

/** Where a conversion leads: the new document's page, or null to reload this one. */
export function convertedTarget(current: string, answered: string | null | undefined): string | null {
  return answered && answered !== current ? answered : null;
}
