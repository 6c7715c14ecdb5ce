// When a document may take a credit note or turn into an invoice-receipt.
import type { Invoice } from "../domain/documents";
import { round2 } from "../domain/money";

const CREDIT_TOLERANCE = 0.009;

export const NOT_IN_APP_TEXT = "Este documento não está no Zuvarento.";

type CreditView = Pick<Invoice, "invoiceType" | "status" | "convertedTo" | "creditStatus" | "creditedTotal" | "total" | "local" | "mock" | "internal">;

/** Why a document cannot take a credit note now, or null when it can. */
export function creditNoteBlockReason(doc: CreditView, keyConfigured: boolean): string | null {
  if (doc.mock) return "Documento de teste: não leva nota de crédito.";
  if (doc.invoiceType !== "FR" && doc.invoiceType !== "FT") return "Só uma Factura-Recibo ou uma Factura levam nota de crédito.";
  if (doc.status === "CONVERTED") {
    return doc.convertedTo ? `Já foi paga: anule ou rectifique o recibo ${doc.convertedTo}.` : "Já foi paga: anule ou rectifique o recibo.";
  }
  const credited = doc.creditedTotal ?? 0;
  if (doc.creditStatus === "ANULADA" || (credited > 0 && credited >= (doc.total ?? 0) - CREDIT_TOLERANCE)) {
    return "Esta factura já foi anulada por notas de crédito.";
  }
  if (!doc.local && !doc.internal && !keyConfigured) return "Configure a Facturação Electrónica (chave da AGT) para emitir notas de crédito.";
  return null;
}

type ConversionView = Pick<Invoice, "total" | "creditStatus" | "creditedTotal" | "creditedQty">;

/**
 * Why an invoice or a pro-forma, not converted yet, gives no invoice-receipt: a total at or below
 * zero (no fiscal document is), or nothing left to pay after its credit notes. Null when it converts.
 */
export function conversionBlockReason(doc: ConversionView): string | null {
  const total = doc.total ?? 0;
  if (!(round2(total) > 0)) return "Só se converte em Factura-Recibo um documento de total maior que 0.";
  const credited = doc.creditedTotal ?? 0;
  const creditedAny = credited > CREDIT_TOLERANCE || (doc.creditedQty ?? []).some((q) => q > 0);
  if (doc.creditStatus === "ANULADA" || (creditedAny && !(round2(total - credited) > CREDIT_TOLERANCE))) return "Esta factura já foi anulada por notas de crédito.";
  return null;
}
