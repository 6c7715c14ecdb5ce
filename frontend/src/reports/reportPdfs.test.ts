// The sales, article, activity and accounting reports as A4 layouts.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ActivityEntry, ProductReport, SalesReport } from "./reportTypes";
import { formatKz, formatQty } from "../domain/format";
import type { A4Layout } from "../print/a4Layout";
import { accountingReportLayout, type AccountingSummary } from "./accounting/accountingReport";
import { activityReportLayout, printActivityReport, type ActivityPdfOptions } from "./activity/activityReport";
import { printProductReport, printSalesReport, productReportLayout, salesReportLayout, type ReportPdfOptions } from "./sales/salesReport";

const printed = vi.hoisted(() => ({ layout: vi.fn() }));
vi.mock("../print/printLayout", () => ({ printLayout: printed.layout }));
beforeEach(() => printed.layout.mockClear());

const tenant = { nif: "5000000000", logoUrl: null, company: { name: "Kianda, Lda" } } as never;
const row = (key: string, total: number, count = 1) => ({ key, label: key, count, base: total / 1.14, total });

function sales(over: Partial<SalesReport> = {}): SalesReport {
  return {
    period: { from: "2026-03-01", to: "2026-03-31" },
    totals: { total: 1140, base: 1000, taxes: 140, sales: 4, average: 285 },
    byHour: Array.from({ length: 24 }, (_, hour) => ({ hour, count: hour === 9 || hour === 23 ? 2 : 0, total: hour === 9 ? 500 : hour === 23 ? 640 : 0 })),
    byDay: [
      { key: "2026-03-01", total: 500 },
      { key: "2026-03-02", total: 640 },
    ],
    byMonth: [{ key: "2026-03", count: 4, base: 1000, total: 1140 }],
    byPayment: [row("Dinheiro", 1140, 4)],
    byStore: [row("s1", 1140, 4)],
    byPerson: [],
    byType: [row("FR", 1000, 3), { ...row("XX", 140), label: "Outro" }],
    byCategory: [{ key: "", label: "Sem categoria", qty: 4, base: 1000, total: 1140 }],
    products: [],
    ...over,
  };
}

const opts = (over: Partial<ReportPdfOptions> = {}): ReportPdfOptions => ({ storeLabel: "Todas as lojas", originLabel: "Todas as vendas", seeCost: false, categories: { c1: "Bebidas" }, ...over });
const table = (l: A4Layout, title: string | RegExp) => l.tables?.find((t) => (typeof title === "string" ? t.title === title : title.test(t.title ?? "")));
const kpiLabels = (l: A4Layout) => l.kpis?.map((k) => k.label);

