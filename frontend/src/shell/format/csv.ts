// The CSV writer of every export, in the dialect a spreadsheet in Portuguese settings opens right
// with its default import (LibreOffice pt-PT offers ",", ";" and tab as separators at once): UTF-8
// with a byte order mark, ";" between cells, CR LF after each row, numbers with a decimal comma in
// quotes, codes that would be read as a number or a date kept as text, and a guard against cells
// that a spreadsheet would run as a formula.
import { saveFile } from "../bridge/files";
import { toaster } from "../widgets/toaster";

/** A text that must stay text in the sheet (a code, a barcode, a tax id), leading zeros and all. */
export interface CsvText {
  text: string;
}

export type CsvCell = string | number | boolean | null | undefined | CsvText;

/** A code's cell: empty when there is none. */
export function csvText(text: string | null | undefined): CsvCell {
  return text ? { text } : "";
}

const PLAIN_NUMBER = /^-?\d+(?:[.,]\d+)?$/;
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[;,"\r\n]|^\s|\s$/;
// What a spreadsheet may take for a number, a date, a time, a fraction or a percentage.
const READ_AS_NUMBER = /^[\s\d.,:/\-+()%eE]*\d[\s\d.,:/\-+()%eE]*$/;
// Invisible and without width: a cell that begins with it is text to every spreadsheet.
export const TEXT_MARK = "\u2060";

/** A number as a Portuguese spreadsheet reads it: a decimal comma, no grouping, no exponent. */
export function csvNumber(n: number): string {
  if (!Number.isFinite(n)) return "";
  let text = String(n);
  if (/e/i.test(text)) text = Math.abs(n) < 1 ? n.toFixed(12).replace(/0+$/, "").replace(/\.$/, "") : BigInt(Math.round(n)).toString();
  return text.replace(".", ",");
}

export function csvCell(value: CsvCell): string {
  if (value === null || value === undefined) return "";
  let text: string;
  if (typeof value === "object") {
    text = READ_AS_NUMBER.test(value.text) ? TEXT_MARK + value.text : guarded(value.text);
  } else if (typeof value === "number") {
    text = csvNumber(value);
  } else {
    text = typeof value === "string" ? guarded(value) : String(value);
  }
  if (NEEDS_QUOTES.test(text)) text = '"' + text.replace(/"/g, '""') + '"';
  return text;
}

function guarded(text: string): string {
  return FORMULA_START.test(text) && !PLAIN_NUMBER.test(text) ? "'" + text : text;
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
