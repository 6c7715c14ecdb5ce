// The A4 report of the accounting page: sales, expenses, result and VAT of a period, VAT by rate,
// expenses by category, the 12-month series and who owes the company.
import { formatKz } from "../../domain/format";
import { a4LayoutHtml, type A4Kpi, type A4Layout, type A4Table } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { barCells, barChartHtml, chartKeyLabel, luandaDay, pctText, periodText } from "../../print/reportText";

export interface VatRateRow {
  rate: number;
  base: number;
  iva: number;
  total: number;
}

interface AgeBucket {
  count: number;
  total: number;
}

/** The fields of the accounting summary that the report reads; `to` is the first day after the period. */
export interface AccountingSummary {
  period: { from: string; to: string };
  sales: { base: number; iva: number; documents: number; byRate: VatRateRow[] };
  purchases: { base: number; iva: number; count: number; byRate: VatRateRow[]; byCategory: { category: string; count: number; base: number; total: number }[] };
  result: number;
  vatDue?: number | null;
  series: { month: string; sales: number; expenses: number }[];
  receivables: {
    count: number;
    total: number;
    byAge: { upTo30: AgeBucket; from31to60: AgeBucket; over60: AgeBucket };
    top: { invoiceNumber: string; customerName: string; issuedAt: string; days: number; total: number }[];
  };
}

export interface AccountingPdfOptions {
  periodTitle: string;
  regime?: "geral" | "simplificado" | string | null;
  categoryName: (key: string) => string;
  issuedBy?: string;
}

type Tenant = A4Layout["tenant"];

const REGIME_TEXT: Record<string, string> = { geral: "Regime Geral", simplificado: "Regime Simplificado" };
const right = { align: "right", mono: true } as const;

function dayBefore(day: string): string {
  const d = new Date(day + "T00:00:00Z");
  if (Number.isNaN(d.getTime())) return day;
  return new Date(d.getTime() - 86_400_000).toISOString().slice(0, 10);
}

const rateLabel = (rate: number) => (rate === 0 ? "Isento (0%)" : "IVA " + pctText(rate) + "%");

function rateTable(title: string, rows: readonly VatRateRow[], empty: string): A4Table {
  return {
    title,
    empty,
    columns: [{ label: "Taxa" }, { label: "Base (sem IVA)", ...right }, { label: "IVA", ...right }, { label: "Total", ...right }],
    rows: rows.map((r) => [rateLabel(r.rate), formatKz(r.base), formatKz(r.iva), formatKz(r.total)]),
  };
}

function vatKpi(s: AccountingSummary, regime: string | null | undefined): A4Kpi {
  if (regime === "geral" && typeof s.vatDue === "number") {
    return {
      label: s.vatDue >= 0 ? "IVA a entregar" : "IVA a recuperar",
      value: formatKz(Math.abs(s.vatDue)),
      hint: "Cobrado " + formatKz(s.sales.iva) + " − compras " + formatKz(s.purchases.iva),
    };
  }
  return {
    label: "IVA nas suas facturas",
    value: formatKz(s.sales.iva),
    hint: regime === "simplificado" ? "No Simplificado o IVA das compras não se desconta" : "Escolha o regime para o estimar",
  };
}

