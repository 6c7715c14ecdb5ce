// The accounting page's rules: the summary record with missing numbers as 0, the period arithmetic
// on month keys (computer's clock), the period titles, the VAT rate rows and the figures' texts.
import { VAT_RATES } from "../../domain/constants";
import { formatKz, formatKzCompact, monthKey } from "../../domain/format";
import { capitalized, monthInFull } from "../expenses/expenses";

export type PeriodType = "month" | "quarter" | "year";
export type PeriodKind = PeriodType | "pick";
export type VatRegime = "geral" | "simplificado";

export interface RateRow {
  rate: number;
  base: number;
  iva: number;
  total: number;
}

export interface AccountingSummary {
  period: { type: PeriodType; months: string[]; from: string; to: string; label: string };
  regime: VatRegime | null;
  sales: { base: number; iva: number; documents: number; byRate: RateRow[] };
  purchases: { base: number; iva: number; count: number; byRate: RateRow[]; byCategory: { category: string; count: number; base: number; total: number }[] };
  result: number;
  vatDue: number | null;
  series: { month: string; sales: number; expenses: number }[];
  receivables: {
    count: number;
    total: number;
    byAge: Record<"upTo30" | "from31to60" | "over60", { count: number; total: number }>;
    top: { invoiceNumber: string; customerName: string; issuedAt: string; total: number; days: number }[];
  };
}

type Loose = Record<string, unknown> | null | undefined;
const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});
const arr = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const rates = (v: unknown): RateRow[] => arr<Loose>(v).map((r) => ({ rate: n(obj(r).rate), base: n(obj(r).base), iva: n(obj(r).iva), total: n(obj(r).total) }));
const age = (v: unknown) => ({ count: n(obj(v).count), total: n(obj(v).total) });

/** The service's answer with every missing number as 0 and every missing list empty. */
export function summaryOrZero(raw: unknown, type: PeriodType, ref: string): AccountingSummary {
  const s = obj(raw);
  const period = obj(s.period);
  const sales = obj(s.sales);
  const purchases = obj(s.purchases);
  const receivables = obj(s.receivables);
  const byAge = obj(receivables.byAge);
  const regime = s.regime === "geral" || s.regime === "simplificado" ? s.regime : null;
  return {
    period: {
      type: (period.type as PeriodType) ?? type,
      months: arr<string>(period.months).length ? arr<string>(period.months) : [ref],
      from: typeof period.from === "string" ? period.from : "",
      to: typeof period.to === "string" ? period.to : "",
      label: typeof period.label === "string" ? period.label : "",
    },
    regime,
    sales: { base: n(sales.base), iva: n(sales.iva), documents: n(sales.documents), byRate: rates(sales.byRate) },
    purchases: {
      base: n(purchases.base),
      iva: n(purchases.iva),
      count: n(purchases.count),
      byRate: rates(purchases.byRate),
      byCategory: arr<Loose>(purchases.byCategory).map((c) => ({ category: String(obj(c).category ?? ""), count: n(obj(c).count), base: n(obj(c).base), total: n(obj(c).total) })),
    },
    result: n(s.result),
    vatDue: typeof s.vatDue === "number" ? s.vatDue : null,
    series: arr<Loose>(s.series).map((p) => ({ month: String(obj(p).month ?? ""), sales: n(obj(p).sales), expenses: n(obj(p).expenses) })),
    receivables: {
      count: n(receivables.count),
      total: n(receivables.total),
      byAge: { upTo30: age(byAge.upTo30), from31to60: age(byAge.from31to60), over60: age(byAge.over60) },
      top: arr<Loose>(receivables.top).map((t) => ({
        invoiceNumber: String(obj(t).invoiceNumber ?? ""),
        customerName: String(obj(t).customerName ?? ""),
        issuedAt: String(obj(t).issuedAt ?? ""),
        total: n(obj(t).total),
        days: n(obj(t).days),
      })),
    },
  };
}

export const PERIOD_KINDS: readonly { value: PeriodKind; label: string; hint: string; type: PeriodType; step: number }[] = [
  { value: "month", label: "Mês", hint: "com as setas", type: "month", step: 1 },
  { value: "quarter", label: "Trimestre", hint: "3 meses", type: "quarter", step: 3 },
  { value: "year", label: "Ano", hint: "12 meses", type: "year", step: 12 },
  { value: "pick", label: "Escolher mês", hint: "da lista", type: "month", step: 0 },
];

export function kindOf(kind: PeriodKind) {
  return PERIOD_KINDS.find((k) => k.value === kind) ?? PERIOD_KINDS[0];
}

export const VAT_REGIMES: readonly { value: VatRegime; label: string; hint: string }[] = [
  { value: "geral", label: "Regime Geral", hint: "Cobra IVA nas vendas e desconta o IVA das compras. Declara todos os meses." },
  { value: "simplificado", label: "Regime Simplificado", hint: "Para pequenos negócios: o IVA das compras não se desconta." },
];

