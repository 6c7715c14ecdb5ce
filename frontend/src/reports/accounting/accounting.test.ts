import { describe, expect, it } from "vitest";
import { addMonths, ageTone, canGoForward, figures, periodMonths, periodStart, periodTitle, summaryOrZero, summaryTitle, vatTable, type PeriodType } from "./accounting";

const MARCH_2026 = new Date(2026, 2, 15, 12);

describe("period arithmetic", () => {
  it.each([
    ["2026-03", -1, "2026-02"],
    ["2026-01", -1, "2025-12"],
    ["2026-03", -3, "2025-12"],
    ["2025-11", 3, "2026-02"],
    ["2026-03", -12, "2025-03"],
    ["2026-12", 1, "2027-01"],
  ])("%s %s months is %s", (key, n, out) => expect(addMonths(key, n)).toBe(out));

  it.each([
    ["2026-03", "month", "2026-03"],
    ["2026-03", "quarter", "2026-01"],
    ["2026-06", "quarter", "2026-04"],
    ["2025-12", "quarter", "2025-10"],
    ["2026-08", "year", "2026-01"],
  ] as const)("the %s %s starts in %s", (key, type, start) => expect(periodStart(key, type)).toBe(start));

  it.each([
    ["month, current month", "2026-03", "month", false],
    ["month, last month", "2026-02", "month", true],
    ["quarter holding the current month", "2026-03", "quarter", false],
    ["quarter, its first month", "2026-01", "quarter", false],
    ["the quarter before", "2025-12", "quarter", true],
    ["year, current year", "2026-01", "year", false],
    ["year, last year's December", "2025-12", "year", true],
  ] as const)("forward arrow in March 2026: %s", (_n, ref, type, allowed) => {
    expect(canGoForward(ref, type as PeriodType, MARCH_2026)).toBe(allowed);
  });

  it("going back a quarter from March 2026 lands in December 2025, titled as the fourth quarter", () => {
    const back = addMonths("2026-03", -3);
    expect(back).toBe("2025-12");
    expect(periodTitle(back, "quarter")).toBe("4.º trimestre de 2025");
    expect(canGoForward(back, "quarter", MARCH_2026)).toBe(true);
  });

  it.each([
    ["a past month", "2026-02", "month", ["2026-02"]],
    ["a running quarter stops at the current month", "2026-02", "quarter", ["2026-01", "2026-02", "2026-03"]],
    ["the second quarter has not begun", "2026-03", "year", ["2026-01", "2026-02", "2026-03"]],
    ["a past quarter", "2025-11", "quarter", ["2025-10", "2025-11", "2025-12"]],
  ] as const)("months of %s", (_n, ref, type, months) => {
    expect(periodMonths(ref, type as PeriodType, MARCH_2026)).toEqual(months);
  });

  it.each([
    ["2026-03", "month", "Março de 2026"],
    ["2026-05", "quarter", "2.º trimestre de 2026"],
    ["2026-05", "year", "2026"],
  ] as const)("title of %s as a %s", (ref, type, title) => expect(periodTitle(ref, type)).toBe(title));

  it("the title between the arrows comes from the answer", () => {
    expect(summaryTitle(summaryOrZero({ period: { type: "month", months: ["2026-01"], label: "2026-01" } }, "month", "2026-01"))).toBe("Janeiro de 2026");
    expect(summaryTitle(summaryOrZero({ period: { type: "quarter", months: ["2026-01"], label: "1.º trimestre de 2026" } }, "quarter", "2026-01"))).toBe("1.º trimestre de 2026");
  });
});

describe("VAT by rate", () => {
  it("one row per listed rate, zeros where none, an off-list rate only in the totals", () => {
    const s = summaryOrZero(
      {
        sales: { base: 1200, iva: 147, documents: 3, byRate: [{ rate: 14, base: 1000, iva: 140, total: 1140 }, { rate: 7, base: 100, iva: 7, total: 107 }, { rate: 2, base: 100, iva: 0, total: 100 }] },
        purchases: { base: 500, iva: 70, count: 1, byRate: [{ rate: 14, base: 500, iva: 70, total: 570 }] },
      },
      "month",
      "2026-03",
    );
    const { rows, total } = vatTable(s);
    expect(rows.map((r) => [r.label, r.salesBase, r.salesIva, r.purchasesBase, r.purchasesIva])).toEqual([
      ["14%", 1000, 140, 500, 70],
      ["7%", 100, 7, 0, 0],
      ["5%", 0, 0, 0, 0],
      ["Isento (0%)", 0, 0, 0, 0],
    ]);
    expect(total).toEqual({ label: "Total", salesBase: 1200, salesIva: 147, purchasesBase: 500, purchasesIva: 70 });
  });
});

describe("figures", () => {
  const base = { sales: { base: 1000, iva: 140, documents: 2 }, purchases: { base: 3000, iva: 420, count: 4 }, result: -2000, vatDue: -280 };
  it("a loss and VAT in the company's favour under the general regime", () => {
    const [sales, spent, result, vat] = figures(summaryOrZero(base, "month", "2026-03"), "geral");
    expect(sales).toMatchObject({ label: "Vendas (sem IVA)", hint: "2 documentos", tone: "brand" });
    expect(spent).toMatchObject({ label: "Despesas (sem IVA)", hint: "4 registadas", tone: "orange" });
    expect(result.label).toBe("Resultado (prejuízo)");
    expect(result.tone).toBe("red");
    expect(result.value.startsWith("-")).toBe(true);
    expect(vat.label).toBe("IVA a seu favor");
    expect(vat.value.startsWith("-")).toBe(false);
    expect(vat.value).toContain("280,00");
  });

  it.each([
    ["simplified", "simplificado", "No Simplificado o IVA das compras não se desconta"],
    ["no regime yet", null, "Escolha o regime acima para estimar"],
  ] as const)("%s shows the VAT charged", (_n, regime, hint) => {
    const vat = figures(summaryOrZero(base, "month", "2026-03"), regime)[3];
    expect(vat).toMatchObject({ label: "IVA nas suas facturas", hint });
    expect(vat.value).toContain("140,00");
  });

  it("a summary with nothing in it counts every figure as 0", () => {
    const [sales, , result, vat] = figures(summaryOrZero({}, "month", "2026-03"), "geral");
    expect(sales.hint).toBe("0 documentos");
    expect(result.label).toBe("Resultado (lucro)");
    expect(vat.label).toBe("IVA a entregar");
  });

  it.each([
    [30, "gray"],
    [31, "orange"],
    [60, "orange"],
    [61, "red"],
  ] as const)("a receivable %s days old is %s", (days, tone) => expect(ageTone(days)).toBe(tone));
});
