// The 80 mm receipt ("talão") of a sales document: its HTML body, and the print of a document by
// its number with the copy mark the service decides and a short wait for the tax-authority number.
import QRCode from "qrcode";
import { AGT_CERTIFICATE, AGT_PORTAL_URL } from "../core/config";
import { invoicesApi } from "../core/api/endpoints/documents";
import type { Tenant } from "../core/session/types";
import { grossUnitPrice } from "../domain/vat";
import type { Invoice, InvoiceLine } from "../domain/documents";
import { round2 } from "../domain/money";
import { agtQrContent, isAwaitingAgt, mergeAgtStatus } from "../domain/agtStatus";
import { vatByRate } from "../domain/vat";
import { DOC_TYPES, exemptionLabel } from "../domain/constants";
import { formatDate, formatQty } from "../domain/format";
import { printTime } from "./a4Layout";
import { inlinePlexFonts } from "./fonts";
import { startPrintJob, type PrintOutcome } from "./printLayout";
import { escapeHtml, printFileName } from "./printText";

/** The date and time in Luanda, as the receipt's number and the A4 reckon them, whatever the computer's zone. */
function luandaTime(value: string | null | undefined): string {
  const when = value ? new Date(value) : null;
  return when && !Number.isNaN(when.getTime()) ? printTime(when) : formatDate(value, true);
}

export interface ReceiptOptions {
  storeName?: string;
  postoName?: string;
  copy?: boolean;
}

export interface ReceiptPayment {
  method: string;
  amount: number;
}

/** The fields of a document that the receipt reads. */
export interface ReceiptDocument extends Invoice {
  soldOfflineAt?: string;
  payments?: ReceiptPayment[];
  tendered?: number;
  change?: number;
}

export const RECEIPT_AGT_WAIT_MS = 10_000;
export const RECEIPT_AGT_POLL_MS = 1500;
export const CERTIFICATION_TEXT = `Processado por programa certificado n.º ${AGT_CERTIFICATE} (Lirapont Factura)`;
export const RECEIPT_RULE = '<div style="border-top:1px dashed #000;margin:6px 0"></div>';
export const NOT_FOUND_TEXT = "Documento não encontrado.";

