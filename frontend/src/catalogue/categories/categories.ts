// The category record, its form and the texts of the suggestions panel.
import type { CatalogRecord } from "../../domain/record";
import type { CatalogField, FormValues } from "../framework/types";

export interface Category extends CatalogRecord {
  name: string;
  description?: string;
  productCount?: number;
}

export interface CategorySuggestion {
  name: string;
  description?: string;
  exists: boolean;
}

export const CATEGORY_FIELDS: readonly CatalogField[] = [
  { key: "name", label: "Nome", required: true, span: true, maxLength: 80, placeholder: "Ex.: Bebidas" },
  { key: "description", label: "Descrição", span: true, maxLength: 300 },
];

export function categoryToForm(item: Category | null): FormValues {
  return { name: item?.name ?? "", description: item?.description ?? "" };
}

export function categoryFromForm(values: FormValues): { name: string; description: string } {
  return { name: (values.name ?? "").trim(), description: (values.description ?? "").trim() };
}

/** Open as the user left it; before any choice, open exactly when the company has no category. */
export function suggestionsOpen(userChoice: boolean | null, total: number | undefined): boolean {
  return userChoice ?? total === 0;
}

export function suggestionsLead(missing: number): string {
  return missing + " prontas a usar, como Bebidas, Alimentação ou Perfumaria e cosmética. Escolha as que vende.";
}

export function addChosenLabel(chosen: number): string {
  return chosen > 0 ? `Adicionar as escolhidas (${chosen})` : "Adicionar as escolhidas";
}

export function addedSuggestionsText(created: number): string {
  return created === 0 ? "Essas categorias já existiam" : created + " categoria(s) adicionada(s)";
}
