// The payment dialog's figures, the discount limit and the emission request of a counter sale.
import { describe, expect, it } from "vitest";
import { addToCartLines, FINAL_CONSUMER, type CartLine } from "./cart";
import { discountValid, mainPaymentMethod, newSaleKey, paymentFigures, saleRequest, splitPayment, type Payment } from "./payment";

const pay = (method: string, amount: number): Payment => ({ method, amount });

describe("the payment dialog", () => {
  it.each([
    ["cash 5000 for 4200 gives change", 4200, [], "Dinheiro", 5000, { payable: true, change: 800, problem: null }],
    ["5000 by TPA for 4200: change only from cash", 4200, [], "TPA", 5000, { payable: false, change: 800, problem: "Só há troco de pagamentos em dinheiro." }],
    ["short by 200", 4200, [], "TPA", 4000, { payable: false, change: -200, problem: "Falta 200,00 Kz." }],
    ["the total is judged in cents: 100.008 is 100,01, a cent short", 100.008, [], "TPA", 100, { payable: false, problem: "Falta 0,01 Kz." }],
    ["the total is judged in cents: 100.004 is 100,00, paid", 100.004, [], "TPA", 100, { payable: true, change: 0, problem: null }],
    ["change under half a cent needs no cash", 99.996, [], "TPA", 100, { payable: true, problem: null }],
    ["a cent of change by card is refused", 99.99, [], "TPA", 100, { payable: false, problem: "Só há troco de pagamentos em dinheiro." }],
    ["change from a cash payment taken before", 4200, [pay("Dinheiro", 3000)], "TPA", 2000, { payable: true, change: 800 }],
    ["a cash payment smaller than the change cannot give it", 4200, [pay("Dinheiro", 500)], "TPA", 4500, { payable: false, problem: "Só há troco de pagamentos em dinheiro." }],
    ["nothing typed, nothing paid: no line", 4200, [], "Dinheiro", null, { payable: false, paid: 0, problem: null }],
  ] as [string, number, Payment[], string, number | null, object][])("%s", (_name, total, taken, method, amount, expected) => {
    expect(paymentFigures(total, taken, method, amount)).toMatchObject(expected);
  });

  it("2000 in cash, then the rest with another method: 2200 by Multicaixa Express, both sent", () => {
    const first = paymentFigures(4200, [], "Dinheiro", 2000);
    const next = splitPayment([], "Dinheiro", 2000, first.remaining);
    expect(next).toEqual({ taken: [pay("Dinheiro", 2000)], amount: 2200, method: "Multicaixa Express" });
    const after = paymentFigures(4200, next.taken, next.method, next.amount);
    expect(after.remaining).toBe(2200);
    expect(after.payable).toBe(true);
    expect(after.payments).toEqual([pay("Dinheiro", 2000), pay("Multicaixa Express", 2200)]);
    expect(mainPaymentMethod(after.payments)).toBe("Multicaixa Express");
    expect(splitPayment([], "TPA", 100, 4200).method).toBe("Dinheiro");
  });

  it("the main method is the largest payment's, the first of equal ones", () => {
    expect(mainPaymentMethod([pay("TPA", 100), pay("Dinheiro", 100)])).toBe("TPA");
    expect(mainPaymentMethod([pay("TPA", 100), pay("Dinheiro", 100.01)])).toBe("Dinheiro");
  });
});

describe("the discount within the member's limit", () => {
  it.each([
    ["none", null, 1000, 10, true],
    ["0", 0, 1000, 10, true],
    ["10 % of 1000", 100, 1000, 10, true],
    ["just over", 100.01, 1000, 10, false],
    ["on an empty sale", 1, 0, 100, false],
    ["the owner's 100 %", 1000, 1000, 100, true],
  ])("%s", (_name, discount, gross, limit, valid) => {
    expect(discountValid(discount, gross, limit)).toBe(valid);
  });
});

describe("the emission request", () => {
  const lines = (...products: { id: string; price: number; iva: number; scheme?: string }[]): CartLine[] =>
    products.reduce<CartLine[]>((l, p) => addToCartLines(l, { ...p, type: "fisico", name: "P" + p.id, unit: "kg" }, 2).lines, []);
  const base = { customer: FINAL_CONSUMER, discount: null, cashSessionId: "cs_1", postoId: null, payments: [pay("Dinheiro", 5000)] };

  it("members in order, lines without their type, unit or scheme, no postoId off a station", () => {
    const body = saleRequest({ ...base, lines: lines({ id: "a", price: 1000, iva: 14 }) });
    expect(Object.keys(body)).toEqual(["invoiceType", "customer", "items", "paymentMethod", "pos"]);
    expect(body.items).toEqual([{ description: "Pa", quantity: 2, unitPrice: 1000, iva: 14, productId: "a" }]);
    expect(body.pos).toEqual({ cashSessionId: "cs_1", payments: [pay("Dinheiro", 5000)] });
    expect(body.paymentMethod).toBe("Dinheiro");
  });

  it.each([
    ["a 0 % line without its own code sends M00", [{ id: "a", price: 10, iva: 14 }, { id: "b", price: 10, iva: 0 }], "M00"],
    ["the first 0 % line's code", [{ id: "a", price: 10, iva: 0, scheme: "M10" }, { id: "b", price: 10, iva: 0, scheme: "M11" }], "M10"],
    ["no 0 % line, no scheme", [{ id: "a", price: 10, iva: 14, scheme: "M10" }], undefined],
  ])("%s", (_name, products, scheme) => {
    expect(saleRequest({ ...base, lines: lines(...products) }).scheme).toBe(scheme);
  });

  it("a discount, a station and a sale made offline", () => {
    const body = saleRequest({ ...base, lines: lines({ id: "a", price: 10, iva: 14 }), discount: 5, postoId: "pt_1", soldOfflineAt: "2026-12-15T10:00:00.000Z" });
    expect(body.discount).toBe(5);
    expect(body.pos).toEqual({ cashSessionId: "cs_1", postoId: "pt_1", payments: [pay("Dinheiro", 5000)], soldOfflineAt: "2026-12-15T10:00:00.000Z" });
  });

  it("payments go in cents, whatever tail the sum of the lines left", () => {
    const threeAt99 = lines({ id: "a", price: 0.99, iva: 14 }).map((l) => ({ ...l, quantity: 3 }));
    const body = saleRequest({ ...base, lines: threeAt99, payments: [pay("TPA", 3 * 1.13)] });
    expect(body.pos).toMatchObject({ payments: [pay("TPA", 3.39)] });
  });

  it("sale keys are version-4 UUIDs, new each time", () => {
    const a = newSaleKey();
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newSaleKey()).not.toBe(a);
  });
});
