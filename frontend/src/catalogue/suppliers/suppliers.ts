// The supplier record and its form.
import { type Party } from "../../domain/customer";
import { partyFields, partyFromForm, partyToForm } from "../customers/customers";
import type { CatalogRecord } from "../../domain/record";
import type { FormValues } from "../framework/types";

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
