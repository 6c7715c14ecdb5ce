// The A4 reports of the reports page: the sales of a period, and one article's sales.
import type { ProductReport, ReportRow, SalesReport } from "../reportTypes";
import { DOC_TYPES } from "../../domain/constants";
import { formatKz, formatQty } from "../../domain/format";
import { a4LayoutHtml, type A4Column, type A4Kpi, type A4Layout, type A4Table } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { barCells, barChartHtml, chartKeyLabel, fileNamePeriod, hourRange, hourText, isMonthlyRange, luandaDay, pctText, periodText } from "../../print/reportText";

export interface ReportPdfOptions {
  periodLabel?: string;
  storeLabel: string;
  originLabel?: string;
  categoryLabel?: string;
  seeCost: boolean;
  issuedBy?: string;
  categories: Record<string, string>;
}

type Tenant = A4Layout["tenant"];

const MAX_CHART_POINTS = 31;
const MAX_PRODUCTS = 50;
const COUNTED_NOTE = "Contam as Facturas-Recibo, as Facturas por converter em recibo e as notas de crédito (a descontar).";

const right = (label: string, width?: string): A4Column => ({ label, align: "right", mono: true, ...(width ? { width } : {}) });
const known = (n: number | null | undefined): n is number => typeof n === "number" && Number.isFinite(n);
const kzOrDash = (n: number | null | undefined) => (known(n) ? formatKz(n) : "—");
const docTypeOf = (key: string) => (DOC_TYPES as Record<string, { label: string; short: string } | undefined>)[key];

function periodLine(period: { from: string; to: string }, label?: string): string {
  return "Período: " + periodText(period.from, period.to) + (label ? " (" + label + ")" : "");
}

const issuedLine = (issuedBy?: string) => (issuedBy ? ["Emitido por " + issuedBy] : []);

/** The hour of the largest total, the first of equal ones; none when no hour sold. */
export function bestHour(byHour: SalesReport["byHour"]): SalesReport["byHour"][number] | null {
  let best: SalesReport["byHour"][number] | null = null;
  for (const h of byHour) if (!best || h.total > best.total) best = h;
  return best && best.total > 0 ? best : null;
}

function chartSection(title: string, points: readonly { key: string; total: number }[]) {
  const shown = points.slice(-MAX_CHART_POINTS);
  if (shown.length <= 1) return [];
  return [{ title, html: barChartHtml(shown.map((p) => ({ label: chartKeyLabel(p.key), value: p.total }))) }];
}

function rowTable(title: string, first: string, rows: readonly ReportRow[], label: (r: ReportRow) => string = (r) => r.label || "—"): A4Table {
  const bars = barCells(rows.map((r) => r.total), (v) => formatKz(v));
  return {
    title,
    columns: [{ label: first }, right("Vendas", "16%"), right("Sem IVA", "20%"), right("Total", "24%")],
    rows: rows.map((r, i) => [label(r), String(r.count), formatKz(r.base), bars[i]]),
  };
}

function productsTable(report: SalesReport, opts: ReportPdfOptions): A4Table {
  const sorted = report.products.map((p, i) => ({ p, i })).sort((a, b) => b.p.qty - a.p.qty || a.i - b.i).map((x) => x.p);
  const shown = sorted.slice(0, MAX_PRODUCTS);
  const bars = barCells(shown.map((p) => p.total), (v) => formatKz(v));
  const columns: A4Column[] = [
    { label: "#", mono: true, width: "5%" },
    { label: "Produto" },
    { label: "Categoria" },
    right("Qtd."),
    right("Sem IVA"),
    ...(opts.seeCost ? [right("Custo"), right("Lucro")] : [right("Total")]),
  ];
  return {
    title: sorted.length > MAX_PRODUCTS ? "Produtos mais vendidos (os 50 primeiros, por quantidade)" : "Produtos vendidos (por quantidade)",
    columns,
    rows: shown.map((p, i) => [
      String(i + 1),
      p.description,
      (p.categoryId && opts.categories[p.categoryId]) || "—",
      formatQty(p.qty),
      formatKz(p.base),
      ...(opts.seeCost
        ? [kzOrDash(p.cost), known(p.margin) ? formatKz(p.margin) + (known(p.marginPct) ? " (" + pctText(p.marginPct) + "%)" : "") : "—"]
        : [bars[i]]),
    ]),
  };
}

