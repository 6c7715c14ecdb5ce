// The document editor's rules, apart from the screen: its lines, what is missing before a document
// can be issued, the body that issues it, the draft that the 80 mm preview shows, and what picking
// products does to the lines and the exemption code.
import type { Product } from "../../domain/product";
import type { Tenant } from "../../core/session/types";
import type { RequestOf } from "../../core/api/contract";
import { DOC_TYPES } from "../../domain/constants";
import { formatQty } from "../../domain/format";
import { formatPhone, isOptionalPhone, normalizePhone } from "../../domain/phone";
import { documentTotals, moneyBoundProblem } from "../../domain/vat";
import type { Invoice, InvoiceLine, InvoiceTotals, ReuseDraft } from "../../domain/documents";
import { round2 } from "../../domain/money";
import { NO_NUMBER_DOTS } from "../previews/paperRules";
import { customerBlockProblems, FINAL_CONSUMER_NIF, normalizeNif, type CustomerBlock } from "../../domain/taxpayer";

export const MAX_DOCUMENT_LINES = 100;
export const DEFAULT_VALIDITY_DAYS = 30;
const QTY_EPSILON = 1e-9;
const SCHEME_CODE = /^M\d{2}$/;

export type EditorType = "FR" | "FT" | "PROFORMA";
export type Paper = "A4" | "C7";

export interface EditorLine {
  key: number;
  description: string;
  quantity: number | null;
  unitPrice: number | null;
  iva: number;
  productId?: string;
  kind?: string;
}

export interface EditorCustomer {
  name: string;
  nif: string;
  address: string;
  /** The national digits only, shown after "+244". */
  phone: string;
}

export interface EditorForm {
  type: EditorType;
  customer: EditorCustomer;
  lines: readonly EditorLine[];
  paymentMethod: string;
  scheme: string;
  discount: number | null;
  notes: string;
  paper: Paper;
  validity: number | null;
}

export const EMPTY_CUSTOMER: EditorCustomer = { name: "", nif: "", address: "", phone: "" };

export function emptyLine(key: number): EditorLine {
  return { key, description: "", quantity: 1, unitPrice: 0, iva: 14 };
}

/** The company issues FR and FT with its e-invoicing key, or in its internal mode. */
export function canIssueFiscal(tenant: Pick<Tenant, "fe" | "feMode"> | null | undefined): boolean {
  return !!tenant && (!!tenant.fe?.configured || tenant.feMode === "interno");
}

export const TYPE_HINTS: Record<EditorType, string> = {
  FR: "Venda paga no acto: vale como factura e recibo.",
  FT: "Venda a crédito: converta em Factura-Recibo quando receber.",
  PROFORMA: "Orçamento sem valor fiscal. Não é comunicado à AGT.",
};

export const INTERNAL_HINT = " Emitida sem AGT: documento interno, sem validade fiscal.";

export function typeHint(type: EditorType, internalMode: boolean): string {
  return TYPE_HINTS[type] + (internalMode && type !== "PROFORMA" ? INTERNAL_HINT : "");
}

export const typeLabel = (type: string) => (DOC_TYPES as Record<string, { label: string; short: string }>)[type]?.label ?? type;
const typeShort = (type: string) => (DOC_TYPES as Record<string, { label: string; short: string }>)[type]?.short ?? type;

/** Lines with a description that is not blank: the only ones that count anywhere. */
export function filledLines(lines: readonly EditorLine[]): EditorLine[] {
  return lines.filter((l) => l.description.trim() !== "");
}

/** A line as the money rules and the previews read it: an empty figure counts as 0. */
export function pricedLine(line: EditorLine): InvoiceLine {
  const out: InvoiceLine = { description: line.description.trim(), quantity: line.quantity ?? 0, unitPrice: line.unitPrice ?? 0, iva: line.iva };
  if (line.productId) out.productId = line.productId;
  return out;
}

export function editorTotals(form: Pick<EditorForm, "lines" | "discount">): InvoiceTotals {
  return documentTotals(filledLines(form.lines).map(pricedLine), form.discount ?? 0);
}

/** Why the document passes the money bound the service holds (a line, or its total), or null. */
export function editorBoundProblem(form: Pick<EditorForm, "lines" | "discount">): string | null {
  return moneyBoundProblem(filledLines(form.lines).map(pricedLine), form.discount ?? 0);
}

export const hasExemptLine = (lines: readonly EditorLine[]) => filledLines(lines).some((l) => l.iva === 0);

