import { beforeEach, describe, expect, it } from "vitest";
import { formatKz } from "../../domain/format";
import { freshPage } from "../api/testing";
import { listOutbox } from "./db";
import { buildRow, findBlocker, outboxTarget } from "./kinds";
import { buildOutboxOperation, enqueueOperation } from "./outbox";
import type { OutboxRow } from "./rows";
import { freshOfflineStore, signInAs } from "./testing";

const ctx = { uid: "u1", tenantId: "t/1", storeId: "s1", postoId: "p1", userName: "Ana" };
let n = 0;
const ids = (prefix: string) => `${prefix}_${String(++n).padStart(32, "0")}`;
const NOW = "2026-12-15T10:00:00.000Z";
const build = (path: string, method: string, body?: Record<string, unknown>, key?: string, base?: string) =>
  buildRow({ path, method, body, idempotencyKey: key, baseUpdatedAt: base }, ctx, ids, NOW);

const sale = { customer: { name: "C", nif: "999999999" }, items: [{ productId: "pd_x", quantity: 2, unitPrice: 100, iva: 14 }], pos: { cashSessionId: "cs_1" } };
const clientId = "cu_0123456789abcdef0123456789abcdef";

describe("the seventeen kinds", () => {
  it.each([
    ["a sale", "/invoices", "POST", sale, "k-1", "invoice.emit", "k-1", "Venda 228,00 Kz", "sale:k-1", "/invoices"],
    ["a till opening", "/cash/open", "POST", { openingFloat: 0 }, null, "cash.open", /^cs_/, "Abrir caixa", /^cash:cs_/, "/cash/open"],
    ["a withdrawal", "/cash/cs%201/movements", "POST", { type: "sangria", amount: 50 }, null, "cash.movement", /^mv_/, "Sangria 50,00 Kz", /^cashmove:mv_/, "/cash/cs%201/movements"],
    ["a closing", "/cash/cs_1/close", "POST", { declared: {} }, null, "cash.close", /^op_/, "Fechar caixa", "cashclose:cs_1", "/cash/cs_1/close"],
    ["a customer", "/customers", "POST", { id: clientId, name: "  Ana  " }, null, "customer.create", clientId, "Cliente Ana", "customer:" + clientId, "/customers"],
    ["a customer edit", "/customers/cu_9", "PUT", { name: "" }, null, "customer.update", /^op_/, "Cliente cu_9", "customer:cu_9", "/customers/cu_9"],
    ["a nameless product", "/products", "POST", { price: 1 }, null, "product.create", /^pd_/, "Produto", /^product:pd_/, "/products"],
    ["a product edit", "/products/pd_9", "PUT", { name: " Pão " }, null, "product.update", /^op_/, "Produto Pão", "product:pd_9", "/products/pd_9"],
    ["a supplier", "/suppliers", "POST", { name: "Forn" }, null, "supplier.create", /^su_/, "Fornecedor Forn", /^supplier:su_/, "/suppliers"],
    ["an expense", "/expenses", "POST", { total: 1140 }, null, "expense.create", /^ex_/, formatKz(1140).replace(/^/, "Despesa "), /^expense:ex_/, "/expenses"],
    ["a purchase", "/purchases", "POST", { supplierName: "X" }, null, "purchase.create", /^pc_/, "Compra X", /^purchase:pc_/, "/purchases"],
    ["a receipt of goods", "/purchases/pc_1/receive", "POST", { warehouseId: 3 }, null, "purchase.receive", /^op_/, "Receber compra", "purchasereceive:pc_1", "/purchases/pc_1/receive"],
    ["an adjustment", "/stock/adjust", "POST", { productId: "pd_1", qty: 3 }, null, "stock.adjust", /^ad_/, "Acerto de stock", /^adjust:ad_/, "/stock/adjust"],
    ["a transfer", "/stock/transfers", "POST", { items: [] }, null, "stock.transfer", /^tr_/, "Transferência", /^transfer:tr_/, "/stock/transfers"],
    ["a new count", "/stock/counts", "POST", { lines: [] }, null, "stock.count.save", /^sc_/, "Inventário", /^count:sc_/, "/stock/counts"],
    ["a changed count", "/stock/counts/sc_1", "PUT", { lines: [] }, null, "stock.count.save", /^op_/, "Inventário", "count:sc_1", "/stock/counts/sc_1"],
    ["a count applied without a body", "/stock/counts/sc_1/apply", "POST", undefined, null, "stock.count.apply", /^op_/, "Aplicar inventário", "countapply:sc_1", "/stock/counts/sc_1/apply"],
    ["the offline switch", "/stock/settings", "PATCH", { offlineQueue: true }, null, "settings.update", "st_offlineQueue_t_1", "Ligar vender sem internet", "settings:t/1", "/stock/settings"],
  ] as const)("%s", (_name, path, method, body, key, kind, id, label, target, storedPath) => {
    const row = build(path, method, body as Record<string, unknown> | undefined, key ?? undefined)!;
    expect(row.kind).toBe(kind);
    expect(row.id).toMatch(id);
    expect(row.label).toBe(label);
    expect(outboxTarget(row)).toMatch(target);
    expect(row.path).toBe(storedPath);
    expect(row).toMatchObject({ uid: "u1", tenantId: "t/1", storeId: "s1", postoId: "p1", userName: "Ana", status: "pending", createdAt: NOW });
  });

  it("keeps the body's client id, or writes the new one into the body", () => {
    expect(build("/customers", "POST", { id: clientId })!.body.id).toBe(clientId);
    const made = build("/customers", "POST", { id: "short" })!;
    expect(made.body.id).toBe(made.id);
    expect(made.id).toMatch(/^cu_/);
  });

  it("stores what a receipt, a changed count and an apply need, from path and body", () => {
    expect(build("/purchases/pc%2F1/receive", "POST", { warehouseId: 3, items: "x" })).toMatchObject({ body: { warehouseId: "", items: [] }, path: "/purchases/pc%2F1/receive" });
    expect(outboxTarget(build("/purchases/pc%2F1/receive", "POST", {})!)).toBe("purchasereceive:pc/1");
    expect(build("/stock/counts/sc_1", "PUT", { lines: [] })!.body.id).toBe("sc_1");
    expect(build("/stock/counts/sc_1/apply", "POST", { ignored: 1 })!.body).toEqual({ id: "sc_1" });
  });

  it.each([
    ["a sale without its key", "/invoices", "POST", sale, undefined],
    ["a sale without items", "/invoices", "POST", { customer: {} }, "k"],
    ["another stock setting", "/stock/settings", "PATCH", { allowNegative: true }, undefined],
    ["a switch that is text", "/stock/settings", "PATCH", { offlineQueue: "true" }, undefined],
    ["a category", "/categories", "POST", { name: "x" }, undefined],
    ["a supplier edit", "/suppliers/su_1", "PUT", { name: "x" }, undefined],
    ["a delete", "/customers/cu_1", "DELETE", {}, undefined],
    ["a credit note", "/invoices/FR%201/credit-note", "POST", { mode: "full" }, "k"],
    ["a customer without body", "/customers", "POST", undefined, undefined],
  ])("%s is not queued", (_name, path, method, body, key) => {
    expect(build(path, method, body as Record<string, unknown> | undefined, key)).toBeNull();
  });

  it("queues nothing for nobody signed in and keeps the base time of updates only", () => {
    expect(buildRow({ path: "/customers", method: "POST", body: {} }, { ...ctx, uid: "" }, ids, NOW)).toBeNull();
    expect(build("/customers/cu_1", "PUT", { name: "a" }, undefined, "2026-01-01")!.baseUpdatedAt).toBe("2026-01-01");
    expect(build("/customers", "POST", { name: "a" }, undefined, "2026-01-01")!.baseUpdatedAt).toBeUndefined();
  });

  it("cuts a long label to 77 characters and an ellipsis", () => {
    expect(build("/customers", "POST", { name: "x".repeat(100) })!.label).toHaveLength(78);
  });
});