export function salesReportLayout(report: SalesReport, tenant: Tenant, opts: ReportPdfOptions): A4Layout {
  const { period, totals } = report;
  const monthly = isMonthlyRange(period.from, period.to);
  const filters = [opts.storeLabel, opts.originLabel, opts.categoryLabel ? "Categoria: " + opts.categoryLabel : undefined].filter(Boolean).join(" · ");

  const kpis: A4Kpi[] = [{ label: "Total de vendas", value: formatKz(totals.total), hint: "Sem IVA " + formatKz(totals.base) + " · IVA " + formatKz(totals.taxes) }];
  if (opts.seeCost) {
    kpis.push(
      { label: "Custo", value: formatKz(totals.cost ?? 0), hint: "Custo médio · " + pctText(totals.costCoverage ?? 0) + "% dos produtos com custo" },
      {
        label: "Lucro",
        value: formatKz(totals.profit ?? totals.margin ?? 0),
        hint: known(totals.profitPct) ? pctText(totals.profitPct) + "% das vendas sem IVA" : "Vendas sem IVA − custo",
      },
    );
  }
  kpis.push({ label: "Documentos", value: String(totals.sales), hint: "Ticket médio " + formatKz(totals.average) });
  if (!opts.seeCost) {
    const best = bestHour(report.byHour);
    kpis.push(best ? { label: "Hora com mais venda", value: hourText(best.hour), hint: formatKz(best.total) } : { label: "Hora com mais venda", value: "—" });
  }

  const byType = report.byType ?? [];
  const hours = report.byHour.filter((h) => h.count >= 1);
  const hourBars = barCells(hours.map((h) => h.total), (v) => formatKz(v));
  const paymentBars = barCells(report.byPayment.map((r) => r.total), (v) => formatKz(v));
  const categoryBars = barCells(report.byCategory.map((c) => c.total), (v) => formatKz(v));
  const tables: A4Table[] = [
    rowTable("Por loja", "Loja", report.byStore),
    rowTable("Por pessoa", "Quem vendeu", report.byPerson),
    {
      title: "Por método de pagamento",
      columns: [{ label: "Método" }, right("Pagamentos", "16%"), right("Total", "34%")],
      rows: report.byPayment.map((r, i) => [r.label || "—", String(r.count), paymentBars[i]]),
    },
    rowTable("Por tipo de documento", "Tipo", byType, (r) => docTypeOf(r.key)?.label ?? (r.label || "—")),
    productsTable(report, opts),
    {
      title: "Por categoria",
      columns: [{ label: "Categoria" }, right("Qtd."), right("Sem IVA"), ...(opts.seeCost ? [right("Lucro")] : []), right("Total", "24%")],
      rows: report.byCategory.map((c, i) => [c.label || "Sem categoria", formatQty(c.qty), formatKz(c.base), ...(opts.seeCost ? [kzOrDash(c.margin)] : []), categoryBars[i]]),
    },
    {
      title: "Por hora",
      columns: [{ label: "Hora", mono: true }, right("Vendas"), right("Total", "40%")],
      rows: hours.map((h, i) => [hourRange(h.hour), String(h.count), hourBars[i]]),
    },
  ].filter((t) => t.rows.length > 0);

  const notes = [
    COUNTED_NOTE + " As pró-formas não contam.",
    opts.seeCost ? "O lucro é a venda sem IVA, já com o desconto geral do documento repartido pelas linhas, menos o custo médio actual de cada produto." : "",
  ].filter(Boolean);

  return {
    tenant,
    docLabel: "Relatório",
    title: "Relatório de vendas",
    meta: [periodLine(period, opts.periodLabel), filters, ...issuedLine(opts.issuedBy)],
    kpis,
    sections: chartSection(monthly ? "Vendas por mês (com IVA)" : "Vendas por dia (com IVA)", monthly ? report.byMonth : report.byDay),
    tables,
    notes: notes.join(" "),
  };
}

/** Prints the sales report of the period as an A4 sheet. */
export function printSalesReport(report: SalesReport, tenant: Tenant, opts: ReportPdfOptions): void {
  printLayout(a4LayoutHtml(salesReportLayout(report, tenant, opts)), printFileName(null, "Relatório de vendas", fileNamePeriod(report.period.from, report.period.to)), "a4", "pdf");
}

const PRODUCT_TYPE_LABELS: Record<string, string> = { fisico: "Produto físico", servico: "Serviço", digital: "Produto digital" };

