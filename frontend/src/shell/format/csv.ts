// The CSV writer of every export: UTF-8 with a byte order mark, ";" between cells, CR LF after each row,
// and a guard against cells that a spreadsheet would run as a formula.
import { saveFile } from "../bridge/files";
import { toaster } from "../widgets/toaster";

export type CsvCell = string | number | boolean | null | undefined;

const PLAIN_NUMBER = /^-?\d+(?:[.,]\d+)?$/;
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[;"\r\n]|^\s|\s$/;

export function csvCell(value: CsvCell): string {
  if (value === null || value === undefined) return "";
  let text = String(value);
  if (typeof value === "string" && FORMULA_START.test(text) && !PLAIN_NUMBER.test(text)) text = "'" + text;
  if (NEEDS_QUOTES.test(text)) text = '"' + text.replace(/"/g, '""') + '"';
  return text;
}

export function buildCsv(rows: readonly (readonly CsvCell[])[]): string {
  return "\uFEFF" + rows.map((row) => row.map(csvCell).join(";") + "\r\n").join("");
}

/** True once the file is written; false when the save was cancelled or failed (its toast shown). */
export async function downloadCsv(fileName: string, rows: readonly (readonly CsvCell[])[]): Promise<boolean> {
  try {
    const blob = new Blob([buildCsv(rows)], { type: "text/csv;charset=utf-8" });
    return await saveFile(blob, fileName);
  } catch (error) {
    toaster.create({
      type: "error",
      title: "Não foi possível guardar o ficheiro.",
      description: typeof error === "string" ? error : error instanceof Error ? error.message : String(error),
    });
    return false;
  }
}
