// The VAT summary after a document discount, and the rules that read a document's tax-authority state.
import { AGT_PORTAL_URL } from "../core/config";
import type { Invoice, InvoiceLine, VatRateLine } from "./documents";
import { grossUnitPrice } from "./docs";
import { round2 } from "./money";

type PricedLine = Pick<InvoiceLine, "quantity" | "unitPrice" | "iva">;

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
  const factor = G === 0 ? 1 : net / G;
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

const NEVER_NUMBERED = new Set(["SUBMIT_FAILED", "SKIPPED_PRE_ENROLLMENT", "INTERNO"]);
const QR_STATES = new Set(["PENDING", "VALID", "VALIDATED", "CANCELLED", "INVALID"]);

type AgtView = Pick<Invoice, "invoiceType" | "agtStatus" | "agtDocumentNo" | "qrData" | "local" | "mock" | "internal">;

const upperStatus = (doc: Pick<Invoice, "agtStatus">) => (typeof doc.agtStatus === "string" ? doc.agtStatus : "").toUpperCase();
const outsideAgt = (doc: AgtView) => doc.invoiceType === "PROFORMA" || !!doc.local || !!doc.mock || !!doc.internal;

export function isAwaitingAgt(doc: AgtView): boolean {
  if (outsideAgt(doc)) return false;
  if (doc.qrData) return false;
  if ((doc.agtDocumentNo ?? "").trim() !== "") return false;
  return !NEVER_NUMBERED.has(upperStatus(doc));
}

export function isAgtPending(doc: AgtView): boolean {
  if (outsideAgt(doc)) return false;
  return upperStatus(doc) === "PENDING" || isAwaitingAgt(doc);
}

const nonEmpty = (value: unknown): value is string => typeof value === "string" && value !== "";

/** The platform's newer state over the local record; the platform never clears what is known. */
export function mergeAgtStatus<T extends Invoice>(local: T, platform: Pick<Invoice, "agtStatus" | "agtDocumentNo"> | null | undefined): T {
  if (!platform || local.local || local.mock || local.internal) return local;
  const agtStatus = nonEmpty(platform.agtStatus) ? platform.agtStatus : local.agtStatus;
  const agtDocumentNo = nonEmpty(platform.agtDocumentNo) ? platform.agtDocumentNo : (local.agtDocumentNo ?? null);
  if (agtStatus === local.agtStatus && agtDocumentNo === (local.agtDocumentNo ?? null)) return local;
  return { ...local, agtStatus, agtDocumentNo };
}

export function agtQrContent(doc: AgtView, companyNif: string, portalOrigin: string = AGT_PORTAL_URL): string | null {
  if (doc.internal) return null;
  if (doc.qrData) return doc.qrData;
  const number = (doc.agtDocumentNo ?? "").trim();
  if (number === "" || !companyNif || doc.local || doc.mock || !QR_STATES.has(upperStatus(doc))) return null;
  return (
    portalOrigin +
    "/facturacao-eletronica/consultar-fe?emissor=" +
    encodeURIComponent(companyNif) +
    "&document=" +
    encodeURIComponent(number)
  );
}