function row(kind: OutboxRow["kind"], seq: number, patch: Partial<OutboxRow> = {}): OutboxRow {
  const base = { id: kind + seq, kind, body: {}, path: "/", method: "POST", uid: "u1", tenantId: "t1", storeId: null, postoId: null, createdAt: NOW, status: "pending", label: kind, seq, target: "" } as OutboxRow;
  const r = { ...base, ...patch };
  return { ...r, target: outboxTarget({ ...r, target: "" }) };
}

describe("what a row waits for", () => {
  const product = row("product.create", 1, { id: "pd_new" });
  const supplier = row("supplier.create", 2, { id: "su_new" });
  it.each([
    ["a sale of a product created offline", row("invoice.emit", 5, { body: { items: [{ productId: "pd_new" }] } }), "pd_new"],
    ["a sale on a till opened offline", row("invoice.emit", 5, { body: { items: [], pos: { cashSessionId: "cs_new" } } }), "cs_new"],
    ["a movement on a till opened offline", row("cash.movement", 5, { path: "/cash/cs_new/movements" }), "cs_new"],
    ["a purchase from a supplier created offline", row("purchase.create", 5, { body: { supplierId: "su_new", items: [] } }), "su_new"],
    ["a purchase of a product created offline", row("purchase.create", 5, { body: { items: [{ productId: "pd_new" }] } }), "pd_new"],
    ["an expense of a supplier created offline", row("expense.create", 5, { body: { supplierId: "su_new" } }), "su_new"],
    ["a count of a product created offline", row("stock.count.save", 5, { body: { id: "sc_1", lines: [{ productId: "pd_new" }] } }), "pd_new"],
    ["an edit of a customer created offline", row("customer.update", 5, { path: "/customers/cu_new" }), "cu_new"],
    ["an apply of a count saved offline", row("stock.count.apply", 5, { body: { id: "sc_new" } }), "sc_new"],
    ["a closing of a till opened offline", row("cash.close", 5, { path: "/cash/cs_new/close" }), "cs_new"],
    ["an edit of a product created offline", row("product.update", 5, { path: "/products/pd_new" }), "pd_new"],
    ["a receipt of a purchase created offline", row("purchase.receive", 5, { path: "/purchases/pc_new/receive", body: { warehouseId: "w1", items: [] } }), "pc_new"],
    ["a receipt of a product created offline", row("purchase.receive", 5, { path: "/purchases/pc_old/receive", body: { warehouseId: "w1", items: [{ productId: "pd_new" }] } }), "pd_new"],
    ["an adjustment of a product created offline", row("stock.adjust", 5, { body: { productId: "pd_new" } }), "pd_new"],
    ["a transfer of a product created offline", row("stock.transfer", 5, { body: { items: [{ productId: "pd_old" }, { productId: "pd_new" }] } }), "pd_new"],
  ])("%s", (_name, r, parent) => {
    const rows = [
      product,
      supplier,
      row("cash.open", 3, { id: "cs_new" }),
      row("customer.create", 3, { id: "cu_new" }),
      row("stock.count.save", 3, { id: "sc_new", body: { id: "sc_new" } }),
      row("purchase.create", 4, { id: "pc_new" }),
      r,
    ];
    expect(findBlocker(r, rows)?.row.id).toBe(parent);
  });

  it("a movement on a till the service knows waits for nothing, nor does a parent queued later", () => {
    expect(findBlocker(row("cash.movement", 5, { path: "/cash/cs_old/movements" }), [row("cash.open", 1, { id: "cs_new" })])).toBeNull();
    const sale = row("invoice.emit", 1, { body: { items: [{ productId: "pd_new" }] } });
    expect(findBlocker(sale, [sale, row("product.create", 2, { id: "pd_new" })])).toBeNull();
  });

  it("a closing waits for every sale and movement of its till, failed ones too", () => {
    const close = row("cash.close", 3, { path: "/cash/cs_1/close" });
    const rows = [
      row("invoice.emit", 1, { status: "failed", body: { items: [], pos: { cashSessionId: "cs_1" } } }),
      row("cash.movement", 2, { path: "/cash/cs_1/movements" }),
      close,
      row("invoice.emit", 4, { body: { items: [], pos: { cashSessionId: "cs_1" } } }),
      row("invoice.emit", 5, { body: { items: [], pos: { cashSessionId: "cs_2" } } }),
    ];
    expect(findBlocker(close, rows)).toMatchObject({ kind: "sales", count: 3, row: { id: "invoice.emit1" } });
  });
});

