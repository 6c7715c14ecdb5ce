// The supplier record and its form.
import { INVALID_NIF_MESSAGE, isValidNif, normalizeNif } from "../../sales/taxpayer";
import { formatPhone, isValidPhone, normalizePhone } from "../../shell/format/phone";
import { PHONE_INVALID_TEXT } from "../customers/customers";
import type { CatalogField, CatalogRecord, FormValues } from "../framework/types";

export interface Supplier extends CatalogRecord {
  name: string;
  nif?: string;
  phone?: string;
  email?: string;
  address?: string;
  notes?: string;
}

export const SUPPLIER_FIELDS: readonly CatalogField[] = [
  { key: "name", label: "Nome ou denominação", required: true, span: true, maxLength: 160 },
  {
    key: "nif",
    label: "NIF",
    mono: true,
    maxLength: 14,
    placeholder: "5000000000",
    sanitize: normalizeNif,
    validate: (v) => (v === "" || isValidNif(v) ? null : INVALID_NIF_MESSAGE),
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
  { key: "notes", label: "Notas", span: true, maxLength: 500 },
];

export function supplierToForm(s: Supplier | null): FormValues {
  return {
    name: s?.name ?? "",
    nif: normalizeNif(s?.nif),
    phone: normalizePhone(s?.phone),
    email: s?.email ?? "",
    address: s?.address ?? "",
    notes: s?.notes ?? "",
  };
}

export function supplierFromForm(v: FormValues): Record<string, unknown> {
  return {
    name: (v.name ?? "").trim(),
    nif: v.nif ?? "",
    phone: formatPhone(v.phone),
    email: (v.email ?? "").trim(),
    address: (v.address ?? "").trim(),
    notes: (v.notes ?? "").trim(),
  };
}