describe("sales report", () => {
  it.each([
    ["one day", { from: "2026-03-05", to: "2026-03-05" }, "Período: 05/03/2026 (Hoje)", /Relatório de vendas 05-03-2026$/],
    ["a range into another year", { from: "2025-12-20", to: "2026-01-05" }, "Período: 20/12/2025 a 05/01/2026 (Hoje)", /Relatório de vendas 20-12 a 05-01-2026$/],
  ])("%s: meta line and PDF name", (_, period, meta, name) => {
    printSalesReport(sales({ period }), tenant, opts({ periodLabel: "Hoje", issuedBy: "Ana" }));
    const [html, title, format, road] = printed.layout.mock.calls[0];
    expect(title).toMatch(name);
    expect(format).toBe("a4");
    // A download: a file, whatever this computer's print setting.
    expect(road).toBe("pdf");
    expect(html).toContain(meta);
    expect(salesReportLayout(sales({ period }), tenant, opts({ periodLabel: "Hoje", issuedBy: "Ana" })).meta).toEqual([meta, "Todas as lojas · Todas as vendas", "Emitido por Ana"]);
  });

  it("joins only the filters given, and an empty line when none is", () => {
    expect(salesReportLayout(sales(), tenant, opts({ categoryLabel: "Bebidas" })).meta?.[1]).toBe("Todas as lojas · Todas as vendas · Categoria: Bebidas");
    expect(salesReportLayout(sales(), tenant, opts({ storeLabel: "", originLabel: undefined })).meta).toEqual(["Período: 01/03/2026 a 31/03/2026", ""]);
  });

  it.each([
    ["with costs", true, ["Total de vendas", "Custo", "Lucro", "Documentos"], ["Custo", "Lucro"]],
    ["without costs", false, ["Total de vendas", "Documentos", "Hora com mais venda"], ["Total"]],
  ])("%s: boxes and product columns", (_, seeCost, boxes, tail) => {
    const products = [{ key: "p", description: "Água", qty: 2, base: 100, total: 114, cost: 60, margin: 40, marginPct: 40 }];
    const l = salesReportLayout(sales({ products }), tenant, opts({ seeCost }));
    expect(kpiLabels(l)).toEqual(boxes);
    expect(table(l, /^Produtos/)?.columns.slice(5).map((c) => c.label)).toEqual(tail);
  });

  it("names the best hour, the first of equal ones, and a dash when no hour sold", () => {
    const tie = sales().byHour.map((h) => ({ ...h, total: h.hour === 9 || h.hour === 23 ? 640 : 0 }));
    expect(salesReportLayout(sales({ byHour: tie }), tenant, opts()).kpis?.[2]).toEqual({ label: "Hora com mais venda", value: "09h", hint: formatKz(640) });
    const none = sales().byHour.map((h) => ({ ...h, total: 0, count: 0 }));
    expect(salesReportLayout(sales({ byHour: none }), tenant, opts()).kpis?.[2]).toEqual({ label: "Hora com mais venda", value: "—" });
  });

  it("writes the profit's share and falls back to the margin", () => {
    const totals = { ...sales().totals, cost: 600, costCoverage: 66.7, margin: 400, profitPct: null };
    const [, cost, profit] = salesReportLayout(sales({ totals }), tenant, opts({ seeCost: true })).kpis ?? [];
    expect(cost).toEqual({ label: "Custo", value: formatKz(600), hint: "Custo médio · 66,7% dos produtos com custo" });
    expect(profit).toEqual({ label: "Lucro", value: formatKz(400), hint: "Vendas sem IVA − custo" });
  });

  it.each([
    ["31 days is charted by day", { from: "2026-01-01", to: "2026-02-01" }, "Vendas por dia (com IVA)"],
    ["32 days is charted by month", { from: "2026-01-01", to: "2026-02-02" }, "Vendas por mês (com IVA)"],
  ])("%s", (_, period, title) => {
    const byMonth = [
      { key: "2026-01", count: 1, base: 1, total: 10 },
      { key: "2026-02", count: 1, base: 1, total: 20 },
    ];
    expect(salesReportLayout(sales({ period, byMonth }), tenant, opts()).sections?.[0].title).toBe(title);
  });

  it("leaves out a chart of one point and draws at most the last 31", () => {
    expect(salesReportLayout(sales({ byDay: [{ key: "2026-03-01", total: 5 }] }), tenant, opts()).sections).toEqual([]);
    const byDay = Array.from({ length: 40 }, (_, i) => ({ key: `2026-03-${String(i + 1).padStart(2, "0")}`, total: i }));
    const html = salesReportLayout(sales({ byDay }), tenant, opts()).sections?.[0].html ?? "";
    expect(html.match(/class="col"/g)).toHaveLength(31);
    expect(html).toContain("<span>10/03</span>");
    expect(html).not.toContain("<span>09/03</span>");
  });

  it.each([
    [50, "Produtos vendidos (por quantidade)", 50],
    [51, "Produtos mais vendidos (os 50 primeiros, por quantidade)", 50],
  ])("%d products print under %s", (n, title, rows) => {
    const products = Array.from({ length: n }, (_, i) => ({ key: "p" + i, description: "P" + i, qty: i % 5, base: 10, total: 11.4 }));
    const t = table(salesReportLayout(sales({ products }), tenant, opts()), title);
    expect(t?.rows).toHaveLength(rows);
    // largest quantity first, equal ones in the report's order
    expect(t?.rows.slice(0, 3).map((r) => r[1])).toEqual(["P4", "P9", "P14"]);
  });

  it("lays out the row tables with types, hours with sales and categories", () => {
    const l = salesReportLayout(sales(), tenant, opts());
    expect(l.tables?.map((t) => t.title)).toEqual(["Por loja", "Por método de pagamento", "Por tipo de documento", "Por categoria", "Por hora"]);
    expect(table(l, "Por tipo de documento")?.rows.map((r) => r[0])).toEqual(["Factura-Recibo", "Outro"]);
    const hours = table(l, "Por hora");
    expect(hours?.rows.map((r) => r[0])).toEqual(["09h–10h", "23h–24h"]);
    expect(hours?.rows[1][2]).toEqual({ text: formatKz(640), bar: 1 });
  });

  it("notes the cost rule only when it applies", () => {
    expect(salesReportLayout(sales(), tenant, opts()).notes).toBe("Contam as Facturas-Recibo, as Facturas por converter em recibo e as notas de crédito (a descontar). As pró-formas não contam.");
    const notes = salesReportLayout(sales(), tenant, opts({ seeCost: true })).notes ?? "";
    expect(notes.startsWith("Contam as Facturas-Recibo")).toBe(true);
    expect(notes.endsWith("menos o custo médio actual de cada produto.")).toBe(true);
  });
});

