// Fixed vocabularies of the sales domain shared by every screen.

/** VAT rates in percent, in the order selects list them; 14 is the normal rate. */
export const VAT_RATES = [14, 7, 5, 0] as const;

export type Palette = "brand" | "blue" | "purple" | "orange" | "yellow" | "green" | "red" | "gray";

export const DOC_TYPES = {
  FR: { label: "Factura-Recibo", short: "FR", color: "brand" },
  FT: { label: "Factura", short: "FT", color: "blue" },
  PROFORMA: { label: "Pró-forma", short: "PF", color: "purple" },
  NC: { label: "Nota de Crédito", short: "NC", color: "orange" },
} as const satisfies Record<string, { label: string; short: string; color: Palette }>;

export type DocTypeCode = keyof typeof DOC_TYPES;

export const AGT_STATUS = {
  PENDING: { label: "A validar na AGT", color: "yellow" },
  VALID: { label: "Validada pela AGT", color: "green" },
  ACCEPTED: { label: "Validada pela AGT", color: "green" },
  REGISTERED: { label: "Registada na AGT", color: "green" },
  REJECTED: { label: "Rejeitada pela AGT", color: "red" },
  INVALID: { label: "Rejeitada pela AGT", color: "red" },
  SUBMIT_FAILED: { label: "Falha no envio", color: "red" },
  INTERNO: { label: "Sem AGT (interno)", color: "gray" },
} as const satisfies Record<string, { label: string; color: Palette }>;

export type AgtStatusCode = keyof typeof AGT_STATUS;

const M00_LABEL = "M00 - Regime Simplificado";

function codes(from: number, to: number): string[] {
  const out: string[] = [];
  for (let n = from; n <= to; n++) out.push("M" + String(n).padStart(2, "0"));
  return out;
}

const EXEMPTION_CODES = ["M00", "M02", "M04", ...codes(10, 24), ...codes(30, 38), ...codes(80, 86), ...codes(90, 94)];

/** The tax authority's VAT exemption reasons; a document carries at most one. */
export const EXEMPTION_OPTIONS: readonly { value: string; label: string }[] = EXEMPTION_CODES.map((code) => ({
  value: code,
  label: code === "M00" ? M00_LABEL : code,
}));

export function exemptionLabel(code: string): string {
  return code === "M00" ? M00_LABEL : code;
}

/** The counter's payment methods; the stored value of a method is its text. */
export const POS_PAYMENT_METHODS = ["TPA", "Multicaixa Express", "Dinheiro", "Transferência Bancária"] as const;

export const PAYMENT_METHODS = [...POS_PAYMENT_METHODS, "E-Kwanza", "Referência Bancária"] as const;

export function agtStatusOf(status: string | null | undefined): { label: string; color: Palette } {
  if (!status) return { label: "Não fiscal", color: "gray" };
  const entry = (AGT_STATUS as Record<string, { label: string; color: Palette }>)[status.toUpperCase()];
  return entry ? { label: entry.label, color: entry.color } : { label: status, color: "gray" };
}
