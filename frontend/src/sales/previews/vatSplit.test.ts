// Documents without a discount (tests/fixtures/vat-split-cases.json, which the service's test runs
// too): the screen's sheet, the receipt's and the A4's VAT summary show the same figures.
import { describe, expect, it } from "vitest";
import cases from "../../../../tests/fixtures/vat-split-cases.json";
import { vatByRate } from "../../domain/vat";
import { paperTotals } from "./paperRules";
import { a4TotalRows } from "../actions/documentOutputs";
import { formatKz } from "../../domain/format";
import type { InvoiceLine } from "../../domain/documents";
import { round2 } from "../../domain/money";

describe.each(cases.noDiscount.map((c) => [c.name, c] as const))("no discount: %s", (_name, c) => {
  const lines = c.lines.map((l, i) => ({ description: "Artigo " + i, ...l })) as InvoiceLine[];

  it("the paper's VAT summary", () => {
    expect(vatByRate(lines, 0)).toEqual(c.vatByRate);
    expect(vatByRate(lines)).toEqual(c.vatByRate);
  });

  it("the screen's sheet shows the same bases and VAT, and its rows add up to the total", () => {
    const { rows, total } = paperTotals(lines, 0);
    expect(rows).toEqual([{ label: "Subtotal", amount: c.subtotal }, ...c.vatByRate.map((v) => ({ label: "IVA " + v.rate + "%", amount: v.iva }))]);
    expect(round2(total)).toBe(c.total);
    expect(round2(rows.reduce((sum, r) => sum + r.amount, 0))).toBe(c.total);
  });

  it("the A4's totals box prints the same lines", () => {
    const rows = a4TotalRows({ items: lines, discount: 0, total: c.total });
    expect(rows.slice(1).map((r) => r.value)).toEqual(c.vatByRate.map((v) => formatKz(v.iva)));
    expect(rows.slice(1).map((r) => r.label)).toEqual(c.vatByRate.map((v) => (v.rate === 0 ? "Isento s/ " : `IVA ${v.rate}% s/ `) + formatKz(v.base)));
  });
});