describe("storing rows", () => {
  beforeEach(async () => {
    freshPage();
    await freshOfflineStore();
    signInAs("u1");
  });

  const queue = (path: string, method: string, body?: Record<string, unknown>, key?: string, base?: string) =>
    enqueueOperation(buildOutboxOperation(path, method, body, key, base)!);

  it("folds two offline edits into the offline create, keeping its id and place", async () => {
    const created = await queue("/customers", "POST", { id: clientId, name: "Ana", nif: "1" });
    await queue("/customers", "POST", { name: "Other" });
    await queue(`/customers/${clientId}`, "PUT", { name: "Ana B" });
    await queue(`/customers/${clientId}`, "PUT", { name: "Ana C", nif: "2" });
    const rows = await listOutbox();
    expect(rows).toHaveLength(2);
    expect(rows[0]).toMatchObject({ id: created.id, seq: 1, kind: "customer.create", label: "Cliente Ana C", body: { id: clientId, name: "Ana C", nif: "2" } });
  });

  it("folds edits of a known customer into one row with the first base time", async () => {
    await queue("/customers/cu_1", "PUT", { name: "A" }, undefined, "2026-01-01");
    await queue("/customers/cu_1", "PUT", { name: "B" }, undefined, "2026-02-02");
    const rows = await listOutbox();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ body: { name: "B" }, baseUpdatedAt: "2026-01-01" });
  });

  it("does not fold an edit into a row that already went out once: its key may be bound to the old body", async () => {
    const first = await queue("/customers/cu_1", "PUT", { name: "A" });
    const { updateOutboxRow } = await import("./db");
    await updateOutboxRow(first.id, { triedAt: NOW, error: { code: "NETWORK", message: "x" } });
    await queue("/customers/cu_1", "PUT", { name: "B" });
    const rows = await listOutbox();
    expect(rows.map((r) => r.body.name)).toEqual(["A", "B"]);
  });

  it("the switch turned off and on offline leaves one row with the last value and its first place", async () => {
    await queue("/customers", "POST", { name: "x" });
    await queue("/stock/settings", "PATCH", { offlineQueue: false });
    await queue("/stock/settings", "PATCH", { offlineQueue: true });
    const rows = await listOutbox();
    expect(rows.map((r) => [r.kind, r.seq, r.body.offlineQueue])).toEqual([
      ["customer.create", 1, undefined],
      ["settings.update", 2, true],
    ]);
  });

  it("a sale queued again with its key while it is being sent stays as it was", async () => {
    const first = await queue("/invoices", "POST", sale, "k-1");
    const { updateOutboxRow } = await import("./db");
    await updateOutboxRow(first.id, { status: "sending" });
    const again = await queue("/invoices", "POST", { ...sale, customer: { name: "Z" } }, "k-1");
    expect(again).toMatchObject({ status: "sending", body: { customer: { name: "C" } } });
  });

  it("two windows queueing at once get different places", async () => {
    await Promise.all(Array.from({ length: 20 }, (_, i) => queue("/invoices", "POST", sale, "k-" + i)));
    const seqs = (await listOutbox()).map((r) => r.seq);
    expect(new Set(seqs).size).toBe(20);
  });
});
