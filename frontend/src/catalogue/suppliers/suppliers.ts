// The supplier record and its form.
import { partyFields, partyFromForm, partyToForm, type Party } from "../customers/customers";
import type { CatalogRecord, FormValues } from "../framework/types";

export interface Supplier extends CatalogRecord, Party {
  notes?: string;
}

export const SUPPLIER_FIELDS = partyFields(false, { key: "notes", label: "Notas", span: true, maxLength: 500 });

export function supplierToForm(s: Supplier | null): FormValues {
  return { ...partyToForm(s), notes: s?.notes ?? "" };
}

export function supplierFromForm(v: FormValues): Record<string, unknown> {
  return { ...partyFromForm(v), notes: (v.notes ?? "").trim() };
}
