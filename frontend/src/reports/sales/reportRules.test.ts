import { describe, expect, it } from "vitest";
import type { ReportProductRow } from "../reportTypes";
import { columnHeights, presetRange, productKey, productsCsv, rowBarPercent, salesKey, sortedProducts, unsoldKey, type PresetId } from "./reportRules";

describe("period presets in Luanda time", () => {
  it.each<[string, string, PresetId, string, string]>([
    ["at 23:30 UTC on the last day of a month, today is already the 1st", "2026-03-31T23:30:00Z", "today", "2026-04-01", "2026-04-01"],
    ["just before midnight in Luanda it is still the 31st", "2026-03-31T22:59:00Z", "today", "2026-03-31", "2026-03-31"],
    ["on 1 January, yesterday is 31 December", "2026-01-01T08:00:00Z", "yesterday", "2025-12-31", "2025-12-31"],
    ["on 1 March, last month is February", "2026-03-01T08:00:00Z", "lastmonth", "2026-02-01", "2026-02-28"],
    ["on 1 March of a leap year, last month has 29 days", "2024-03-01T08:00:00Z", "lastmonth", "2024-02-01", "2024-02-29"],
    ["last month from late evening UTC of 28 February", "2026-02-28T23:30:00Z", "lastmonth", "2026-02-01", "2026-02-28"],
    ["seven days include today", "2026-03-05T12:00:00Z", "7d", "2026-02-27", "2026-03-05"],
    ["this month", "2026-03-05T12:00:00Z", "month", "2026-03-01", "2026-03-05"],
    ["this year", "2026-03-05T12:00:00Z", "year", "2026-01-01", "2026-03-05"],
    ["twelve months are 365 days", "2026-03-05T12:00:00Z", "12m", "2025-03-06", "2026-03-05"],
    ["custom starts as this month", "2026-03-05T12:00:00Z", "custom", "2026-03-01", "2026-03-05"],
  ])("%s", (_, now, id, from, to) => expect(presetRange(id, new Date(now))).toEqual({ from, to }));
});

describe("cache keys", () => {
  const f = { from: "2026-03-01", to: "2026-03-31", storeId: "", origin: "pos" as const, categoryId: "c1" };
  it("write an absent value as empty, and leave the category out of the article's", () => {
    expect(salesKey(f)).toBe("report:2026-03-01:2026-03-31::pos:c1");
    expect(unsoldKey("least", f)).toBe("report:unsold:least:2026-03-01:2026-03-31::pos:c1");
    expect(productKey("p1", f)).toBe("report:product:p1:2026-03-01:2026-03-31::pos");
  });
});

describe("chart and table bars", () => {
  it.each([
    ["highest reaches 130, small ones keep 2 px", [100, 50, 0.1], [130, 65, 2]],
    ["negatives count as 0", [-40, 20], [2, 130]],
    ["the highest counts as at least 1", [0.5, 0], [65, 2]],
  ])("%s", (_, values, heights) => expect(columnHeights(values)).toEqual(heights));

  it("measures |total| against the largest", () => {
    expect([100, -50, 0].map((t) => rowBarPercent(t, [100, -50, 0]))).toEqual([100, 50, 0]);
    expect(rowBarPercent(0.5, [0.5])).toBe(50);
  });
});

const p = (key: string, qty: number, margin?: number | null, productId: string | undefined = key): ReportProductRow => ({ key, productId, description: key, qty, base: qty * 10, total: qty * 11.4, margin });

describe("products list", () => {
  const products = [p("a", 5, 10), p("b", 1, null), p("c", 3, 30), p("d", 0, 5), p("e", -1, 1)];

  it.each([
    ["most sold by quantity", "most", "qty", ["a", "c", "b", "d", "e"]],
    ["least sold leaves out what did not sell", "least", "qty", ["b", "c", "a"]],
    ["profit without a margin goes last among the most sold", "most", "margin", ["c", "a", "d", "e", "b"]],
    ["and first among the least sold", "least", "margin", ["b", "a", "c"]],
  ] as const)("%s", (_, mode, sort, keys) => expect(sortedProducts(products, mode, sort).map((x) => x.key)).toEqual(keys));

  it("writes plain numbers, five columns without cost and the unsold rows in the least-sold mode", () => {
    const cats = new Map([["c1", "Bebidas"]]);
    const rows = productsCsv([{ ...p("Água", 2.5, 4.25), categoryId: "c1", base: 1234.5, total: 1407.33, cost: null, marginPct: 12.5 }], null, cats, false);
    expect(rows).toEqual([
      ["Produto", "Categoria", "Quantidade", "Sem IVA", "Com IVA"],
      ["Água", "Bebidas", 2.5, 1234.5, 1407.33],
    ]);
    const withCost = productsCsv([{ ...p("Água", 2, 4.25), cost: null, marginPct: 12.5 }], [{ productId: "x", name: "Sal", type: "fisico", stock: 3 }], cats, true);
    expect(withCost[0].slice(5)).toEqual(["Custo", "Lucro", "Lucro %"]);
    expect(withCost[1].slice(5)).toEqual(["", 4.25, 12.5]);
    expect(withCost[2]).toEqual(["Sal", "", 0, 0, 0, "", "", ""]);
  });
});
