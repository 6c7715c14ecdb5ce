// Texts laid into printed documents: every data text escaped, and the title of a print job (also
// the PDF's file name and the viewer window's title) in Luanda time.

/** Safe in element text and in attribute values written between double quotes. */
export function escapeHtml(value: unknown): string {
  if (value === null || value === undefined) return "";
  return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

const LUANDA_OFFSET_MS = 3_600_000;

/** "2026-03-06 00h30 FR 12-2026 Talão": the date in Luanda time (UTC+1), then the parts that are not empty. */
export function printFileName(date: Date | string | number | null | undefined, ...parts: (string | null | undefined)[]): string {
  let when = date === null || date === undefined || date === "" ? new Date() : new Date(date);
  if (Number.isNaN(when.getTime())) when = new Date();
  const iso = new Date(when.getTime() + LUANDA_OFFSET_MS).toISOString();
  let name = `${iso.slice(0, 10)} ${iso.slice(11, 13)}h${iso.slice(14, 16)}`;
  for (const part of parts) if (part) name += " " + part;
  return name
    .replace(/[\\/:*?"<>|]+/g, "-")
    .replace(/\s+/g, " ")
    .trim();
}
