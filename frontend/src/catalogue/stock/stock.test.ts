import { describe, expect, it, vi } from "vitest";
import { adjustBody, adjustProblem, levelBadge, moveDetail, moveKindLabel, stockCsvRows, type StockMove } from "./stock";
import { StoreStockLoader, type StoreStockSource } from "./storeStock";

describe("stock rules", () => {
  it.each([
    ["no quantity", null, "partido", "Indique a quantidade."],
    ["one character", 3, "x", "Indique o motivo (ex.: partido, oferta, contagem)."],
    ["two spaces and one letter", 3, "  x", "Indique o motivo (ex.: partido, oferta, contagem)."],
    ["quantity 0 with a reason", 0, "ok", null],
  ])("adjust: %s", (_n, qty, reason, expected) => expect(adjustProblem(qty, reason)).toBe(expected));

  it("adjusts relative to the quantity shown when the dialog opened", () => {
    expect(adjustBody({ warehouseId: "w1", productId: "p1", qty: 8 }, 5, " partido ")).toEqual({ warehouseId: "w1", productId: "p1", qty: 5, reason: "partido", expectedQty: 8 });
  });

  it.each([
    [{ qty: -2, low: true }, "Negativo"],
    [{ qty: 2, low: true }, "Alerta"],
    [{ qty: 3, low: false }, null],
  ])("level %j shows %s", (level, badge) => expect(levelBadge(level)).toBe(badge));

  it("exports 8 columns with costs and 6 without; an empty alert is an empty cell", () => {
    const rows = [{ productName: "Arroz", code: "00123", barcode: "0012345678905", unit: "kg", qty: 2.5, alert: null, cost: 10, value: 25 }];
    const withCost = stockCsvRows(rows, true);
    const without = stockCsvRows(rows, false);
    expect(withCost[0]).toHaveLength(8);
    expect(without[0]).toEqual(["Produto", "Código", "Código de barras", "Unidade", "Quantidade", "Alerta"]);
    expect(without[1]).toEqual(["Arroz", { text: "00123" }, { text: "0012345678905" }, "kg", 2.5, ""]);
    expect(stockCsvRows([{ ...rows[0], code: undefined, barcode: "" }], false)[1].slice(1, 3)).toEqual(["", ""]);
    expect(withCost[1].slice(6)).toEqual([10, 25]);
  });

  const move: StockMove = { id: "m", at: "", productName: "", kind: "sale", ref: { number: "FR 1" }, reason: "", qty: -1, balance: 1, warehouseId: "w2" };
  it.each([
    ["a warehouse chosen", "w1", "FR 1"],
    ["no warehouse: its name", "", "FR 1 · Depósito"],
  ])("move detail with %s", (_n, chosen, text) => expect(moveDetail(move, chosen, new Map([["w2", "Depósito"]]))).toBe(text));

  it("shows an unknown kind as it comes", () => {
    expect(moveKindLabel("transfer_in")).toBe("Entrada por transferência");
    expect(moveKindLabel("odd")).toBe("odd");
  });
});

describe("store stock", () => {
  function source(over: Partial<StoreStockSource> = {}) {
    return {
      warehouses: vi.fn(async () => ({ current: "loja1", settings: { allowNegative: false } })),
      productLevels: vi.fn(async (id: string) => ({ levels: [{ warehouseId: "loja1", qty: id === "p1" ? 5 : 9 }, { warehouseId: "x", qty: 100 }] })),
      online: () => true,
      ...over,
    };
  }

  it("reads each product once, from the store's warehouse, 0 when it has none there", async () => {
    const src = source({ productLevels: vi.fn(async (id: string) => ({ levels: id === "p1" ? [{ warehouseId: "loja1", qty: 5 }] : [] })) });
    let last = new Map<string, number>();
    const loader = new StoreStockLoader(src, (s) => (last = new Map(s.avail)));
    await loader.start();
    expect(loader.limit).toBe(true);
    await Promise.all([loader.ensure(["p1", "p2"]), loader.ensure(["p1"])]);
    expect(src.productLevels).toHaveBeenCalledTimes(2);
    expect([...last]).toEqual([
      ["p1", 5],
      ["p2", 0],
    ]);
    loader.forget();
    await loader.ensure(["p1"]);
    expect(src.productLevels).toHaveBeenCalledTimes(3);
  });

  it("with selling without stock on, never reads quantities", async () => {
    const src = source({ warehouses: vi.fn(async () => ({ current: "loja1", settings: { allowNegative: true } })) });
    const loader = new StoreStockLoader(src, () => {});
    await loader.start();
    await loader.ensure(["p1"]);
    expect(loader.limit).toBe(false);
    expect(src.productLevels).not.toHaveBeenCalled();
  });

  it("a settings read that fails leaves the products unlimited", async () => {
    const loader = new StoreStockLoader(source({ warehouses: vi.fn(async () => Promise.reject(new Error("x"))) }), () => {});
    await loader.start();
    expect(loader.limit).toBe(false);
  });

  it("a failed read forgets that id so a later call asks again", async () => {
    let fail = true;
    const src = source({ productLevels: vi.fn(async () => (fail ? Promise.reject(new Error("x")) : { levels: [{ warehouseId: "loja1", qty: 1 }] })) });
    const loader = new StoreStockLoader(src, () => {});
    await loader.start();
    await loader.ensure(["p1"]);
    fail = false;
    await loader.ensure(["p1"]);
    expect(src.productLevels).toHaveBeenCalledTimes(2);
  });

  it("offline takes the quantities from this computer's copy of the warehouse", async () => {
    let online = true;
    const offlineLevels = vi.fn(async () => new Map([["p1", 8]]));
    let last = new Map<string, number>();
    const src = source({ online: () => online, offlineLevels });
    const loader = new StoreStockLoader(src, (s) => (last = new Map(s.avail)));
    await loader.start();
    online = false;
    await loader.ensure(["p1", "p9"]);
    expect(offlineLevels).toHaveBeenCalledWith("loja1", ["p1", "p9"]);
    expect([...last]).toEqual([["p1", 8]]);
    expect(src.productLevels).not.toHaveBeenCalled();
  });
});