export function regimeLabel(regime: VatRegime): string {
  return VAT_REGIMES.find((r) => r.value === regime)?.label ?? regime;
}

export function addMonths(key: string, count: number): string {
  const [y, m] = key.split("-").map(Number);
  return monthKey(new Date(y, m - 1 + count, 1));
}

/** The first month of the period of `type` that holds `key`. */
export function periodStart(key: string, type: PeriodType): string {
  const [y, m] = key.split("-").map(Number);
  if (type === "year") return `${key.slice(0, 4)}-01`;
  if (type === "quarter") return monthKey(new Date(y, Math.floor((m - 1) / 3) * 3, 1));
  return key;
}

const STEP: Record<PeriodType, number> = { month: 1, quarter: 3, year: 12 };

/** "Período seguinte" is allowed while the next period starts no later than the current month. */
export function canGoForward(ref: string, type: PeriodType, now: Date = new Date()): boolean {
  return addMonths(periodStart(ref, type), STEP[type]) <= monthKey(now);
}

/** The months of the period that holds `ref`, without those after the current month. */
export function periodMonths(ref: string, type: PeriodType, now: Date = new Date()): string[] {
  const start = periodStart(ref, type);
  const current = monthKey(now);
  return Array.from({ length: STEP[type] }, (_, i) => addMonths(start, i)).filter((m) => m <= current);
}

/** "Março de 2026", "1.º trimestre de 2026", "2026". */
export function periodTitle(ref: string, type: PeriodType): string {
  if (type === "year") return ref.slice(0, 4);
  if (type === "quarter") return `${Math.floor((Number(ref.slice(5, 7)) - 1) / 3) + 1}.º trimestre de ${ref.slice(0, 4)}`;
  return capitalized(monthInFull(ref));
}

/** The title between the arrows, from the service's answer. */
export function summaryTitle(s: AccountingSummary): string {
  if (s.period.type === "month") return capitalized(monthInFull(s.period.months[0]));
  return capitalized(s.period.label);
}

export const RATE_LABELS: Record<number, string> = { 14: "14%", 7: "7%", 5: "5%", 0: "Isento (0%)" };

export interface VatTableRow {
  label: string;
  salesBase: number;
  salesIva: number;
  purchasesBase: number;
  purchasesIva: number;
}

/** One row per listed rate (a missing one as zeros) and the total of the summary itself. */
export function vatTable(s: AccountingSummary): { rows: VatTableRow[]; total: VatTableRow } {
  const rows = VAT_RATES.map((rate) => {
    const sale = s.sales.byRate.find((r) => r.rate === rate);
    const bought = s.purchases.byRate.find((r) => r.rate === rate);
    return { label: RATE_LABELS[rate], salesBase: sale?.base ?? 0, salesIva: sale?.iva ?? 0, purchasesBase: bought?.base ?? 0, purchasesIva: bought?.iva ?? 0 };
  });
  return { rows, total: { label: "Total", salesBase: s.sales.base, salesIva: s.sales.iva, purchasesBase: s.purchases.base, purchasesIva: s.purchases.iva } };
}

export interface Figure {
  label: string;
  value: string;
  compact?: string;
  hint: string;
  tone: "brand" | "orange" | "green" | "red" | "yellow";
}

export function figures(s: AccountingSummary, regime: VatRegime | null): Figure[] {
  const money = (v: number) => ({ value: formatKz(v), compact: formatKzCompact(v) });
  const vat: Figure =
    regime === "geral"
      ? {
          label: (s.vatDue ?? 0) >= 0 ? "IVA a entregar" : "IVA a seu favor",
          ...money(Math.abs(s.vatDue ?? 0)),
          hint: `Cobrou ${formatKzCompact(s.sales.iva)} − pagou ${formatKzCompact(s.purchases.iva)}`,
          tone: "yellow",
        }
      : {
          label: "IVA nas suas facturas",
          ...money(s.sales.iva),
          hint: regime === "simplificado" ? "No Simplificado o IVA das compras não se desconta" : "Escolha o regime acima para estimar",
          tone: "yellow",
        };
  return [
    { label: "Vendas (sem IVA)", ...money(s.sales.base), hint: `${s.sales.documents} documentos`, tone: "brand" },
    { label: "Despesas (sem IVA)", ...money(s.purchases.base), hint: `${s.purchases.count} registadas`, tone: "orange" },
    { label: s.result >= 0 ? "Resultado (lucro)" : "Resultado (prejuízo)", ...money(s.result), hint: "Vendas menos despesas", tone: s.result >= 0 ? "green" : "red" },
    vat,
  ];
}

/** The colour of a receivable's age badge. */
export function ageTone(days: number): "red" | "orange" | "gray" {
  return days > 60 ? "red" : days > 30 ? "orange" : "gray";
}

export function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}