const isPhysical = (l: EditorLine) => !!l.productId && (l.kind ?? "fisico") === "fisico";

/** Quantities of the filled physical lines by product (an empty quantity counts as 0). */
export function physicalQuantities(lines: readonly EditorLine[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const l of filledLines(lines)) if (isPhysical(l)) out.set(l.productId!, (out.get(l.productId!) ?? 0) + (l.quantity ?? 0));
  return out;
}

export interface StockShortage {
  productId: string;
  text: string;
}

/** Products whose lines ask for more than the store holds, in the order the lines name them. */
export function stockShortages(lines: readonly EditorLine[], avail: ReadonlyMap<string, number>): StockShortage[] {
  const out: StockShortage[] = [];
  for (const [id, wanted] of physicalQuantities(lines)) {
    const have = avail.get(id);
    if (have === undefined || wanted <= have + QTY_EPSILON) continue;
    const first = filledLines(lines).find((l) => l.productId === id)?.description.trim();
    out.push({ productId: id, text: "só há " + formatQty(have) + " de " + (first || "um produto") + " nesta loja" });
  }
  return out;
}

const customerBlock = (c: EditorCustomer): CustomerBlock => ({ name: c.name, nif: c.nif, address: c.address, phone: c.phone });

export const QUANTITY_NOT_POSITIVE = "as quantidades têm de ser maiores que 0";
export const DISCOUNT_OVER_TOTAL = "o desconto é maior que o total";
export const VALIDITY_MISSING = "indique a validade (1 a 365 dias)";

/** What keeps the document from being issued, in the order the editor lists it. */
export function missingEntries(form: EditorForm, shortages: readonly StockShortage[] = []): string[] {
  const out = customerBlockProblems(customerBlock(form.customer));
  const filled = filledLines(form.lines);
  const t = editorTotals(form);
  const discount = form.discount ?? 0;
  if (filled.length === 0) out.push("adicione pelo menos uma linha");
  if (filled.some((l) => !((l.quantity ?? 0) > 0))) out.push(QUANTITY_NOT_POSITIVE);
  if (filled.some((l) => l.iva === 0) && !SCHEME_CODE.test(form.scheme)) out.push("indique o motivo de isenção (M00–M94)");
  // The discount is in cents: past the gross in cents, the total would fall below zero.
  if (round2(discount) > round2(t.subtotal + t.taxes) || round2(t.total) < 0) out.push(DISCOUNT_OVER_TOTAL);
  if (form.type !== "PROFORMA" && filled.length > 0 && !(round2(t.total) > 0)) out.push("o total tem de ser maior que 0");
  if (form.type === "PROFORMA" && (form.validity === null || form.validity < 1 || form.validity > 365))
    out.push(VALIDITY_MISSING);
  if (form.type !== "PROFORMA") for (const s of shortages) out.push(s.text);
  return out;
}

export function missingText(entries: readonly string[]): string {
  return "Falta: " + entries.join(", ") + ".";
}

/** The request that issues the document. */
type EmitRequest = RequestOf<"/invoices", "post">;

export function emitBody(form: EditorForm): EmitRequest {
  const filled = filledLines(form.lines);
  const c = form.customer;
  const customer: EmitRequest["customer"] = { name: c.name.trim(), nif: c.nif };
  if (c.address.trim() !== "") customer.address = c.address.trim();
  if (c.phone !== "") customer.phone = formatPhone(c.phone);
  const body: EmitRequest = { invoiceType: form.type, customer, items: filled.map(pricedLine) };
  if (form.type !== "PROFORMA") body.paymentMethod = form.paymentMethod;
  if (filled.some((l) => l.iva === 0)) body.scheme = form.scheme;
  if (form.discount) body.discount = form.discount;
  if (form.notes.trim() !== "") body.notes = form.notes.trim();
  if (form.type === "PROFORMA") body.validityDays = form.validity ?? DEFAULT_VALIDITY_DAYS;
  // The 80 mm choice only changes the preview and the page opened afterwards.
  else body.format = "A4";
  return body;
}