const moneyFormat = new Intl.NumberFormat("pt-AO", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** The amount alone, exactly two decimals ("1 234,50"); empty or zero counts as 0. */
export function receiptMoney(amount: number | null | undefined): string {
  return moneyFormat.format(round2(typeof amount === "number" && Number.isFinite(amount) ? amount : 0) || 0);
}

/** `left` and `right` are laid in unchanged: the caller escapes its data. */
export function receiptRow(left: string, right: string, strong = false): string {
  const style = "display:flex;justify-content:space-between;gap:8px" + (strong ? ";font-weight:700;font-size:13px" : "");
  return `<div style="${style}"><span>${left}</span><span style="white-space:nowrap">${right}</span></div>`;
}

const div = (text: string, style?: string) => (style ? `<div style="${style}">${text}</div>` : `<div>${text}</div>`);

function lineRows(line: InvoiceLine): string {
  const gross = grossUnitPrice(line);
  const rate = line.iva !== 0 ? ` (${line.iva}%)` : " (isento)";
  const left = `&nbsp;&nbsp;${escapeHtml(formatQty(line.quantity))} × ${receiptMoney(gross)}${rate}`;
  // A name without blanks breaks anywhere rather than run off the roll.
  return div(escapeHtml(line.description), "overflow-wrap:anywhere") + receiptRow(left, receiptMoney(round2(line.quantity * gross)));
}

function paymentsOf(doc: ReceiptDocument): ReceiptPayment[] {
  if (doc.payments && doc.payments.length > 0) return doc.payments;
  if (doc.paymentMethod) return [{ method: doc.paymentMethod, amount: doc.total ?? 0 }];
  return [];
}

export async function receiptHtml(doc: ReceiptDocument, tenant: Tenant, options: ReceiptOptions = {}): Promise<string> {
  const lines = doc.items ?? [];
  const summary = vatByRate(lines, doc.discount || 0);
  const qrText = agtQrContent(doc, tenant.nif, AGT_PORTAL_URL);
  const qr = qrText
    ? await QRCode.toDataURL(qrText, { errorCorrectionLevel: "M", margin: 0, width: 220, color: { dark: "#000000", light: "#ffffff" } })
    : null;
  const company = tenant.company;
  const typeLabel = (DOC_TYPES as Record<string, { label: string }>)[doc.invoiceType]?.label ?? doc.invoiceType;

  const out: string[] = [];
  let head = "";
  if (tenant.logoUrl) head += `<img src="${escapeHtml(tenant.logoUrl)}" alt="" style="max-height:48px;max-width:60mm;margin-bottom:4px">`;
  head += div(escapeHtml(company?.name), "font-weight:700;font-size:13px");
  head += div("NIF " + escapeHtml(tenant.nif));
  if (company?.address) head += div(escapeHtml(company.address));
  if (company?.phone) head += div("Tel. " + escapeHtml(company.phone));
  if (options.storeName) head += div(escapeHtml(options.storeName));
  out.push(div(head, "text-align:center"), RECEIPT_RULE);

  out.push(div(escapeHtml(typeLabel) + (options.copy ? " · 2.ª via" : " · Original"), "font-weight:700"));
  if (doc.agtDocumentNo) out.push(div(escapeHtml(doc.agtDocumentNo)));
  out.push(div(escapeHtml(doc.invoiceNumber)));
  out.push(div(escapeHtml(luandaTime(doc.issuedAt)) + (options.postoName ? " · " + escapeHtml(options.postoName) : "")));
  if (doc.issuedByName) out.push(div("Operador: " + escapeHtml(doc.issuedByName)));
  if (doc.soldOfflineAt) out.push(div("Venda sem internet às " + escapeHtml(luandaTime(doc.soldOfflineAt)) + ", emitida depois"));
  out.push(div("Cliente: " + escapeHtml(doc.customerName)), div("NIF: " + escapeHtml(doc.customerNif)), RECEIPT_RULE);

  for (const line of lines) out.push(lineRows(line));
  out.push(RECEIPT_RULE);
  if (doc.discount) out.push(receiptRow("Desconto", "-" + receiptMoney(doc.discount)));
  for (const entry of summary) {
    const left = entry.rate === 0 ? "Isento s/ " + receiptMoney(entry.base) : `IVA ${entry.rate}% s/ ${receiptMoney(entry.base)}`;
    out.push(receiptRow(left, receiptMoney(entry.iva)));
  }
  out.push(receiptRow("TOTAL Kz", receiptMoney(doc.total), true), RECEIPT_RULE);
  for (const payment of paymentsOf(doc)) out.push(receiptRow(escapeHtml(payment.method), receiptMoney(payment.amount)));
  if (doc.tendered && doc.change) {
    out.push(receiptRow("Entregue", receiptMoney(doc.tendered)), receiptRow("Troco", receiptMoney(doc.change)));
  }
  if (doc.scheme) out.push(div("Isenção: " + escapeHtml(exemptionLabel(doc.scheme)), "margin-top:4px"));
  if (doc.notes) out.push(div(escapeHtml(doc.notes), "margin-top:4px"));
  out.push(RECEIPT_RULE);
  if (qr) out.push(div(`<img src="${qr}" alt="QR" style="width:30mm;height:30mm">`, "text-align:center"));
  if (!doc.internal) out.push(div(escapeHtml(CERTIFICATION_TEXT), "text-align:center;font-size:10px;margin-top:4px"));
  out.push(div("Obrigado pela preferência", "text-align:center;margin-top:6px"));
  return out.join("");
}

interface Lookup {
  local?: ReceiptDocument | null;
  invoice?: Pick<Invoice, "agtStatus" | "agtDocumentNo"> | null;
}

const lookup = (number: string) => invoicesApi.get(number) as unknown as Promise<Lookup>;
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Reloads a document waiting for its tax-authority number while the wait allows; a failed reload ends it. */
export async function waitForAgtNumber(number: string, doc: ReceiptDocument, waitMs: number): Promise<ReceiptDocument> {
  const deadline = Date.now() + waitMs;
  while (isAwaitingAgt(doc) && Date.now() + RECEIPT_AGT_POLL_MS <= deadline) {
    await pause(RECEIPT_AGT_POLL_MS);
    try {
      const answer = await lookup(number);
      if (answer.local) doc = mergeAgtStatus(answer.local, answer.invoice);
    } catch {
      break;
    }
  }
  return doc;
}

/** A receipt under way: `sent` once its document has gone to the host (or the job ended before),
 * `ended` with how the job ended (the paper got out, or "failed" with its toast shown). */
export interface ReceiptRun {
  sent: Promise<void>;
  ended: Promise<PrintOutcome>;
}

/** Resolves once the receipt's print job has started; a failed read of the document rejects. A
 * document the service has counted printed before is laid out as a copy. A print is counted once
 * its job got the receipt out: printed without asking, or shown in the PDF window the user prints
 * from (after a silent print that failed, too: one job, one count); a job that got it nowhere is not
 * counted, so that the next paper is still the original.
 * `issued` is the document as the service answered its issue: the receipt is laid out from it
 * without reading it again. */
export async function startReceipt(
  number: string,
  tenant: Tenant,
  options: ReceiptOptions = {},
  waitMs: number = RECEIPT_AGT_WAIT_MS,
  issued?: ReceiptDocument,
): Promise<ReceiptRun> {
  const known = issued && issued.invoiceNumber === number ? issued : null;
  const answer: Lookup = known ? { local: known } : await lookup(number);
  if (!answer.local) throw new Error(NOT_FOUND_TEXT);
  const copy = (answer.local.printCount ?? 0) > 0;
  let doc = mergeAgtStatus(answer.local, answer.invoice);
  doc = await waitForAgtNumber(number, doc, waitMs);
  const html = await receiptHtml(doc, tenant, { ...options, copy });
  const job = startPrintJob(html, printFileName(doc.issuedAt, number, copy ? "Talão 2.ª via" : "Talão"), "80mm");
  const ended = job.ended.then(async (outcome) => {
    // The paper is out whatever this answers; a print left uncounted only makes the next one an original.
    if (outcome === "printed" || outcome === "pdf") await invoicesApi.printed(number).catch(() => undefined);
    return outcome;
  });
  return { sent: job.sent, ended };
}

/** Makes ready ahead what every receipt needs (the inlined faces), so that the first one after a
 * sale does not wait for them. */
export function prepareReceipts(): void {
  void inlinePlexFonts();
}

/** Resolves with how the receipt's print job ended, once it has (see `startReceipt`). */
export async function printReceipt(number: string, tenant: Tenant, options: ReceiptOptions = {}, waitMs: number = RECEIPT_AGT_WAIT_MS): Promise<PrintOutcome> {
  return (await startReceipt(number, tenant, options, waitMs)).ended;
}
