import { describe, expect, it } from "vitest";
import type { Product } from "../../domain/product";
import { addStockLines, countDifferences, countFooter, lineFigure, skippedText } from "./stockLines";
import { transferNoteLayout } from "./transferNote";

const product = (id: string, type = "fisico") => ({ id, name: id, type, price: 1, iva: 14 }) as Product;

describe("stock lines", () => {
  it("adds physical products not yet in the list and counts the others", () => {
    const start = addStockLines([], [{ product: product("a"), qty: null }]).lines;
    const next = addStockLines(start, [
      { product: product("a"), qty: 1 },
      { product: product("b"), qty: 2 },
      { product: product("s", "servico"), qty: 1 },
      { product: { ...product("t"), type: "" }, qty: 3 },
    ]);
    expect(next.lines.map((l) => [l.product.id, l.qty])).toEqual([
      ["a", null],
      ["b", 2],
      ["t", 3],
    ]);
    expect(next.skipped).toBe(2);
    expect(skippedText(1)).toBe("Um produto não entrou: já estava na lista, ou não é físico.");
    expect(skippedText(2)).toBe("2 produtos não entraram: já estavam na lista, ou não são físicos.");
  });

  it.each([
    ["count", 5, 3, -2],
    ["count", 0.1, 0.3, 0.2],
    ["transfer", 5, 7, -2],
    ["count", undefined, 3, null],
    ["transfer", 5, null, null],
  ] as const)("%s with %s held and %s typed gives %s", (mode, have, qty, figure) => {
    expect(lineFigure(mode, have, qty)).toBe(figure);
  });

  it("a counted 0 counts; an empty one does not", () => {
    const lines = [
      { product: product("a"), qty: 0 },
      { product: product("b"), qty: null },
    ];
    expect(countFooter("count", lines)).toBe("2 produtos · 1 contados");
    expect(countFooter("transfer", lines.slice(0, 1))).toBe("1 produto");
  });

  it("lists the counted differences, or Nenhuma", () => {
    expect(countDifferences({ lines: [{ productId: "a", productName: "Arroz", counted: 1, difference: -2 }, { productId: "b", productName: "Sal", counted: 4, difference: 1.5 }] })).toBe("Arroz -2, Sal +1,5");
    expect(countDifferences({ lines: [{ productId: "a", productName: "Arroz", counted: 1, difference: 0 }] })).toBe("Nenhuma");
  });
});

describe("transfer note", () => {
  it("lays out the cards, one row per item and the plain sum of the quantities", () => {
    const tenant = { nif: "5000000000", logoUrl: null, company: { name: "Kianda" } } as never;
    const l = transferNoteLayout(
      {
        id: "tr_1",
        number: "TR-2026-0001",
        from: "w1",
        to: "w2",
        fromName: "Loja A",
        toName: "Loja B",
        name: "",
        notes: "Carrinha",
        createdAt: "2026-03-06T08:00:00Z",
        items: [
          { productId: "a", productName: "Arroz", qty: 2, unit: "saco" },
          { productId: "b", productName: "Óleo", qty: 1.5 },
        ],
      },
      tenant,
    );
    expect(l.title).toBe("Guia de transferência");
    expect(l.cards?.map((c) => c.lines)).toEqual([[{ text: "Loja A", strong: true }], [{ text: "Loja B", strong: true }], [{ text: "—", strong: true }, "2 produtos"]]);
    expect(l.tables?.[0]?.rows).toEqual([
      ["1", "Arroz", "2 saco", "☐"],
      ["2", "Óleo", "1,5", "☐"],
    ]);
    expect(l.totals).toEqual([{ label: "Unidades transferidas", value: "3,5", strong: true }]);
    expect(l.notes).toBe("Carrinha");
  });
});