/** The unissued document that the 80 mm preview lays out. */
export function draftReceiptDocument(form: EditorForm, now: Date): Invoice {
  const filled = filledLines(form.lines).map(pricedLine);
  const t = editorTotals(form);
  return {
    invoiceNumber: typeShort(form.type) + NO_NUMBER_DOTS,
    invoiceId: null,
    invoiceType: form.type,
    customerName: form.customer.name.trim() || "—",
    customerNif: form.customer.nif || "—",
    paymentMethod: form.type === "PROFORMA" ? null : form.paymentMethod,
    subtotal: t.subtotal,
    taxes: t.taxes,
    total: t.total,
    invoiceUrl: null,
    status: "DRAFT",
    agtStatus: "VALID",
    validUntil: null,
    issuedAt: now.toISOString(),
    items: filled,
    discount: form.discount ?? 0,
    scheme: filled.some((l) => l.iva === 0) ? form.scheme : null,
    notes: form.notes.trim() || null,
  };
}

/** The tick "Guardar este cliente para a próxima" is offered. */
export function saveCustomerOffered(customer: EditorCustomer, existing: boolean): boolean {
  return customer.name.trim() !== "" && customer.nif !== "" && !existing && customer.nif !== FINAL_CONSUMER_NIF;
}

/** The body that saves the document's customer in the catalogue. */
export function customerToSave(c: EditorCustomer): Record<string, string> {
  return { name: c.name.trim(), nif: c.nif, address: c.address.trim(), phone: formatPhone(c.phone) };
}

export const phoneProblem = (digits: string) => !isOptionalPhone(digits);

/** A catalogue product on a line: its name, price, rate, id and type; the quantity stays. */
export function lineWithProduct(line: EditorLine, product: Pick<Product, "id" | "name" | "price" | "iva" | "type">): EditorLine {
  return { ...line, description: product.name, unitPrice: product.price, iva: product.iva, productId: product.id, kind: product.type };
}

/** The product's own exemption code, when it has one and is at 0 %. */
export const productScheme = (p: Pick<Product, "iva" | "scheme">) => (p.iva === 0 && p.scheme ? p.scheme : null);

export interface PickResult {
  lines: EditorLine[];
  scheme: string;
  /** The description of the warning toast when the document now mixes exemption codes. */
  warning: string | null;
}

/** The lines after products come back from the picker: the filled lines, then one line per product. */
export function addPicked(
  lines: readonly EditorLine[],
  picked: readonly { product: Product; quantity: number }[],
  scheme: string,
  nextKey: () => number,
): PickResult {
  const before = filledLines(lines);
  const added = picked.map(({ product, quantity }) => lineWithProduct({ ...emptyLine(nextKey()), quantity }, product));
  const result: PickResult = { lines: [...before, ...added], scheme, warning: null };
  const codes = [...new Set(picked.map((p) => productScheme(p.product)).filter((c): c is string => c !== null))];
  if (codes.length === 0) return result;
  result.scheme = before.some((l) => l.iva === 0) ? scheme : codes[0];
  const involved = [...new Set([result.scheme, ...codes])];
  if (involved.length > 1)
    result.warning = "Há linhas com " + involved.join(", ") + ", mas o documento leva um só. Ficou " + result.scheme + ": confirme-o.";
  return result;
}

export const MIXED_SCHEMES_TITLE = "Motivos de isenção diferentes";

/** The editor's start from a reused document: its customer without phone, its first lines, its code. */
export function fromReuse(reuse: ReuseDraft | null | undefined, nextKey: () => number): Pick<EditorForm, "customer" | "lines" | "scheme"> {
  if (!reuse) return { customer: EMPTY_CUSTOMER, lines: [emptyLine(nextKey())], scheme: "M00" };
  const lines = (reuse.items ?? []).slice(0, MAX_DOCUMENT_LINES).map((item) => {
    const line: EditorLine = {
      key: nextKey(),
      description: item.description ?? "",
      quantity: Math.abs(item.quantity ?? 0),
      unitPrice: Math.abs(item.unitPrice ?? 0),
      iva: item.iva ?? 14,
    };
    if (item.productId) line.productId = item.productId;
    return line;
  });
  return {
    customer: { name: reuse.customer?.name ?? "", nif: normalizeNif(reuse.customer?.nif), address: reuse.customer?.address ?? "", phone: "" },
    lines: lines.length > 0 ? lines : [emptyLine(nextKey())],
    scheme: reuse.scheme || "M00",
  };
}

/** A customer picked from the catalogue fills the whole block. */
export function customerFromRecord(c: { name?: string; nif?: string; address?: string | null; phone?: string | null }): EditorCustomer {
  return { name: c.name ?? "", nif: normalizeNif(c.nif), address: c.address ?? "", phone: normalizePhone(c.phone) };
}
