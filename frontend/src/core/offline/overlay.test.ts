import { describe, expect, it } from "vitest";
import { outboxTarget } from "./kinds";
import { applyOverlay, findOfflineByCode, pageDataset } from "./overlay";
import type { OutboxRow } from "./rows";
import { closeSessionLocally, netPayments, saleTotals } from "./saleMath";

const NOW = "2026-12-15T10:00:00.000Z";
let seq = 0;
function row(kind: OutboxRow["kind"], patch: Partial<OutboxRow> = {}): OutboxRow {
  const r = { id: kind + ++seq, kind, body: {}, path: "/", method: "POST", uid: "u1", tenantId: "t1", storeId: null, postoId: null, createdAt: NOW, status: "pending", label: "", seq, target: "", ...patch } as OutboxRow;
  return { ...r, target: outboxTarget({ ...r, target: "" }) };
}
const sale = (items: object[], patch: Partial<OutboxRow> = {}, pos: object = {}) =>
  row("invoice.emit", { body: { invoiceType: "FR", customer: { name: "Ana", nif: "1" }, items, pos: { cashSessionId: "cs_1", ...pos } }, ...patch });

describe("lists", () => {
  const page = (p: number, items: object[] = [{ id: "c1", name: "Beto" }]) => ({ items, page: p, pageSize: 40, total: 41, pages: 2 });
  const created = row("customer.create", { id: "cu_n", body: { id: "cu_n", name: "São Tomé" } });

  it.each([
    ["page 1 puts the queued customer first and counts it", "/customers?page=1", 1, ["cu_n", "c1"], 42, 2],
    ["a folded search finds it", "/customers?q=sao", 1, ["cu_n", "c1"], 42, 2],
    ["page 2 leaves it out", "/customers?page=2", 2, ["c1"], 41, 2],
    ["a search it does not match leaves it out", "/customers?q=zz", 1, ["c1"], 41, 2],
  ])("%s", (_n, path, p, ids, total, pages) => {
    const laid = applyOverlay(path, page(p), [created]) as { items: { id: string }[]; total: number; pages: number };
    expect(laid.items.map((c) => c.id)).toEqual(ids);
    expect([laid.total, laid.pages]).toEqual([total, pages]);
  });

  it("an edit changes the record on the shown page and marks it; another page is left alone", () => {
    const edit = row("customer.update", { path: "/customers/c1", body: { name: "Beto B" } });
    expect((applyOverlay("/customers", page(1), [edit]) as { items: object[] }).items[0]).toMatchObject({ name: "Beto B", _pending: true });
    expect((applyOverlay("/customers", page(1, [{ id: "c2" }]), [edit]) as { items: object[] }).items[0]).toEqual({ id: "c2" });
  });

  it("a queued sale is a document to issue, in cents, with its time of sale", () => {
    const s = sale([{ quantity: 3, unitPrice: 99.99, iva: 14 }], {}, { soldOfflineAt: "2026-12-15T09:00:00.000Z" });
    const laid = applyOverlay("/documents", { documents: [], total: 0 }, [s]) as { documents: object[] };
    expect(laid.documents[0]).toMatchObject({ _offlineId: s.id, invoiceNumber: "", total: 341.97, taxes: 42, subtotal: 299.97, issuedAt: "2026-12-15T09:00:00.000Z", pendingLabel: "Por emitir", status: "PENDING" });
  });

  it("an expense is listed with its base and VAT; a purchase with its totals", () => {
    const e = row("expense.create", { body: { id: "ex_1", total: 1140, iva: 14 } });
    expect((applyOverlay("/expenses", { items: [] }, [e]) as { items: object[] }).items[0]).toMatchObject({ base: 1000, ivaAmount: 140 });
    const p = row("purchase.create", { body: { id: "pc_1", items: [{ quantity: 3, unitCost: 0.1, iva: 14 }] } });
    expect((applyOverlay("/purchases", { items: [] }, [p]) as { items: object[] }).items[0]).toMatchObject({ status: "DRAFT", number: "", subtotal: 0.3, taxes: 0.04, total: 0.34 });
  });

  it("leaves an answer without active rows, or that is no object, as it is", () => {
    const answer = { items: [] };
    expect(applyOverlay("/customers", answer, [{ ...created, status: "failed" }])).toBe(answer);
    const list = [1];
    expect(applyOverlay("/customers", list, [created])).toBe(list);
  });
});

