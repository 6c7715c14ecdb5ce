import { beforeEach, describe, expect, it, vi } from "vitest";
import type { StockExportRow } from "./stock";
import { formatKz, formatQty } from "../../domain/format";
import { isInAlert, luandaDateTime, printStockReport, stockReportLayout, type StockPdfOptions } from "./stockReport";

const printed = vi.hoisted(() => ({ layout: vi.fn() }));
vi.mock("../../print/printLayout", () => ({ printLayout: printed.layout }));

const tenant = { nif: "5000000000", logoUrl: null, company: { name: "Kianda, Lda" } } as never;
const NOW = new Date("2026-03-06T23:30:00Z");

const ROWS: StockExportRow[] = [
  { productName: "Óleo", code: "", barcode: "560001", unit: "un", qty: 3, alert: 5, cost: 100, value: 300 },
  { productName: "Arroz", code: "AR1", unit: "kg", qty: 0, alert: null, cost: null, value: null },
  { productName: "Massa", qty: 10, alert: 10, cost: 50, value: 500 },
  { productName: "Bolacha", qty: 7, alert: 2 },
];

const opts = (over: Partial<StockPdfOptions> = {}): StockPdfOptions => ({ warehouseName: "Loja Centro", seeCost: false, onlyLow: false, ...over });
const layout = (over: Partial<StockPdfOptions> = {}) => stockReportLayout(ROWS, tenant, opts(over), NOW);

describe("stock report layout", () => {
  it("writes the count time in Luanda time", () => {
    expect(luandaDateTime(NOW)).toBe("07/03/2026 00:30");
    expect(layout({ issuedBy: "Ana" }).meta).toEqual(["Loja Centro", "Contagem do sistema a 07/03/2026 00:30", "Emitido por Ana"]);
    expect(layout().meta).toHaveLength(2);
  });

  it.each([
    ["all rows", false, "Stock do armazém", "Produtos", "Sem produtos físicos neste armazém.", ["Arroz", "Bolacha", "Massa", "Óleo"]],
    ["only rows in alert", true, "Stock em alerta", "Produtos no nível de alerta ou abaixo", "Nenhum produto em alerta neste armazém.", ["Massa", "Óleo"]],
  ])("%s", (_, onlyLow, title, tableTitle, empty, names) => {
    const l = layout({ onlyLow });
    expect(l.title).toBe(title);
    expect(l.docLabel).toBe("Relatório");
    const [t] = l.tables ?? [];
    expect(t).toMatchObject({ title: tableTitle, empty });
    expect(t.rows.map((r) => r[1])).toEqual(names);
    expect(t.rows.map((r) => r[0])).toEqual(names.map((_, i) => String(i + 1)));
    expect(l.kpis?.map((k) => k.value)).toEqual(["4", "2", "1"]);
  });

  it("each row shows code else barcode, quantity with unit, alert and state", () => {
    const [t] = layout().tables ?? [];
    expect(t.columns.map((c) => c.label)).toEqual(["#", "Produto", "Código", "Quantidade", "Alerta", "Estado"]);
    expect(t.rows).toEqual([
      ["1", "Arroz", "AR1", formatQty(0) + " kg", "—", "Sem stock"],
      ["2", "Bolacha", "—", formatQty(7), formatQty(2), "Normal"],
      ["3", "Massa", "—", formatQty(10), formatQty(10), "Em alerta"],
      ["4", "Óleo", "560001", formatQty(3) + " un", formatQty(5), "Em alerta"],
    ]);
    expect(layout().totals).toBeUndefined();
  });

  it("with costs adds the cost columns, the stock value box and the total", () => {
    const l = layout({ seeCost: true });
    const [t] = l.tables ?? [];
    expect(t.columns.slice(6).map((c) => c.label)).toEqual(["Custo", "Valor"]);
    expect(t.rows.map((r) => r.slice(6))).toEqual([
      ["—", "—"],
      ["—", "—"],
      [formatKz(50), formatKz(500)],
      [formatKz(100), formatKz(300)],
    ]);
    expect(l.kpis?.[3]).toEqual({ label: "Valor do stock", value: formatKz(800), hint: "Pelo custo médio" });
    expect(l.totals).toEqual([{ label: "Valor do stock (custo)", value: formatKz(800), strong: true }]);
  });
});

describe("isInAlert", () => {
  it.each([
    ["below zero without an alert level", -2, null, true],
    ["below zero below its alert level", -2, 3, true],
    ["zero without an alert level", 0, null, false],
    ["at its alert level", 3, 3, true],
    ["above its alert level", 4, 3, false],
  ])("%s", (_n, qty, alert, low) => {
    expect(isInAlert({ qty, alert })).toBe(low);
    const rows: StockExportRow[] = [{ productName: "P", qty, alert }];
    const [t] = stockReportLayout(rows, tenant, opts({ onlyLow: true }), NOW).tables ?? [];
    expect(t.rows).toHaveLength(low ? 1 : 0);
  });
});

describe("printStockReport", () => {
  beforeEach(() => printed.layout.mockClear());

  it.each([
    [false, /^\d{4}-\d\d-\d\d \d\dh\d\d Stock Loja Centro$/, "Stock do armazém"],
    [true, /^\d{4}-\d\d-\d\d \d\dh\d\d Stock em alerta Loja Centro$/, "Stock em alerta"],
  ])("onlyLow %s is titled after the report and the warehouse", (onlyLow, title, heading) => {
    printStockReport(ROWS, tenant, opts({ onlyLow }));
    const [html, name] = printed.layout.mock.calls[0];
    expect(name).toMatch(title);
    expect(html).toContain(heading);
  });
});