export function productReportLayout(report: ProductReport, tenant: Tenant, opts: ReportPdfOptions): A4Layout {
  const { product, totals, period } = report;
  const unit = product.unit ? " " + product.unit : "";
  const category = product.categoryId ? opts.categories[product.categoryId] : undefined;
  const articleLine = [PRODUCT_TYPE_LABELS[product.type ?? ""] ?? "Produto", product.unit ? "unidade " + product.unit : "", category ? "categoria " + category : ""]
    .filter(Boolean)
    .join(" · ");

  const kpis: A4Kpi[] = [
    { label: "Quantidade vendida", value: formatQty(totals.qty) + unit, hint: totals.documents + (totals.documents === 1 ? " documento" : " documentos") },
    { label: "Vendas (com IVA)", value: formatKz(totals.total), hint: "Sem IVA " + formatKz(totals.base) },
  ];
  if (opts.seeCost) {
    kpis.push(
      { label: "Custo", value: kzOrDash(totals.cost), hint: "Custo médio × quantidade" },
      { label: "Lucro", value: kzOrDash(totals.profit), hint: known(totals.profitPct) ? pctText(totals.profitPct) + "% das vendas sem IVA" : "Sem custo registado" },
    );
  } else {
    kpis.push({ label: "Em stock", value: known(product.stock) ? formatQty(product.stock) + unit : "—" });
  }

  const part = (title: string, first: string, rows: ProductReport["byStore"]): A4Table => {
    const bars = barCells(rows.map((r) => r.total), (v) => formatKz(v));
    return {
      title,
      columns: [{ label: first }, right("Qtd."), right("Sem IVA"), right("Total", "28%")],
      rows: rows.map((r, i) => [r.label || "—", formatQty(r.qty), formatKz(r.base), bars[i]]),
    };
  };
  const tables: A4Table[] = [
    part("Por loja", "Loja", report.byStore),
    part("Por pessoa", "Quem vendeu", report.byPerson),
    {
      title: "Stock por armazém (agora)",
      columns: [{ label: "Armazém" }, right("Quantidade"), right("Alerta"), { label: "Estado", align: "right" as const }],
      rows: report.stock.map((s) => [s.name, formatQty(s.qty) + unit, known(s.alert) ? formatQty(s.alert) : "—", s.low ? "Stock baixo" : "Normal"]),
    },
    {
      title: "Últimas vendas",
      columns: [{ label: "Documento", mono: true }, { label: "Data", mono: true }, { label: "Quem" }, { label: "Loja" }, right("Qtd."), right("Total")],
      rows: report.recent.map((r) => [
        [docTypeOf(r.invoiceType ?? "")?.short ?? r.invoiceType, r.invoiceNumber].filter(Boolean).join(" "),
        luandaDay(r.issuedAt),
        r.person || "—",
        r.store || "—",
        formatQty(r.qty),
        formatKz(r.total),
      ]),
    },
  ].filter((t) => t.rows.length > 0);

  return {
    tenant,
    docLabel: "Relatório",
    title: "Relatório do artigo",
    ...(product.code ? { number: product.code } : {}),
    meta: [product.name, periodLine(period, opts.periodLabel), opts.storeLabel, ...issuedLine(opts.issuedBy)],
    cards: [
      { label: "Artigo", lines: [{ text: product.name, strong: true }, articleLine] },
      {
        label: "Preço",
        lines: [
          { text: known(product.price) ? formatKz(product.price) + " sem IVA" : "—", strong: true, mono: true },
          ...(opts.seeCost && known(product.cost) ? ["Custo médio " + formatKz(product.cost)] : []),
        ],
      },
    ],
    kpis,
    sections: chartSection(period.by === "month" ? "Vendas por mês (com IVA)" : "Vendas por dia (com IVA)", report.series),
    tables,
    notes: "Contam as Facturas-Recibo, as Facturas por converter em recibo e as notas de crédito (a descontar); a receita já leva o desconto geral de cada documento repartido pelas linhas.",
  };
}

/** Prints one article's report of the period as an A4 sheet. */
export function printProductReport(report: ProductReport, tenant: Tenant, opts: ReportPdfOptions): void {
  const name = printFileName(null, "Relatório", report.product.name, fileNamePeriod(report.period.from, report.period.to));
  printLayout(a4LayoutHtml(productReportLayout(report, tenant, opts)), name, "a4", "pdf");
}