export function accountingReportLayout(s: AccountingSummary, tenant: Tenant, opts: AccountingPdfOptions): A4Layout {
  const active = s.series.filter((m) => m.sales !== 0 || m.expenses !== 0);
  const categories = s.purchases.byCategory.map((c, i) => ({ c, i })).sort((a, b) => b.c.total - a.c.total || a.i - b.i).map((x) => x.c);
  const categoryBars = barCells(categories.map((c) => c.total), (v) => formatKz(v));
  const { byAge } = s.receivables;

  const tables: A4Table[] = [
    rateTable("Vendas por taxa de IVA", s.sales.byRate, "Sem vendas no período."),
    rateTable("Despesas e compras por taxa de IVA", s.purchases.byRate, "Sem despesas no período."),
    {
      title: "Despesas por categoria",
      empty: "Sem despesas no período.",
      columns: [{ label: "Categoria" }, { label: "Registos", ...right }, { label: "Sem IVA", ...right }, { label: "Pago (com IVA)", ...right, width: "28%" }],
      rows: categories.map((c, i) => [opts.categoryName(c.category), String(c.count), formatKz(c.base), categoryBars[i]]),
    },
    {
      title: "Quem deve (facturas por receber, hoje)",
      columns: [{ label: "Antiguidade" }, { label: "Facturas", ...right }, { label: "Valor", ...right }],
      rows: [
        ["Até 30 dias", String(byAge.upTo30.count), formatKz(byAge.upTo30.total)],
        ["31 a 60 dias", String(byAge.from31to60.count), formatKz(byAge.from31to60.total)],
        ["Mais de 60 dias", String(byAge.over60.count), formatKz(byAge.over60.total)],
        ["Total", String(s.receivables.count), formatKz(s.receivables.total)],
      ],
    },
  ];
  if (s.receivables.top.length > 0) {
    tables.push({
      title: "Maiores dívidas",
      columns: [{ label: "Factura", mono: true }, { label: "Cliente" }, { label: "Emitida", mono: true }, { label: "Dias", ...right }, { label: "Por receber", ...right }],
      rows: s.receivables.top.map((t) => [t.invoiceNumber, t.customerName, luandaDay(t.issuedAt), String(t.days), formatKz(t.total)]),
    });
  }

  return {
    tenant,
    docLabel: "Relatório",
    title: "Contabilidade",
    meta: [
      "Período: " + opts.periodTitle + " (" + periodText(s.period.from, dayBefore(s.period.to)) + ")",
      REGIME_TEXT[opts.regime ?? ""] ?? "Regime de IVA por escolher",
      ...(opts.issuedBy ? ["Emitido por " + opts.issuedBy] : []),
    ],
    kpis: [
      { label: "Vendas (sem IVA)", value: formatKz(s.sales.base), hint: s.sales.documents + " documentos" },
      { label: "Despesas (sem IVA)", value: formatKz(s.purchases.base), hint: s.purchases.count + " registadas" },
      { label: s.result >= 0 ? "Resultado (lucro)" : "Resultado (prejuízo)", value: formatKz(s.result), hint: "Vendas menos despesas, sem IVA" },
      vatKpi(s, opts.regime),
    ],
    sections:
      active.length > 1
        ? [{ title: "Vendas nos últimos 12 meses (sem IVA)", html: barChartHtml(active.map((m) => ({ label: chartKeyLabel(m.month), value: m.sales }))) }]
        : [],
    tables,
    totals: [
      { label: "Vendas sem IVA", value: formatKz(s.sales.base) },
      { label: "Despesas sem IVA", value: "-" + formatKz(s.purchases.base) },
      { label: "Resultado", value: formatKz(s.result), strong: true },
    ],
    notes:
      "Valores a partir do que a empresa emite e regista no Zuvarento: as vendas são as Facturas-Recibo e as Facturas por converter, cada uma no dia em que foi emitida (hora de Luanda), e as notas de crédito (a descontar); uma Factura convertida conta uma só vez, como a Factura-Recibo que a substituiu, no dia desta; as pró-formas não contam. As despesas são as registadas em Contabilidade → Despesas e as compras recebidas. É um apoio à contabilidade e não substitui a declaração preparada pelo contabilista.",
  };
}

/** Prints the accounting summary of the period as an A4 report. */
export function printAccountingReport(s: AccountingSummary, tenant: Tenant, opts: AccountingPdfOptions): void {
  printLayout(a4LayoutHtml(accountingReportLayout(s, tenant, opts)), printFileName(null, "Contabilidade", opts.periodTitle), "a4", "pdf");
}
