// The rules that read a document's tax-authority state, and the address of its check on the portal.
import type { Invoice } from "./documents";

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

export function agtQrContent(doc: AgtView, companyNif: string, portalOrigin: string): string | null {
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
