// What the A4 reports share: periods and chart keys as text, Luanda times, hour labels, bar cells
// and the column chart drawn as HTML.
import { formatKzCompact } from "../domain/format";
import type { BarCell } from "./a4Layout";
import { escapeHtml } from "./printText";

const LUANDA_OFFSET_MS = 3_600_000;

export const MONTHS_SHORT = ["jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"] as const;

export const ROLE_LABELS: Record<string, string> = {
  dono: "Dono",
  gerente: "Gerente",
  caixa: "Caixa",
  armazem: "Armazém",
  contabilista: "Contabilista",
};

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
const MONTH = /^(\d{4})-(\d{2})$/;

/** YYYY-MM-DD as DD/MM/YYYY; any other text unchanged. */
export function dayText(day: string): string {
  const m = DAY.exec(day);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : day;
}

/** "05/03/2026" for one day, else "01/03/2026 a 31/03/2026". */
export function periodText(from: string, to: string): string {
  return from === to ? dayText(from) : dayText(from) + " a " + dayText(to);
}

const dashed = (day: string) => {
  const m = DAY.exec(day);
  return m ? { short: `${m[3]}-${m[2]}`, full: `${m[3]}-${m[2]}-${m[1]}` } : { short: day, full: day };
};

/** The period in a PDF name: "05-03-2026", or "01-12 a 31-01-2027" (the start without its year). */
export function fileNamePeriod(from: string, to: string): string {
  return from === to ? dashed(from).full : dashed(from).short + " a " + dashed(to).full;
}

/** "mar 26" for a month key, "05/03" for a day key; anything else unchanged. */
export function chartKeyLabel(key: string): string {
  const month = MONTH.exec(key);
  if (month) return `${MONTHS_SHORT[Number(month[2]) - 1] ?? month[2]} ${month[1].slice(2)}`;
  const day = DAY.exec(key);
  return day ? `${day[3]}/${day[2]}` : key;
}

function luandaIso(value: Date | string | number | null | undefined): string | null {
  if (value === null || value === undefined || value === "") return null;
  const d = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(d.getTime())) return null;
  return new Date(d.getTime() + LUANDA_OFFSET_MS).toISOString();
}

/** DD/MM/YYYY HH:MM in Luanda time (UTC+1); "—" without a time. */
export function luandaDateTime(value: Date | string | number | null | undefined): string {
  const iso = luandaIso(value);
  return iso ? `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)} ${iso.slice(11, 16)}` : "—";
}

/** DD/MM/YYYY of the day in Luanda time; "—" without a time. */
export function luandaDay(value: Date | string | number | null | undefined): string {
  const iso = luandaIso(value);
  return iso ? `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}` : "—";
}

export const hourText = (hour: number) => String(hour).padStart(2, "0") + "h";

/** "09h–10h". */
export const hourRange = (hour: number) => hourText(hour) + "–" + hourText(hour + 1);

/** Bar cells of one table: each value (negative as 0) against the table's largest. */
export function barCells(values: readonly number[], text: (value: number, index: number) => string): BarCell[] {
  const max = Math.max(0, ...values.map((v) => v || 0));
  return values.map((v, i) => ({ text: text(v, i), bar: max > 0 ? Math.max(0, v || 0) / max : 0 }));
}

/** The report's column chart: one column per point, the compact value above each positive bar. */
export function barChartHtml(points: readonly { label: string; value: number }[]): string {
  const max = Math.max(0, ...points.map((p) => p.value || 0));
  const cols = points.map((p) => {
    const value = p.value || 0;
    const height = max > 0 ? Math.max(0.5, (Math.max(0, value) / max) * 100) : 0.5;
    const label = value > 0 ? `<div class="val">${escapeHtml(formatKzCompact(value).replace(/\s*Kz$/, ""))}</div>` : "";
    return `<div class="col">${label}<div class="bar" style="height:${height.toFixed(1)}%"></div></div>`;
  });
  const xs = points.map((p) => `<span>${escapeHtml(p.label)}</span>`);
  return `<div class="chart">${cols.join("")}</div><div class="chart-x">${xs.join("")}</div>`;
}

const pctFormat = new Intl.NumberFormat("pt-AO", { maximumFractionDigits: 1 });

/** A percentage's figure without the sign: 66,7. */
export const pctText = (value: number | null | undefined) => pctFormat.format(typeof value === "number" && Number.isFinite(value) ? value : 0);

const dayNumber = (day: string) => {
  const m = DAY.exec(day);
  return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / 86_400_000 : NaN;
};

/** Calendar days from one YYYY-MM-DD to another. */
export function daysBetween(from: string, to: string): number {
  return dayNumber(to) - dayNumber(from);
}

/** A period is drawn by month when its end lies more than 31 days after its start. */
export const isMonthlyRange = (from: string, to: string) => daysBetween(from, to) > 31;
