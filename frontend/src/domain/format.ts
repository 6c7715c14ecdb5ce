// Money, quantities and dates as every screen shows them: CLDR pt-AO (decimal comma, the locale's
// grouping), day-first dates in the computer's time zone.
import { roundHalfUp } from "./rounding";

const money = new Intl.NumberFormat("pt-AO", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const compact = new Intl.NumberFormat("pt-AO", { notation: "compact", maximumFractionDigits: 1 });
const quantity = new Intl.NumberFormat("pt-AO", { maximumFractionDigits: 3 });
const monthShort = new Intl.DateTimeFormat("pt-AO", { month: "short" });

type Amount = number | null | undefined;

function finiteOrZero(amount: Amount): number {
  return typeof amount === "number" && Number.isFinite(amount) ? amount : 0;
}

/** Rounded on the decimal value first, so the text agrees with the totals; -0 shows as 0. */
export function formatKz(amount: Amount): string {
  return money.format(roundHalfUp(finiteOrZero(amount), 2)) + " Kz";
}

export function formatKzCompact(amount: Amount): string {
  return compact.format(finiteOrZero(amount) || 0) + " Kz";
}

export function formatQty(qty: Amount): string {
  if (qty === null || qty === undefined) return "—";
  return quantity.format(qty || 0);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

function toDate(value: unknown): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const d = value instanceof Date ? value : new Date(value as string | number);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatDate(value: string | number | Date | null | undefined, withTime = false): string {
  const d = toDate(value);
  if (!d) return "—";
  const date = `${pad2(d.getDate())}/${pad2(d.getMonth() + 1)}/${d.getFullYear()}`;
  return withTime ? `${date}, ${pad2(d.getHours())}:${pad2(d.getMinutes())}` : date;
}

export function monthKey(date: Date | string | number): string {
  const d = date instanceof Date ? date : new Date(date);
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad2(d.getMonth() + 1)}`;
}

export function monthLabel(key: string): string {
  const [y, m] = key.split("-").map(Number);
  return monthShort.format(new Date(y, m - 1, 1)).replace(".", "");
}

export function initials(name: string | null | undefined): string {
  return (name ?? "")
    .split(/\s+/)
    .filter((w) => w !== "")
    .slice(0, 2)
    .map((w) => (Array.from(w)[0] ?? "").toUpperCase())
    .join("");
}
