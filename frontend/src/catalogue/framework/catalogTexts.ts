// The composed texts and the submit-time checks of the catalogue page, apart from the screen.
import type { CatalogField, FormValues } from "./types";

export const DEFAULT_DELETE_NOTE = "Os documentos já emitidos não são afectados.";
export const SAVE_FAILED_TEXT = "Não foi possível guardar.";
export const DELETE_FAILED_TEXT = "Não foi possível apagar";
export const NO_RESULTS_TEXT = "Sem resultados para esta pesquisa.";
export const EMPTY_DESCRIPTION = "Guarde-os aqui e aparecem como sugestão quando emitir documentos.";

const ending = (feminine?: boolean) => (feminine ? "a" : "o");

export function catalogTexts(noun: string, feminine?: boolean) {
  const lower = noun.toLowerCase();
  const e = ending(feminine);
  return {
    newTitle: "Nov" + e + " " + lower,
    editTitle: "Editar " + lower,
    added: noun + " adicionad" + e,
    updated: "Alterações guardadas",
    deleted: noun + " apagad" + e,
    deleteTitle: "Apagar " + lower + "?",
  };
}

export function emptyTitle(title: string): string {
  return "Ainda não tem " + title.toLowerCase();
}

/** The first message of the fields' own checks, in the order the fields are listed. */
export function firstFieldError(fields: readonly CatalogField[], values: FormValues): string | null {
  for (const field of fields) {
    if (!field.validate) continue;
    const message = field.validate(values[field.key] ?? "");
    if (message) return message;
  }
  return null;
}

/** The message shown under a field while typing: only for a value that is not empty. */
export function inlineFieldError(field: CatalogField, value: string | undefined): string | null {
  if (!field.validate || !value) return null;
  return field.validate(value) || null;
}

export function hasActiveFilter(filters: Record<string, string> | undefined): boolean {
  return Object.values(filters ?? {}).some((v) => v !== "" && v !== undefined && v !== null);
}

/** The total the intro block sees: the list's, only while neither a search nor a filter is active. */
export function introTotal(total: number | undefined, search: string, filters: Record<string, string> | undefined): number | undefined {
  if (total === undefined || search !== "" || hasActiveFilter(filters)) return undefined;
  return total;
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === "string" ? error : "";
}