function product(over: Partial<ProductReport> = {}): ProductReport {
  return {
    product: { name: "Água 1,5 L", code: "AG15", type: "fisico", unit: "un", categoryId: "c1", price: 100, cost: 60, stock: 12 },
    totals: { qty: 3, documents: 1, total: 342, base: 300, cost: 180, profit: 120, profitPct: 40 },
    period: { from: "2026-03-01", to: "2026-03-31", by: "day" },
    series: [
      { key: "2026-03-01", qty: 1, total: 114 },
      { key: "2026-03-02", qty: 2, total: 228 },
    ],
    byStore: [{ key: "s1", label: "", qty: 3, base: 300, total: 342 }],
    byPerson: [],
    stock: [{ warehouseId: "w", name: "Central", qty: 2, alert: 5, low: true }],
    recent: [{ invoiceType: "FR", invoiceNumber: "FR 2026/7", issuedAt: "2026-03-31T23:30:00Z", person: "Ana", store: "", qty: 3, total: 342 }],
    ...over,
  };
}

describe("article report", () => {
  it("shows the article, its price and its sales", () => {
    const l = productReportLayout(product(), tenant, opts({ seeCost: true, periodLabel: "Este mês" }));
    expect(l.title).toBe("Relatório do artigo");
    expect(l.number).toBe("AG15");
    expect(l.meta).toEqual(["Água 1,5 L", "Período: 01/03/2026 a 31/03/2026 (Este mês)", "Todas as lojas"]);
    expect(l.cards).toEqual([
      { label: "Artigo", lines: [{ text: "Água 1,5 L", strong: true }, "Produto físico · unidade un · categoria Bebidas"] },
      { label: "Preço", lines: [{ text: formatKz(100) + " sem IVA", strong: true, mono: true }, "Custo médio " + formatKz(60)] },
    ]);
    expect(l.kpis?.[0]).toEqual({ label: "Quantidade vendida", value: formatQty(3) + " un", hint: "1 documento" });
    expect(kpiLabels(l)).toEqual(["Quantidade vendida", "Vendas (com IVA)", "Custo", "Lucro"]);
    expect(l.tables?.map((t) => t.title)).toEqual(["Por loja", "Stock por armazém (agora)", "Últimas vendas"]);
    expect(l.tables?.[0].rows[0][0]).toBe("—");
    expect(l.tables?.[1].rows[0]).toEqual(["Central", formatQty(2) + " un", formatQty(5), "Stock baixo"]);
    expect(l.tables?.[2].rows[0]).toEqual(["FR FR 2026/7", "01/04/2026", "Ana", "—", formatQty(3), formatKz(342)]);
  });

  it("without costs shows the stock instead, and a missing profit share says so", () => {
    const l = productReportLayout(product({ product: { ...product().product, stock: null, type: "outro", unit: "" } }), tenant, opts());
    expect(l.kpis?.[2]).toEqual({ label: "Em stock", value: "—" });
    expect(l.cards?.[0].lines[1]).toBe("Produto · categoria Bebidas");
    expect(l.cards?.[1].lines).toHaveLength(1);
    const noCost = productReportLayout(product({ totals: { ...product().totals, cost: null, profit: null, profitPct: null } }), tenant, opts({ seeCost: true }));
    expect(noCost.kpis?.slice(2)).toEqual([
      { label: "Custo", value: "—", hint: "Custo médio × quantidade" },
      { label: "Lucro", value: "—", hint: "Sem custo registado" },
    ]);
  });

  it("is named after the article and the period", () => {
    printProductReport(product(), tenant, opts());
    expect(printed.layout.mock.calls[0][1]).toMatch(/ Relatório Água 1,5 L 01-03 a 31-03-2026$/);
    expect(printed.layout.mock.calls[0][3]).toBe("pdf");
  });
});

