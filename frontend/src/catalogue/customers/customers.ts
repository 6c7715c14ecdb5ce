// The customer's form and the statement's small rules; the fields a supplier shares.
import { round2 } from "../../domain/money";
import { INVALID_NIF_MESSAGE, isValidNif, normalizeNif } from "../../domain/taxpayer";
import { formatPhone, isValidPhone, normalizePhone } from "../../domain/phone";
import type { Customer, Party } from "../../domain/customer";
import type { CatalogField, FormValues } from "../framework/types";

export const PHONE_INVALID_TEXT = "Telefone inválido: 9 dígitos a começar por 9.";
export const LIMIT_INVALID_TEXT = "Limite inválido.";

/** The typed limit with its first comma read as a decimal point; NaN when it is no number. */
function limitNumber(text: string): number {
  const t = text.trim().replace(",", ".");
  return /^\d*\.?\d*$/.test(t) && /\d/.test(t) ? Number(t) : NaN;
}

export function partyFields(nifRequired: boolean, ...extra: CatalogField[]): readonly CatalogField[] {
  return [
    { key: "name", label: "Nome ou denominação", required: true, span: true, maxLength: 160 },
    {
      key: "nif",
      label: "NIF",
      ...(nifRequired ? { required: true } : {}),
      mono: true,
      maxLength: 14,
      placeholder: "5000000000",
      sanitize: normalizeNif,
      validate: (v) => ((!nifRequired && v === "") || isValidNif(v) ? null : INVALID_NIF_MESSAGE),
    },
    {
      key: "phone",
      label: "Telefone",
      type: "tel",
      placeholder: "9XX XXX XXX",
      sanitize: normalizePhone,
      validate: (v) => (v === "" || isValidPhone(v) ? null : PHONE_INVALID_TEXT),
    },
    { key: "email", label: "Email", type: "email", span: true, maxLength: 254 },
    { key: "address", label: "Morada", span: true, maxLength: 240 },
    ...extra,
  ];
}

export function partyToForm(p: Party | null): FormValues {
  return {
    name: p?.name ?? "",
    nif: normalizeNif(p?.nif),
    phone: normalizePhone(p?.phone),
    email: p?.email ?? "",
    address: p?.address ?? "",
  };
}

export function partyFromForm(v: FormValues): Record<string, unknown> {
  return {
    name: (v.name ?? "").trim(),
    nif: v.nif ?? "",
    phone: formatPhone(v.phone),
    email: (v.email ?? "").trim(),
    address: (v.address ?? "").trim(),
  };
}

export const CUSTOMER_FIELDS = partyFields(true, {
  key: "creditLimit",
  label: "Limite de crédito (Kz)",
  placeholder: "Sem limite",
  sanitize: (v) => v.replace(/[^\d,.]/g, ""),
  validate: (v) => {
    if (v.trim() === "") return null;
    const n = limitNumber(v);
    return Number.isFinite(n) && n >= 0 ? null : LIMIT_INVALID_TEXT;
  },
});

export function customerToForm(c: Customer | null): FormValues {
  return { ...partyToForm(c), creditLimit: typeof c?.creditLimit === "number" ? String(c.creditLimit).replace(".", ",") : "" };
}

export function customerFromForm(v: FormValues): Record<string, unknown> {
  const limit = (v.creditLimit ?? "").trim();
  return { ...partyFromForm(v), creditLimit: limit === "" ? null : round2(limitNumber(limit)) };
}

/** The colour of a document's age on screen: orange from 31 days, red from 91. */
export function ageColor(days: number): "red" | "orange" | "gray" {
  return days > 90 ? "red" : days > 30 ? "orange" : "gray";
}

export function contactLine(c: Pick<Customer, "phone" | "email">): string {
  return [c.phone, c.email].filter(Boolean).join(" · ") || "—";
}
