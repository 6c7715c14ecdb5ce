// The rules of the reports page: period presets in Luanda time, the cache keys of its reads, the
// column chart's heights, the products list's order and its CSV.
import { chartKeyLabel, isMonthlyRange } from "../../print/reportText";
import type { CsvCell } from "../../shell/format/csv";
import { todayLuanda } from "../expenses/expenses";
import type { ReportProductRow, SalesReport, UnsoldProduct } from "../reportTypes";

export type PresetId = "today" | "yesterday" | "7d" | "month" | "lastmonth" | "year" | "12m" | "custom";

export interface Range {
  from: string;
  to: string;
}

/** A calendar date moved by whole days. */
export function addDays(day: string, days: number): string {
  const d = new Date(day + "T00:00:00Z");
  return new Date(d.getTime() + days * 86_400_000).toISOString().slice(0, 10);
}

const firstOfMonth = (day: string) => day.slice(0, 8) + "01";

export const REPORT_PRESETS: readonly { id: PresetId; label: string; range: (today: string) => Range }[] = [
  { id: "today", label: "Hoje", range: (t) => ({ from: t, to: t }) },
  { id: "yesterday", label: "Ontem", range: (t) => ({ from: addDays(t, -1), to: addDays(t, -1) }) },
  { id: "7d", label: "Últimos 7 dias", range: (t) => ({ from: addDays(t, -6), to: t }) },
  { id: "month", label: "Este mês", range: (t) => ({ from: firstOfMonth(t), to: t }) },
  {
    id: "lastmonth",
    label: "Mês anterior",
    range: (t) => {
      const last = addDays(firstOfMonth(t), -1);
      return { from: firstOfMonth(last), to: last };
    },
  },
  { id: "year", label: "Este ano", range: (t) => ({ from: t.slice(0, 4) + "-01-01", to: t }) },
  { id: "12m", label: "Últimos 12 meses", range: (t) => ({ from: addDays(t, -364), to: t }) },
  { id: "custom", label: "Escolher datas", range: (t) => ({ from: firstOfMonth(t), to: t }) },
];

/** The range of a preset, reckoned when it is chosen. */
export function presetRange(id: PresetId, now: Date = new Date()): Range {
  const preset = REPORT_PRESETS.find((p) => p.id === id) ?? REPORT_PRESETS[0];
  return preset.range(todayLuanda(now));
}

export const presetLabel = (id: PresetId) => REPORT_PRESETS.find((p) => p.id === id)?.label;

export interface ReportFilters extends Range {
  storeId: string;
  origin: "all" | "pos";
  categoryId: string;
}

export const salesKey = (f: ReportFilters) => ["report", f.from, f.to, f.storeId, f.origin, f.categoryId].join(":");
export const unsoldKey = (mode: string, f: ReportFilters) => ["report:unsold", mode, f.from, f.to, f.storeId, f.origin, f.categoryId].join(":");
/** The category is sent with the article report but is not part of its key. */
export const productKey = (id: string, f: ReportFilters) => ["report:product", id, f.from, f.to, f.storeId, f.origin].join(":");

export const CHART_HEIGHT_PX = 130;

/** Each column's height in pixels: at least 2, the highest value (at least 1) reaching 130. */
export function columnHeights(values: readonly number[]): number[] {
  const positive = values.map((v) => Math.max(0, v || 0));
  const highest = Math.max(1, ...positive);
  return positive.map((v) => Math.max(2, Math.round((v / highest) * CHART_HEIGHT_PX)));
}

/** A row table's bar: its |total| against the largest |total| (at least 1), in percent. */
export function rowBarPercent(total: number, totals: readonly number[]): number {
  const largest = Math.max(1, ...totals.map((t) => Math.abs(t || 0)));
  return Math.round((Math.abs(total || 0) / largest) * 100);
}

/** A day key's day of the month, a month key as "mar 26". */
export const seriesLabel = (key: string) => (key.length === 10 ? String(Number(key.slice(8, 10))) : chartKeyLabel(key));

export const isMonthlyReport = (report: Pick<SalesReport, "period">) => isMonthlyRange(report.period.from, report.period.to);

export type ProductMode = "most" | "least";
export type ProductSort = "qty" | "base" | "margin";

const MISSING = -1_000_000_000_000_000;

/** Most sold from the highest, least sold (only those that sold) from the lowest; a missing value counts very low. */
export function sortedProducts(products: readonly ReportProductRow[], mode: ProductMode, sort: ProductSort): ReportProductRow[] {
  const value = (p: ReportProductRow) => {
    const v = p[sort];
    return typeof v === "number" && Number.isFinite(v) ? v : MISSING;
  };
  const list = mode === "least" ? products.filter((p) => p.qty > 0) : [...products];
  return list.sort((a, b) => (mode === "most" ? value(b) - value(a) : value(a) - value(b)));
}

const blankIfAbsent = (n: number | null | undefined): CsvCell => (typeof n === "number" ? n : "");

/** The products CSV: numbers unrounded (the writer gives them a decimal comma), every product of the sorted list. */
export function productsCsv(
  products: readonly ReportProductRow[],
  unsold: readonly UnsoldProduct[] | null,
  categories: ReadonlyMap<string, string>,
  seeCost: boolean,
): CsvCell[][] {
  const cat = (id: string | null | undefined) => (id ? (categories.get(id) ?? "") : "");
  const rows: CsvCell[][] = [["Produto", "Categoria", "Quantidade", "Sem IVA", "Com IVA", ...(seeCost ? ["Custo", "Lucro", "Lucro %"] : [])]];
  for (const p of products) {
    rows.push([p.description, cat(p.categoryId), p.qty, p.base, p.total, ...(seeCost ? [blankIfAbsent(p.cost), blankIfAbsent(p.margin), blankIfAbsent(p.marginPct)] : [])]);
  }
  for (const u of unsold ?? []) rows.push([u.name, cat(u.categoryId), 0, 0, 0, ...(seeCost ? ["", "", ""] : [])]);
  return rows;
}