const entry = (over: Partial<ActivityEntry>): ActivityEntry => ({ id: "e", at: "2026-03-04T23:30:00Z", kind: "sale", action: "issue", summary: "FR 1", amount: 100, actor: { uid: "u1", name: "Ana", role: "caixa" }, ...over });
const activityOpts = (over: Partial<ActivityPdfOptions> = {}): ActivityPdfOptions => ({
  from: "2026-03-01",
  to: "2026-03-07",
  personLabel: "Todas as pessoas",
  storeLabel: "Todas as lojas",
  kindLabel: "Todos os tipos",
  whereOf: () => "Centro",
  kindName: (k) => ({ sale: "Vendas e documentos", cash: "Caixa" })[k] ?? k,
  truncated: false,
  ...over,
});

describe("activity report", () => {
  it("without entries keeps only the entries table with its empty text", () => {
    const l = activityReportLayout([], tenant, activityOpts());
    expect(l.tables?.map((t) => t.title)).toEqual(["Registos"]);
    expect(l.tables?.[0].empty).toBe("Nada registado neste período.");
    expect(l.kpis?.[1]).toEqual({ label: "Vendas e documentos", value: "0" });
    expect(l.notes).toBeUndefined();
  });

  it("counts by kind and by person, most first, ties in order of appearance", () => {
    const entries = [
      entry({ kind: "cash", amount: null, actor: { uid: "u2", name: "Rui", role: "gerente" } }),
      entry({}),
      entry({ amount: 50 }),
      entry({ kind: "login", amount: null, actor: null, occurredAt: "2026-03-04T20:00:00Z" }),
    ];
    const l = activityReportLayout(entries, tenant, activityOpts({ truncated: true }));
    expect(l.kpis).toEqual([
      { label: "Registos", value: "4", hint: "Os primeiros do período" },
      { label: "Vendas e documentos", value: "2", hint: formatKz(150) },
      { label: "Pessoas", value: "3" },
    ]);
    expect(table(l, "Por tipo")?.rows.map((r) => r[0])).toEqual(["Vendas e documentos", "Caixa", "login"]);
    expect(table(l, "Por pessoa")?.rows.map((r) => r.slice(0, 3))).toEqual([
      ["Ana", "Caixa", formatKz(150)],
      ["Rui", "Gerente", "—"],
      ["—", "", "—"],
    ]);
    expect(table(l, "Registos")?.rows[3].slice(0, 2)).toEqual(["05/03/2026 00:30 (feito 04/03/2026 21:00)", "—"]);
    expect(table(l, "Registos")?.rows[1].slice(1)).toEqual(["Ana · Caixa", "Centro", "Vendas e documentos", "FR 1", formatKz(100)]);
    expect(l.notes).toMatch(/^O período tem mais registos do que cabem neste relatório/);
  });

  it("is named after the period", () => {
    printActivityReport([], tenant, activityOpts());
    expect(printed.layout.mock.calls[0][1]).toMatch(/ Registo de actividade 01-03 a 07-03-2026$/);
    expect(printed.layout.mock.calls[0][3]).toBe("pdf");
  });
});