describe("stock", () => {
  const level = (qty: number, extra: object = {}) => ({ items: [{ productId: "pd_1", warehouseId: "principal", qty, ...extra }] });
  const qtyAfter = (rows: OutboxRow[], extra?: object) => (applyOverlay("/stock", level(10, extra), rows) as { items: { qty: number; low?: boolean; _pending?: boolean }[] }).items[0];

  it.each([
    ["a sale of 3 from a store without id", [sale([{ productId: "pd_1", quantity: 3 }])], 7],
    ["a sale from store principal", [sale([{ productId: "pd_1", quantity: 3 }], { storeId: "principal" })], 7],
    ["a sale from another store", [sale([{ productId: "pd_1", quantity: 3 }], { storeId: "s2" })], 10],
    ["then an adjustment against what the user saw", [sale([{ productId: "pd_1", quantity: 3 }]), row("stock.adjust", { body: { productId: "pd_1", warehouseId: "principal", qty: 9, expectedQty: 7 } })], 9],
    ["an adjustment without what the user saw", [row("stock.adjust", { body: { productId: "pd_1", warehouseId: "principal", qty: 4 } })], 4],
    ["a transfer out", [row("stock.transfer", { body: { from: "principal", to: "b", items: [{ productId: "pd_1", qty: 2 }] } })], 8],
    ["a receipt of goods", [row("purchase.receive", { path: "/purchases/pc_1/receive", body: { warehouseId: "principal", items: [{ productId: "pd_1", quantity: 0.1 }] } })], 10.1],
  ])("%s", (_n, rows, qty) => {
    expect(qtyAfter(rows).qty).toBe(qty);
  });

  it("an applied count sets the counted quantity; a level at its alert becomes low", () => {
    const save = row("stock.count.save", { id: "sc_1", body: { id: "sc_1", warehouseId: "principal", lines: [{ productId: "pd_1", counted: 5 }] } });
    const apply = row("stock.count.apply", { body: { id: "sc_1" } });
    expect(qtyAfter([save, apply], { alert: 5 })).toMatchObject({ qty: 5, low: true, _pending: true });
  });

  it("lowers the product list's stock by queued sales", () => {
    const laid = applyOverlay("/products", { items: [{ id: "pd_1", stock: 1 }] }, [sale([{ productId: "pd_1", quantity: 0.3 }]), sale([{ productId: "pd_1", quantity: 0.1 }])]) as { items: { stock: number }[] };
    expect(laid.items[0].stock).toBe(0.6);
  });
});

describe("the till", () => {
  const session = { id: "cs_1", status: "OPEN", openingFloat: 5000, movements: [], sales: { count: 0, total: 0, byMethod: {} } };

  it.each([
    ["1000 paid 1500 in cash", [{ method: "Dinheiro", amount: 1500 }], { Dinheiro: 1000 }],
    ["600 by card and 500 in cash", [{ method: "TPA", amount: 600 }, { method: "Dinheiro", amount: 500 }], { TPA: 600, Dinheiro: 400 }],
  ])("a sale of 1000 %s", (_n, payments, byMethod) => {
    expect(netPayments(payments, 1000).reduce((m, p) => ({ ...m, [p.method]: p.amount }), {})).toEqual(byMethod);
  });

  it("adds queued sales and movements to the open session; an opening never replaces it; a closing ends it", () => {
    const rows = [
      row("cash.open", { body: { id: "cs_2", openingFloat: 0 } }),
      row("cash.movement", { path: "/cash/cs_1/movements", body: { id: "mv_1", type: "entrada", amount: 10 } }),
      sale([{ quantity: 1, unitPrice: 1000, iva: 0 }], {}, { payments: [{ method: "Dinheiro", amount: 1500 }] }),
    ];
    const laid = applyOverlay("/cash/current", { session }, rows) as { session: { id: string; sales: object; movements: object[]; _pending: boolean } };
    expect(laid.session).toMatchObject({ id: "cs_1", _pending: true, sales: { count: 1, total: 1000, byMethod: { Dinheiro: 1000 } } });
    expect(laid.session.movements).toHaveLength(1);
    const closed = applyOverlay("/cash/current", { session }, [...rows, row("cash.close", { path: "/cash/cs_1/close" })]) as { session: unknown };
    expect(closed.session).toBeNull();
  });

  it("closes offline with the expected cash and the difference", () => {
    const s = { ...session, movements: [{ type: "entrada", amount: 1000 }, { type: "sangria", amount: 2000 }], sales: { byMethod: { Dinheiro: 10000 } } };
    const closed = closeSessionLocally(s, { Dinheiro: 13900 }, undefined, NOW);
    expect(closed).toMatchObject({ status: "CLOSED", expected: { Dinheiro: 14000 }, difference: { Dinheiro: -100 }, closedAt: NOW });
  });
});

describe("data sets", () => {
  const products = Array.from({ length: 120 }, (_, i) => ({ id: "p" + i, name: "Produto " + i, code: "C" + i, barcode: "B" + i, type: "fisico" }));

  it("pages a data set, holding the page and its size within bounds", () => {
    expect(pageDataset("/products?page=9&pageSize=50", products, [])).toMatchObject({ page: 3, pages: 3, total: 120, pageSize: 50 });
    expect((pageDataset("/products?page=9&pageSize=50", products, []).items as unknown[]).length).toBe(20);
    expect(pageDataset("/products?pageSize=10000", products, [])).toMatchObject({ pageSize: 5000 });
    expect(pageDataset("/categories?q=bebida", [{ name: "Bebidas" }, { name: "Pão" }], [])).toMatchObject({ total: 1 });
  });

  it("finds a product by barcode before code, ignoring blanks around it", () => {
    const both = [{ id: "a", code: "777" }, { id: "b", barcode: "777" }];
    expect(findOfflineByCode(" 777 ", both, [])).toMatchObject({ id: "b" });
  });

  it("sale totals round each figure to cents from the gross unit price", () => {
    expect(saleTotals({ items: [{ quantity: 100, unitPrice: 0.99, iva: 14 }], discount: 0.1 })).toEqual({ subtotal: 99, taxes: 14, total: 112.9 });
  });
});
