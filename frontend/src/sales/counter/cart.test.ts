// The cart's lines: merging, quantities kept at 0.001 or more, and the copy on this computer.
import { beforeEach, describe, expect, it } from "vitest";
import { addToCartLines, cartKey, lowerLine, quantityInCart, readCart, setLineQuantity, writeCart, type CartLine } from "./cart";

const water = { id: "p1", type: "fisico", name: "Água 1,5 L", price: 350, iva: 14, unit: "un" };
const rice = { id: "p2", type: "fisico", name: "Arroz", price: 1000, iva: 7, unit: "kg", scheme: undefined };

function cartOf(...adds: [typeof water, number][]): CartLine[] {
  let lines: CartLine[] = [];
  for (const [product, quantity] of adds) lines = addToCartLines(lines, product, quantity).lines;
  return lines;
}

describe("addToCart", () => {
  it.each([
    ["3 and 3 again make one line of 6", [[water, 3], [water, 3]], [6]],
    ["a weighed 1.5 makes a line of its own", [[water, 3], [water, 1.5]], [3, 1.5]],
    ["a whole quantity after a weighed one joins the first line at that price", [[water, 1.5], [water, 2]], [3.5]],
    ["another product is another line", [[water, 1], [rice, 1]], [1, 1]],
  ] as [string, [typeof water, number][], number[]][])("%s", (_name, adds, quantities) => {
    expect(cartOf(...adds).map((l) => l.quantity)).toEqual(quantities);
  });

  it.each([
    ["a quantity typed with 4 decimals is kept at 3, as the service keeps it", [[water, 2.0005]], [2.001]],
    ["1 000 000 is taken", [[water, 1_000_000]], [1_000_000]],
    ["a refused 0,0004 adds nothing, and 1,2345 makes a line of 1,235", [[water, 0.0004], [water, 1.2345]], [1.235]],
  ] as [string, [typeof water, number][], number[]][])("%s", (_name, adds, quantities) => {
    expect(cartOf(...adds).map((l) => l.quantity)).toEqual(quantities);
  });

  it.each([
    ["2 000 001 typed", [], 2_000_001, "A quantidade passa de 1 000 000."],
    ["1 000 000,0005 rounds past the limit", [], 1_000_000.0005, "A quantidade passa de 1 000 000."],
    ["a unit more on a line of 1 000 000", [[water, 1_000_000]], 1, "A quantidade passa de 1 000 000."],
    ["0 typed", [], 0, "A quantidade tem de ser maior que 0."],
    ["0,0004 is 0 at 3 decimals", [], 0.0004, "A quantidade tem de ser maior que 0."],
  ] as [string, [typeof water, number][], number, string][])("%s is refused and leaves the cart as it was", (_name, before, quantity, text) => {
    const lines = cartOf(...before);
    const change = addToCartLines(lines, water, quantity);
    expect(change.refused).toBe(text);
    expect(change.lines).toEqual(lines);
    expect(change.selected).toBeUndefined();
  });

  it("a new price makes a new line", () => {
    const lines = cartOf([water, 1], [{ ...water, price: 400 }, 1]);
    expect(lines.map((l) => l.unitPrice)).toEqual([350, 400]);
  });

  it("a new line is selected and carries the product's fields; a merge keeps the selection", () => {
    const first = addToCartLines([], water, 2);
    expect(first.selected).toBe(first.lines[0].key);
    expect(first.lines[0]).toMatchObject({ productId: "p1", type: "fisico", description: "Água 1,5 L", quantity: 2, unitPrice: 350, iva: 14, unit: "un" });
    expect(addToCartLines(first.lines, water, 1).selected).toBeUndefined();
  });

  it("keys are never reused, even after lines leave", () => {
    const a = addToCartLines([], water, 1).lines;
    const b = addToCartLines([], rice, 1).lines;
    expect(b[0].key).not.toBe(a[0].key);
  });
});

describe("quantities", () => {
  const [line] = cartOf([water, 1]);
  it.each([
    ["one step below 1 gives 0.001", () => lowerLine([line], line.key), 0.001],
    ["setting rounds to 3 decimals", () => setLineQuantity([line], line.key, 2.00049), 2],
    ["setting 0 keeps 0.001", () => setLineQuantity([line], line.key, 0), 0.001],
    ["a negative keeps 0.001", () => setLineQuantity([line], line.key, -3), 0.001],
    ["past 1 000 000 the line stays as it was", () => setLineQuantity([line], line.key, 1_000_001), 1],
  ])("%s", (_name, change, expected) => {
    expect(change()[0].quantity).toBe(expected);
  });

  it("the quantity in the cart adds every line of the product", () => {
    expect(quantityInCart(cartOf([water, 2], [water, 0.5], [rice, 1]), "p1")).toBe(2.5);
  });
});

describe("the stored cart", () => {
  beforeEach(() => localStorage.clear());

  it("belongs to the station, or to \"web\" off a station", () => {
    expect(cartKey("pt_1")).toBe("zuvarento.balcao.pt_1");
    expect(cartKey(null)).toBe("zuvarento.balcao.web");
  });

  it("is written without keys and read back with fresh ones", () => {
    const lines = cartOf([water, 2], [rice, 1.25]);
    writeCart("pt_1", lines);
    const stored = JSON.parse(localStorage.getItem("zuvarento.balcao.pt_1")!);
    expect(stored[0].key).toBeUndefined();
    const back = readCart("pt_1");
    expect(back.map((l) => [l.productId, l.quantity])).toEqual([["p1", 2], ["p2", 1.25]]);
    expect(back[0].key).not.toBe(lines[0].key);
    expect(readCart(null)).toEqual([]);
  });

  it.each([
    ["not JSON", "{oops"],
    ["an object", '{"productId":"p1"}'],
    ["a number", "42"],
  ])("%s gives an empty cart", (_name, text) => {
    localStorage.setItem("zuvarento.balcao.web", text);
    expect(readCart(null)).toEqual([]);
  });

  it("drops lines it cannot read and keeps the rest", () => {
    localStorage.setItem("zuvarento.balcao.web", JSON.stringify([null, { productId: "p1", quantity: "x", unitPrice: 1, iva: 14 }, { productId: "p2", description: "Arroz", quantity: 1, unitPrice: 1000, iva: 7 }]));
    expect(readCart(null).map((l) => l.productId)).toEqual(["p2"]);
  });
});
