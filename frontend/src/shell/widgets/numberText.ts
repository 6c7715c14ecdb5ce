// Text rules of the decimal number fields: what typing keeps, how it is read, money grouping and the
// caret that grouping must not move. pt-AO: decimal comma; either mark may be typed.

/** Keeps digits and one decimal comma with at most `decimals` digits after it. */
export function cleanNumberText(raw: string, decimals: number): string {
  const kept = raw.replace(/[^0-9.,]/g, "");
  const bothMarks = kept.includes(",") && kept.includes(".");
  const mark = bothMarks ? Math.max(kept.lastIndexOf(","), kept.lastIndexOf(".")) : kept.search(/[.,]/);
  if (decimals === 0 || mark < 0) return kept.replace(/[.,]/g, "");
  const whole = kept.slice(0, mark).replace(/[.,]/g, "") || "0";
  const fraction = kept.slice(mark + 1).replace(/[.,]/g, "").slice(0, decimals);
  return whole + "," + fraction;
}

/** null for an empty text; otherwise the number, the first "," read as the decimal point. */
export function parseNumberText(text: string): number | null {
  const t = text.replace(/\s+/g, "");
  if (t === "") return null;
  return Number(t.replace(",", "."));
}

/** Leading zeros dropped (one digit stays) and a plain space between groups of three digits. */
export function groupMoney(clean: string): string {
  const comma = clean.indexOf(",");
  const whole = comma < 0 ? clean : clean.slice(0, comma);
  const rest = comma < 0 ? "" : clean.slice(comma);
  const trimmed = whole.replace(/^0+(?=\d)/, "");
  return trimmed.replace(/\B(?=(\d{3})+(?!\d))/g, " ") + rest;
}

/** How many digits and commas precede `caret`; a "." counts as the comma when the text has none. */
export function countCaretUnits(raw: string, caret: number): number {
  const dotIsComma = !raw.includes(",");
  let n = 0;
  for (const ch of raw.slice(0, caret)) {
    if ((ch >= "0" && ch <= "9") || ch === "," || (dotIsComma && ch === ".")) n++;
  }
  return n;
}

/** The caret position in `formatted` after `units` digits and commas. */
export function caretAfterUnits(formatted: string, units: number): number {
  if (units <= 0) return 0;
  let n = 0;
  for (let i = 0; i < formatted.length; i++) {
    const ch = formatted[i];
    if ((ch >= "0" && ch <= "9") || ch === ",") n++;
    if (n === units) return i + 1;
  }
  return formatted.length;
}

/** The text shown while focused: at most `decimals` decimals, no grouping (money grouping if money). */
export function focusText(value: number | null, decimals: number, money: boolean): string {
  if (value === null || Number.isNaN(value)) return "";
  const plain = new Intl.NumberFormat("pt-AO", { maximumFractionDigits: decimals, useGrouping: false }).format(value);
  return money ? groupMoney(plain) : plain;
}

/** The text shown when not focused. */
export function displayText(value: number | null, decimals: number, money: boolean): string {
  if (value === null || Number.isNaN(value)) return "";
  if (!money) return new Intl.NumberFormat("pt-AO", { maximumFractionDigits: decimals, useGrouping: false }).format(value);
  const fixed = new Intl.NumberFormat("pt-AO", { minimumFractionDigits: decimals, maximumFractionDigits: decimals, useGrouping: false }).format(value);
  const negative = fixed.startsWith("-");
  return (negative ? "-" : "") + groupMoney(negative ? fixed.slice(1) : fixed);
}

export interface NumberEdit {
  text: string;
  value: number | null;
  caret: number;
}

/** One change of the field's text; null when refused (above `max`). */
export function applyNumberEdit(raw: string, caret: number, decimals: number, money: boolean, max?: number): NumberEdit | null {
  const clean = cleanNumberText(raw, decimals);
  const value = parseNumberText(clean);
  if (max !== undefined && value !== null && value > max) return null;
  if (!money) return { text: clean, value, caret: Math.min(caret, clean.length) };
  const text = groupMoney(clean);
  return { text, value, caret: caretAfterUnits(text, countCaretUnits(raw, caret)) };
}