function summary(over: Partial<AccountingSummary> = {}): AccountingSummary {
  const none = { count: 0, total: 0 };
  return {
    period: { from: "2026-03-01", to: "2026-04-01" },
    sales: { base: 1000, iva: 140, documents: 3, byRate: [{ rate: 14, base: 1000, iva: 140, total: 1140 }, { rate: 0, base: 0, iva: 0, total: 0 }] },
    purchases: { base: 1500, iva: 200, count: 2, byRate: [], byCategory: [{ category: "a", count: 1, base: 100, total: 114 }, { category: "b", count: 1, base: 1400, total: 1596 }] },
    result: -500,
    vatDue: -60,
    series: [{ month: "2026-02", sales: 0, expenses: 0 }, { month: "2026-03", sales: 1000, expenses: 1500 }],
    receivables: { count: 0, total: 0, byAge: { upTo30: none, from31to60: none, over60: none }, top: [] },
    ...over,
  };
}

describe("accounting report", () => {
  const accOpts = { periodTitle: "Março 2026", regime: "geral", categoryName: (k: string) => k.toUpperCase() };

  it("under the general regime with VAT to recover and a loss", () => {
    const l = accountingReportLayout(summary(), tenant, accOpts);
    expect(l.meta).toEqual(["Período: Março 2026 (01/03/2026 a 31/03/2026)", "Regime Geral"]);
    expect(l.kpis?.slice(2)).toEqual([
      { label: "Resultado (prejuízo)", value: formatKz(-500), hint: "Vendas menos despesas, sem IVA" },
      { label: "IVA a recuperar", value: formatKz(60), hint: "Cobrado " + formatKz(140) + " − compras " + formatKz(200) },
    ]);
    expect(l.totals?.[1]).toEqual({ label: "Despesas sem IVA", value: "-" + formatKz(1500) });
    expect(table(l, "Vendas por taxa de IVA")?.rows.map((r) => r[0])).toEqual(["IVA 14%", "Isento (0%)"]);
    expect(table(l, "Despesas por categoria")?.rows.map((r) => r[0])).toEqual(["B", "A"]);
    expect(l.sections).toEqual([]);
    expect(l.tables?.map((t) => t.title)).not.toContain("Maiores dívidas");
  });

  it("its notes state the rule the summary and the accountant's CSV share", () => {
    const notes = accountingReportLayout(summary(), tenant, accOpts).notes ?? "";
    expect(notes).toContain("as vendas são as Facturas-Recibo e as Facturas por converter, cada uma no dia em que foi emitida (hora de Luanda)");
    expect(notes).toContain("uma Factura convertida conta uma só vez, como a Factura-Recibo que a substituiu, no dia desta");
    expect(notes).toContain("as pró-formas não contam");
  });

  it.each([
    ["simplificado", "Regime Simplificado", "No Simplificado o IVA das compras não se desconta"],
    [null, "Regime de IVA por escolher", "Escolha o regime para o estimar"],
  ])("regime %s", (regime, text, hint) => {
    const l = accountingReportLayout(summary(), tenant, { ...accOpts, regime });
    expect(l.meta?.[1]).toBe(text);
    expect(l.kpis?.[3]).toEqual({ label: "IVA nas suas facturas", value: formatKz(140), hint });
  });
});
