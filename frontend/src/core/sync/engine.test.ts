import { beforeEach, describe, expect, it, vi } from "vitest";
import { cashApi, categoriesApi, customersApi, expensesApi, invoicesApi, productsApi, purchasesApi, stockApi, suppliersApi } from "../api/endpoints";
import { ApiError, NETWORK_ERROR_TEXT } from "../api/errors";
import { answer, failedFetch, freshPage, installFetch, type FakeFetch, type Route, type SentRequest } from "../api/testing";
import { cashSessionRecord, customerRecord, documentRecord, pageOf, productRecord, refused, supplierRecord, tenantRecord, warehouseRecord, warehousesAnswer } from "../api/testRecords";
import { markOffline, markOnline } from "../network";
import { discardOutboxRow, forgetUserRows, getOutboxRow, getSentSale, listOutbox, putResponse, updateOutboxRow } from "../offline/db";
import { DEVICE_STORAGE_FULL_TEXT, NEEDS_ONLINE_TEXT, OFFLINE_NO_DATA_TEXT, OFFLINE_QUEUE_OFF_TEXT } from "../offline/policy";
import { freshOfflineStore, signInAs } from "../offline/testing";
import { clearSession, setSessionTokens, writeCachedTenant } from "../session/session";
import { setSyncPorts } from "./ports";
import { discardSale, resetEngineForTests, runSync } from "./engine";
import { MARKED_AHEAD } from "./pass";
import type { RequestOf } from "../api/contract";

const printReceipt = vi.fn<(number: string) => Promise<boolean>>();
// The printer answers whether the job got out.
setSyncPorts({ company: () => null, followSession: () => undefined, notify: () => undefined, printReceipt: (number) => printReceipt(number) });

const sale = (productId = "pd_1", cashSessionId = "cs_1"): RequestOf<"/invoices", "post"> => ({
  invoiceType: "FR",
  customer: { name: "Consumidor final", nif: "999999999" },
  items: [{ productId, description: "Pão", quantity: 3, unitPrice: 0.99, iva: 14 }],
  pos: { cashSessionId, postoId: null, payments: [{ method: "Dinheiro", amount: 5 }] },
});

let net: FakeFetch;
let routes: Route[];
const route = (r: Route) => routes.unshift(r);

beforeEach(async () => {
  printReceipt.mockReset();
  freshPage();
  await freshOfflineStore();
  resetEngineForTests();
  signInAs("u1");
  routes = [];
  net = installFetch((req) => {
    for (const r of routes) {
      const reply = r(req);
      if (reply !== undefined) return reply;
    }
    return serviceAnswer(req);
  });
});

const AT = "2026-12-15T10:00:00.000Z";
const sent = (req: SentRequest) => (req.json ?? {}) as Record<string, unknown>;
const named = (req: SentRequest) => ({ name: String(sent(req).name ?? "") });
const emptyCount = (id: string) => ({ id, name: "Inventário", status: "OPEN", warehouseId: "w1", warehouseName: "Principal", lines: [], createdAt: AT, updatedAt: AT });

/** What the service answers each write and read of the passes, when a test says nothing else. */
function serviceAnswer(req: SentRequest): Response {
  const path = new URL(req.url).pathname.replace(/^(\/api)+/, "");
  // A record's id (cs_…, cu_…) stands for the contract's {id}.
  const id = path.split("/").find((seg) => /^[a-z]{2}_\w+$/.test(seg)) ?? "";
  const at = req.method + " " + path.replace(/\/[a-z]{2}_\w+/, "/{id}");
  switch (at) {
    case "GET /cash/current":
      return answer("/cash/current", "get", 200, { session: null, offlineQueue: false, allowNegative: false });
    case "GET /stock/warehouses":
      return answer("/stock/warehouses", "get", 200, warehousesAnswer([warehouseRecord("principal", { main: true })]));
    case "GET /stock":
      return answer("/stock", "get", 200, { ...pageOf([]), summary: { low: 0, products: 0, value: null } });
    case "GET /documents":
      return answer("/documents", "get", 200, { documents: [], fiscalTotal: 0, page: 1, pageSize: 40, total: 0, pages: 1 });
    case "GET /customers":
    case "GET /products":
    case "GET /suppliers":
    case "GET /expenses":
    case "GET /purchases":
      return answer("/customers", "get", 200, pageOf([]));
    case "POST /invoices":
      return answer("/invoices", "post", 201, { invoice: documentRecord("FR 1/1") });
    case "POST /cash/open":
      return answer("/cash/open", "post", 201, { session: cashSessionRecord("cs_srv") });
    case "POST /cash/{id}/movements":
      return answer("/cash/{id}/movements", "post", 200, { session: cashSessionRecord(id) });
    case "POST /cash/{id}/close":
      return answer("/cash/{id}/close", "post", 200, { session: cashSessionRecord(id, { status: "CLOSED", closedAt: AT }) });
    case "POST /customers":
      return answer("/customers", "post", 201, { item: customerRecord(String(sent(req).id ?? "srv"), named(req)) });
    case "PUT /customers/{id}":
      return answer("/customers/{id}", "put", 200, { item: customerRecord(id, named(req)) });
    case "POST /products":
      return answer("/products", "post", 201, { item: productRecord(String(sent(req).id ?? "srv"), named(req)) });
    case "PUT /products/{id}":
      return answer("/products/{id}", "put", 200, { item: productRecord(id, named(req)) });
    case "POST /suppliers":
      return answer("/suppliers", "post", 201, { item: supplierRecord(String(sent(req).id ?? "srv"), named(req)) });
    case "POST /expenses":
      return answer("/expenses", "post", 201, {
        item: { id: "ex_srv", date: "2026-01-01", category: "outros", description: "", documentNumber: "", supplierName: "", supplierNif: "", paymentMethod: "Dinheiro", base: 87.72, iva: 14, ivaAmount: 12.28, total: 100, mock: false, createdAt: AT, updatedAt: AT },
      });
    case "POST /purchases":
    case "POST /purchases/{id}/receive": {
      const item = { id: id || "pc_srv", number: "CO 1", name: "Compra", status: id ? "RECEIVED" : "DRAFT", date: "2026-01-01", documentNumber: "", supplierId: "su_9", supplierName: "Forn", supplierNif: "", warehouseId: "w1", warehouseName: "Principal", items: [], rates: [], subtotal: 0, taxes: 0, total: 0, notes: "", expenseIds: [], createdAt: AT, updatedAt: AT };
      return id ? answer("/purchases/{id}/receive", "post", 200, { item }) : answer("/purchases", "post", 201, { item });
    }
    case "POST /stock/adjust":
      return answer("/stock/adjust", "post", 200, { delta: 3, qty: 3 });
    case "POST /stock/transfers":
      return answer("/stock/transfers", "post", 201, { transfer: { id: "tr_srv", number: "TR 1", name: "Transferência", from: "w1", fromName: "Principal", to: "w2", toName: "Loja 2", items: [], notes: "", createdAt: AT } });
    case "POST /stock/counts":
      return answer("/stock/counts", "post", 201, { count: emptyCount("sc_srv") });
    case "PUT /stock/counts/{id}":
      return answer("/stock/counts/{id}", "put", 200, { count: emptyCount(id) });
    case "POST /stock/counts/{id}/apply":
      return answer("/stock/counts/{id}/apply", "post", 200, { count: { ...emptyCount(id), status: "APPLIED", appliedAt: AT, appliedByName: "Ana", lines: [] } });
    case "PATCH /stock/settings":
      return answer("/stock/settings", "patch", 200, { settings: { allowNegative: false, offlineQueue: true } });
  }
  return refused("NOT_FOUND");
}

async function sellingOfflineOn(): Promise<void> {
  await putResponse("/cash/current", { session: null, offlineQueue: true, allowNegative: false });
}

describe("the gateway offline", () => {
  beforeEach(() => markOffline());

  it("queues a customer and answers it pending; refuses a category with the fixed text", async () => {
    const answer = await customersApi.create({ name: "Ana" });
    expect(answer).toMatchObject({ item: { name: "Ana", _pending: true, id: expect.stringMatching(/^cu_/) } });
    await expect(categoriesApi.create({ name: "x" })).rejects.toMatchObject({ message: NEEDS_ONLINE_TEXT, code: "NEEDS_ONLINE", status: 0 });
    expect(net.sent).toHaveLength(0);
  });

  it("answers a read it never saw with no data, and one it saw with the copy and the queued rows", async () => {
    await expect(customersApi.list({ page: 1 })).rejects.toMatchObject({ message: OFFLINE_NO_DATA_TEXT });
    await putResponse("/customers?page=1", { items: [{ id: "c0", name: "Old" }], page: 1, pageSize: 40, total: 1, pages: 1 });
    await customersApi.create({ name: "Nova" });
    const list = await customersApi.list({ page: 1 });
    expect(list.items.map((c) => (c as { name: string }).name)).toEqual(["Nova", "Old"]);
    expect(list.total).toBe(2);
    expect((list as { __offline?: { at: string } }).__offline?.at).toMatch(/Z$/);
  });

  it("sells offline only when something says selling offline is on; a queued switch wins over the copies", async () => {
    await expect(invoicesApi.emit(sale(), "k-off")).rejects.toMatchObject({ message: OFFLINE_QUEUE_OFF_TEXT });
    await putResponse("/cash/current", { session: null, offlineQueue: false });
    await stockApi.settings({ offlineQueue: true });
    const { invoice } = await invoicesApi.emit(sale(), "k-on");
    expect(invoice).toMatchObject({ _pending: true, _offlineId: "k-on", invoiceNumber: "" });
  });

  it("a sale refused by a full disk says so and what to do, not a bare failure", async () => {
    await sellingOfflineOn();
    const original = IDBObjectStore.prototype.put;
    const put = vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore["put"]>) {
      if (this.name === "outbox") throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      return original.apply(this, args);
    });
    try {
      await expect(invoicesApi.emit(sale(), "k-full")).rejects.toMatchObject({ code: "DEVICE_STORAGE_FULL", message: DEVICE_STORAGE_FULL_TEXT });
    } finally {
      put.mockRestore();
    }
    expect(await listOutbox()).toEqual([]);
  });

  it("gives a queued sale totals in cents, as the service would store them", async () => {
    await sellingOfflineOn();
    const { invoice } = await invoicesApi.emit(sale(), "k-1");
    // 3 × round2(0.99 × 1.14) = 3 × 1.13; the float sum is 3.3899999999999997
    expect(invoice).toMatchObject({ subtotal: 2.97, taxes: 0.42, total: 3.39 });
    const row = await getOutboxRow("k-1");
    expect(row?.label).toBe("Venda 3,39 Kz");
  });

  it("stamps a counter sale with its time of sale, on the body and the row alike", async () => {
    await sellingOfflineOn();
    await invoicesApi.emit(sale(), "k-1");
    const row = await getOutboxRow("k-1");
    expect((row?.body.pos as { soldOfflineAt: string }).soldOfflineAt).toBe(row?.createdAt);
  });
});

describe("the gateway online", () => {
  it("queues a write whose connection failed, and the failed call already carried the row's key", async () => {
    route((req) => (req.path === "/api/customers" ? failedFetch() : undefined));
    const answer = await customersApi.create({ name: "Ana" });
    const [row] = await listOutbox();
    expect(answer).toMatchObject({ item: { _pending: true, id: row.id } });
    expect(net.to("/api/customers")[0].headers["idempotency-key"]).toBe(row.id);
  });

  it("a till opened online shows open offline, though the last till read said it was closed", async () => {
    await putResponse("/cash/current", { session: null, offlineQueue: true, allowNegative: false });
    route((req) => (req.path === "/api/cash/open" ? answer("/cash/open", "post", 201, { session: cashSessionRecord("cs_srv") }) : undefined));
    await cashApi.open({ openingFloat: 0 });
    markOffline();
    expect(await cashApi.current()).toMatchObject({ session: { id: "cs_srv", status: "OPEN" }, offlineQueue: true });
  });

  it("a sale whose connection failed while selling offline is off gets the network text", async () => {
    route((req) => (req.path === "/api/invoices" ? failedFetch() : undefined));
    await expect(invoicesApi.emit(sale(), "k")).rejects.toMatchObject({ message: NETWORK_ERROR_TEXT });
    expect(await listOutbox()).toHaveLength(0);
  });

  it("a cacheable read answered 500 throws, not the copy; a refusal is never queued", async () => {
    await putResponse("/customers", { items: [] });
    route((req) => (req.method === "GET" ? refused("INTERNAL", "Falhou") : refused("INVALID_NAME", "Nome?")));
    await expect(customersApi.list()).rejects.toMatchObject({ status: 500 });
    await expect(customersApi.create({ name: "" })).rejects.toMatchObject({ status: 400 });
    expect(await listOutbox()).toHaveLength(0);
  });
});

// Every kind queued through its endpoint client, then sent by a pass.
const KINDS: [string, string, string, () => Promise<unknown>][] = [
  ["invoice.emit", "POST", "/api/invoices", () => invoicesApi.emit(sale("pd_k"), "sale-key")],
  ["cash.open", "POST", "/api/cash/open", () => cashApi.open({ openingFloat: 1000 })],
  ["cash.movement", "POST", "/api/cash/cs_9/movements", () => cashApi.movement("cs_9", { type: "entrada", amount: 10, reason: "troco" })],
  ["cash.close", "POST", "/api/cash/cs_9/close", () => cashApi.close("cs_9", { declared: { Dinheiro: 10 } })],
  ["customer.create", "POST", "/api/customers", () => customersApi.create({ name: "C" })],
  ["customer.update", "PUT", "/api/customers/cu_9", () => customersApi.update("cu_9", { name: "C2" }, "2026-01-01T00:00:00.000Z")],
  ["product.create", "POST", "/api/products", () => productsApi.create({ name: "P" })],
  ["product.update", "PUT", "/api/products/pd_9", () => productsApi.update("pd_9", { name: "P2" })],
  ["supplier.create", "POST", "/api/suppliers", () => suppliersApi.create({ name: "S" })],
  ["expense.create", "POST", "/api/expenses", () => expensesApi.create({ date: "2026-01-01", category: "outros", total: 100, iva: 14 })],
  ["purchase.create", "POST", "/api/purchases", () => purchasesApi.create({ supplierId: "su_9", warehouseId: "w1", items: [] })],
  ["purchase.receive", "POST", "/api/purchases/pc_9/receive", () => purchasesApi.receive("pc_9", { warehouseId: "w1", items: [] })],
  ["stock.adjust", "POST", "/api/stock/adjust", () => stockApi.adjust({ productId: "pd_9", warehouseId: "w1", qty: 3 })],
  ["stock.transfer", "POST", "/api/stock/transfers", () => stockApi.createTransfer({ from: "w1", to: "w2", items: [{ productId: "pd_9", qty: 1 }] })],
  ["stock.count.save", "POST", "/api/stock/counts", () => stockApi.saveCount(null, { warehouseId: "w1", lines: [] })],
  ["stock.count.save", "PUT", "/api/stock/counts/sc_9", () => stockApi.saveCount("sc_9", { warehouseId: "w1", lines: [{ productId: "pd_9", counted: 4 }] })],
  ["stock.count.apply", "POST", "/api/stock/counts/sc_9/apply", () => stockApi.applyCount("sc_9")],
  ["settings.update", "PATCH", "/api/stock/settings", () => stockApi.settings({ offlineQueue: true })],
];

describe("every kind at the gateway", () => {
  it.each(KINDS)("%s (%s %s) is queued offline and sent once with its row's key and body", async (kind, method, path, call) => {
    await sellingOfflineOn();
    markOffline();
    const answer = await call();
    expect(JSON.stringify(answer)).toContain('"_pending":true');
    const [row] = await listOutbox();
    expect(row.kind).toBe(kind);
    markOnline();
    const result = await runSync();
    expect(result).toMatchObject({ done: [row.id], stopped: false });
    const sent = net.sent.filter((r) => r.method !== "GET");
    expect(sent.map((r) => [r.method, r.path])).toEqual([[method, path]]);
    expect(sent[0].json).toEqual(row.body);
    expect(sent[0].headers["idempotency-key"]).toMatch(kind === "settings.update" ? new RegExp("^" + row.id + "_\\d+$") : new RegExp("^" + row.id + "$"));
    expect(await listOutbox()).toHaveLength(0);
  });

  it("an update sends its base time; a create does not", async () => {
    markOffline();
    await customersApi.update("cu_9", { name: "C2" }, "2026-01-01T00:00:00.000Z");
    markOnline();
    await runSync();
    expect(net.to("/api/customers/cu_9")[0].headers["x-base-updated-at"]).toBe("2026-01-01T00:00:00.000Z");
  });
});

describe("a pass", () => {
  async function queueOffline(...calls: (() => Promise<unknown>)[]): Promise<void> {
    await sellingOfflineOn();
    markOffline();
    for (const call of calls) await call();
    markOnline();
  }

  it("stops at the first failure that will pass, leaving the rows behind it untried", async () => {
    await queueOffline(
      () => customersApi.create({ name: "C" }),
      () => invoicesApi.emit(sale(), "k-2"),
      () => cashApi.movement("cs_old", { type: "entrada", amount: 1, reason: "troco" }),
    );
    route((req) => (req.path === "/api/invoices" ? failedFetch() : undefined));
    const result = await runSync();
    expect(result.done).toHaveLength(1);
    expect(result.stopped).toBe(true);
    const rows = await listOutbox();
    expect(rows.map((r) => [r.kind, r.status, r.error?.code])).toEqual([
      ["invoice.emit", "pending", "NETWORK"],
      ["cash.movement", "pending", undefined],
    ]);
    expect(net.to("/api/cash/cs_old/movements")).toHaveLength(0);
  });

  it("a pass stopped among sales marked ahead leaves them pending; the next sends each once, in order, under its key", async () => {
    const keys = Array.from({ length: MARKED_AHEAD + 5 }, (_, i) => "k-" + i);
    await queueOffline(...keys.map((k) => () => invoicesApi.emit(sale(), k)));
    const stopAt = "k-3";
    let down = true;
    route((req) => (down && req.path === "/api/invoices" && req.headers["idempotency-key"] === stopAt ? failedFetch() : undefined));
    const first = await runSync();
    expect(first.done).toEqual(keys.slice(0, 3));
    expect((await listOutbox()).map((r) => [r.id, r.status])).toEqual(keys.slice(3).map((k) => [k, "pending"]));
    down = false;
    markOnline();
    expect((await runSync()).done).toEqual(keys.slice(3));
    expect(net.to("/api/invoices").map((r) => r.headers["idempotency-key"])).toEqual([...keys.slice(0, 4), ...keys.slice(3)]);
    expect(await listOutbox()).toEqual([]);
    expect((await getSentSale(keys[keys.length - 1]))?.invoiceNumber).toBe("FR 1/1");
  });

  it("a sale whose answer breaks after its status goes again under its key; the sales sent behind it are not", async () => {
    const keys = ["k-0", "k-1", "k-2", "k-3", "k-4"];
    await queueOffline(...keys.map((k) => () => invoicesApi.emit(sale(), k)));
    let broken = false;
    route((req) => {
      if (broken || req.path !== "/api/invoices" || req.headers["idempotency-key"] !== "k-1") return undefined;
      broken = true;
      // The connection breaks while the body is on its way, as the web view tells it.
      const cut = answer("/invoices", "post", 201, { invoice: documentRecord("FR 1/2") });
      cut.text = () => Promise.reject(new TypeError("Failed to fetch"));
      return cut;
    });
    const first = await runSync();
    expect(first.stopped).toBe(true);
    expect(first.done).not.toContain("k-1");
    const rows = await listOutbox();
    expect(rows[0]).toMatchObject({ id: "k-1", status: "pending", error: { code: "NETWORK" } });
    expect(rows.every((r) => r.status === "pending")).toBe(true);
    markOnline();
    const second = await runSync();
    expect([...first.done, ...second.done].sort()).toEqual(keys);
    const sentKeys = net.to("/api/invoices").map((r) => r.headers["idempotency-key"]);
    expect(sentKeys.filter((k) => k === "k-1")).toHaveLength(2);
    expect(sentKeys).toHaveLength(keys.length + 1);
    expect(await listOutbox()).toEqual([]);
  });

  it("sends a product created offline and the sale of it in one pass; a refused product fails the sale with DEPENDS", async () => {
    await queueOffline(() => productsApi.create({ id: "pd_0123456789abcdef0123456789abcdef", name: "Bolo" }), () => invoicesApi.emit(sale("pd_0123456789abcdef0123456789abcdef"), "k-s"));
    route((req) => (req.path === "/api/products" && req.method === "POST" ? refused("INVALID_VALUE", "Preço em falta.") : undefined));
    const result = await runSync();
    expect(result.failed).toHaveLength(2);
    expect(await getOutboxRow("k-s")).toMatchObject({ status: "failed", error: { code: "DEPENDS", message: "depende de Produto Bolo" } });
    expect(net.to("/api/invoices")).toHaveLength(0);
  });

  it("a sale refused because its store was closed meanwhile fails with the service's words, and the pass goes on", async () => {
    const closed = "Esta loja está fechada: a venda não foi registada.";
    await queueOffline(() => invoicesApi.emit(sale(), "k-closed"), () => customersApi.create({ name: "Depois" }));
    route((req) => (req.path === "/api/invoices" ? refused("STORE_CLOSED", closed) : undefined));
    const result = await runSync();
    expect(result.stopped).toBe(false);
    expect(result.failed).toEqual(["k-closed"]);
    expect(await getOutboxRow("k-closed")).toMatchObject({ status: "failed", error: { code: "STORE_CLOSED", message: closed } });
    expect(net.to("/api/customers")).toHaveLength(1);
  });

  it("a purchase waits for the supplier created before it, and fails with it", async () => {
    await queueOffline(
      () => suppliersApi.create({ id: "su_0123456789abcdef0123456789abcdef", name: "Forn" }),
      () => purchasesApi.create({ supplierId: "su_0123456789abcdef0123456789abcdef", warehouseId: "w1", items: [] }),
      () => expensesApi.create({ supplierId: "su_0123456789abcdef0123456789abcdef", date: "2026-01-01", category: "outros", total: 10 } as RequestOf<"/expenses", "post">),
    );
    route((req) => (req.path === "/api/suppliers" ? refused("INVALID_NIF", "NIF inválido.") : undefined));
    await runSync();
    expect((await listOutbox()).map((r) => [r.kind, r.error?.code])).toEqual([
      ["supplier.create", "INVALID_NIF"],
      ["purchase.create", "DEPENDS"],
      ["expense.create", "DEPENDS"],
    ]);
    expect(net.to("/api/purchases")).toHaveLength(0);
  });

  it("counts a conflict on values the service already holds as sent, and keeps a real one for the user", async () => {
    await queueOffline(
      () => customersApi.update("cu_1", { name: "Ana", nif: "5000", limit: 1 } as RequestOf<"/customers/{id}", "put">, "2026-01-01"),
      () => customersApi.update("cu_2", { name: "Rui", nif: "1" }, "2026-01-01"),
    );
    route((req) =>
      req.path === "/api/customers/cu_1"
        ? refused("CONFLICT", "Mudou.", { id: "cu_1", name: "Ana", nif: "5000", limit: 1.0000000001, notes: null, updatedAt: "x" })
        : req.path === "/api/customers/cu_2"
          ? refused("CONFLICT", "Mudou.", { name: "Rui", nif: "2" })
          : undefined,
    );
    const result = await runSync();
    expect(result.done).toHaveLength(1);
    expect(result.conflict).toHaveLength(1);
    const [left] = await listOutbox();
    expect(left).toMatchObject({ status: "conflict", error: { code: "CONFLICT", current: { nif: "2" } } });
  });

  it("an edit queued after a lost answer of one's own earlier edit is applied, not a conflict; another's change still is", async () => {
    // The service's record and its answers by key, as the service keeps them.
    const record = customerRecord("cu_1", { name: "Ana", nif: "5000", updatedAt: "2026-01-01T00:00:00.000Z" });
    const answered = new Map<string, typeof record>();
    let stamp = 1;
    let loseNext = false;
    route((req) => {
      if (req.path !== "/api/customers/cu_1" || req.method !== "PUT") return undefined;
      const key = req.headers["idempotency-key"];
      const done = answered.get(key);
      if (done) return answer("/customers/{id}", "put", 200, { item: done });
      if (req.headers["x-base-updated-at"] !== record.updatedAt) return refused("CONFLICT", "O registo foi alterado entretanto.", { ...record });
      Object.assign(record, req.json as object, { updatedAt: "2026-01-02T00:00:0" + stamp++ + ".000Z" });
      answered.set(key, { ...record });
      if (loseNext) {
        loseNext = false;
        return failedFetch();
      }
      return answer("/customers/{id}", "put", 200, { item: { ...record } });
    });
    await sellingOfflineOn();
    // Online: the first edit is committed and its answer lost; it waits as a row of its own.
    loseNext = true;
    await customersApi.update("cu_1", { name: "Ana Maria", nif: "5000" }, "2026-01-01T00:00:00.000Z");
    // Offline: a second edit on what the screen still shows.
    markOffline();
    await customersApi.update("cu_1", { name: "Ana Maria Silva", nif: "5000" }, "2026-01-01T00:00:00.000Z");
    markOnline();
    expect((await listOutbox()).map((r) => r.kind)).toEqual(["customer.update", "customer.update"]);
    const result = await runSync();
    expect(result.conflict).toEqual([]);
    expect(result.done).toHaveLength(2);
    expect(record.name).toBe("Ana Maria Silva");

    // Someone else's change after the user's edit is still a conflict.
    markOffline();
    await customersApi.update("cu_1", { name: "Ana M. Silva", nif: "5000" }, record.updatedAt);
    markOnline();
    Object.assign(record, { nif: "5001", updatedAt: "2026-01-03T00:00:00.000Z" });
    expect((await runSync()).conflict).toHaveLength(1);
  });

  it("holds automatic passes after the session expired, until a manual one", async () => {
    await queueOffline(() => customersApi.create({ name: "C" }));
    route((req) => (req.path === "/api/customers" ? refused("UNAUTHENTICATED") : undefined));
    expect((await runSync()).stopped).toBe(true);
    expect((await listOutbox())[0].error?.code).toBe("SESSION");
    const before = net.sent.length;
    expect(await runSync()).toMatchObject({ stopped: true, done: [] });
    expect(net.sent.length).toBe(before);
    routes = [];
    expect((await runSync({ manual: true })).done).toHaveLength(1);
  });

  it("records an issued sale as sent with its number, so it can never be discarded", async () => {
    await queueOffline(() => invoicesApi.emit(sale(), "k-9"));
    await runSync();
    expect(await getSentSale("k-9")).toMatchObject({ invoiceNumber: "FR 1/1" });
  });

  it("tries the receipts still owed after every pass, also one with nothing to send, and never one printed", async () => {
    writeCachedTenant("u1", tenantRecord("t1"));
    printReceipt.mockRejectedValue(new Error("sem impressora"));
    await queueOffline(() => invoicesApi.emit(sale(), "k-7"));
    await runSync();
    await vi.waitFor(() => expect(printReceipt).toHaveBeenCalled(), { timeout: 5000 });
    expect((await getSentSale("k-7"))?.owed).toBeDefined();
    printReceipt.mockResolvedValue(true);
    const failed = printReceipt.mock.calls.length;
    await runSync();
    await vi.waitFor(async () => expect((await getSentSale("k-7"))?.owed).toBeUndefined(), { timeout: 5000 });
    expect(printReceipt.mock.calls.length).toBeGreaterThan(failed);
    const printed = printReceipt.mock.calls.length;
    await runSync();
    await new Promise((r) => setTimeout(r, 50));
    expect(printReceipt).toHaveBeenCalledTimes(printed);
  });

  it("prints a sale's receipt after the pass that issued it, also while a catch-up of older receipts was printing", async () => {
    writeCachedTenant("u1", tenantRecord("t1"));
    let release = () => undefined as void;
    printReceipt.mockImplementation((number) =>
      number === "FR 1/1" ? new Promise<boolean>((resolve) => (release = () => resolve(true))) : Promise.resolve(true),
    );
    await queueOffline(() => invoicesApi.emit(sale(), "k-old"));
    await runSync();
    await vi.waitFor(() => expect(printReceipt).toHaveBeenCalledWith("FR 1/1"), { timeout: 5000 });
    // The older receipt still prints when the next pass issues another sale.
    route((req) => (req.path === "/api/invoices" && req.method === "POST" ? answer("/invoices", "post", 201, { invoice: documentRecord("FR 1/2") }) : undefined));
    await queueOffline(() => invoicesApi.emit(sale(), "k-new"));
    expect((await runSync()).done).toEqual(["k-new"]);
    // Not printed beside the pass: it waits its turn behind the catch-up, which then looks again.
    expect(printReceipt.mock.calls.map((c) => c[0])).toEqual(["FR 1/1"]);
    release();
    await vi.waitFor(async () => expect((await getSentSale("k-new"))?.owed).toBeUndefined(), { timeout: 5000 });
    expect(printReceipt.mock.calls.map((c) => c[0])).toEqual(["FR 1/1", "FR 1/2"]);
  });

  it("resumes a pass cut off mid-way: the row left sending goes again with the same key, what was acknowledged does not", async () => {
    await queueOffline(
      () => invoicesApi.emit(sale(), "k-a"),
      () => invoicesApi.emit(sale(), "k-b"),
    );
    // The first pass died after k-a was acknowledged and while k-b was on the wire.
    const { markSent } = await import("../offline/db");
    await markSent("k-a", "FR 1/1");
    await updateOutboxRow("k-b", { status: "sending", triedAt: "2026-12-15T10:00:00.000Z" });
    const result = await runSync();
    expect(result.done).toEqual(["k-b"]);
    expect(net.to("/api/invoices").map((r) => r.headers["idempotency-key"])).toEqual(["k-b"]);
  });

  it("shares the running pass with a caller who asks meanwhile", async () => {
    await queueOffline(() => customersApi.create({ name: "C" }));
    const [a, b] = [runSync(), runSync()];
    expect(await a).toBe(await b);
    expect(net.to("/api/customers")).toHaveLength(1);
  });

  it("raises the sync events around an automatic pass, also when a row fails, and none for a manual one", async () => {
    const events: string[] = [];
    const listen = (e: Event) => events.push(e.type);
    window.addEventListener("zuvarento-sync-start", listen);
    window.addEventListener("zuvarento-synced", listen);
    await queueOffline(() => customersApi.create({ name: "C" }));
    route((req) => (req.path === "/api/customers" ? refused("INVALID_NAME", "x") : undefined));
    await runSync({ manual: true });
    expect(events).toEqual([]);
    await queueOffline(() => customersApi.create({ name: "D" }));
    await runSync();
    expect(events).toEqual(["zuvarento-sync-start", "zuvarento-synced"]);
    window.removeEventListener("zuvarento-sync-start", listen);
    window.removeEventListener("zuvarento-synced", listen);
  });
});

describe("rows that change between a pass's listing and their send", () => {
  const P = "pd_0123456789abcdef0123456789abcdef";
  const C = "cu_0123456789abcdef0123456789abcdef";
  // Queued in this order; the movement goes first, and while the service answers it the change is made.
  const queue = async () => {
    await sellingOfflineOn();
    markOffline();
    await cashApi.movement("cs_old", { type: "entrada", amount: 1, reason: "troco" });
    await customersApi.create({ id: C, name: "C" });
    await productsApi.create({ id: P, name: "Bolo" });
    await invoicesApi.emit(sale(P), "k-s");
    markOnline();
  };
  const whileAnswering = (path: string, change: () => Promise<unknown>, reply: (req: SentRequest) => Response) =>
    route((req) =>
      req.path === path && req.method !== "GET"
        ? async () => {
            await change();
            return reply(req);
          }
        : undefined,
    );
  const ok = serviceAnswer;
  const refusedName = () => refused("INVALID_NAME", "Nome?");
  const editOffline = async () => {
    markOffline();
    await customersApi.update(C, { name: "C2" });
    markOnline();
  };

  it.each([
    ["a row discarded in another window is never sent", "/api/cash/cs_old/movements", () => discardOutboxRow(C), ok, ["/api/cash/cs_old/movements", "/api/products", "/api/invoices"]],
    ["rows forgotten at sign-out are never sent", "/api/cash/cs_old/movements", () => forgetUserRows("u1"), ok, ["/api/cash/cs_old/movements", "/api/invoices"]],
    ["a parent discarded meanwhile holds nothing back", "/api/customers", () => discardOutboxRow(P), ok, ["/api/cash/cs_old/movements", "/api/customers", "/api/invoices"]],
    ["a parent discarded while its own send is refused fails nothing for it", "/api/products", () => discardOutboxRow(P), refusedName, ["/api/cash/cs_old/movements", "/api/customers", "/api/products", "/api/invoices"]],
  ])("%s", async (_n, path, change, reply, sent) => {
    await queue();
    whileAnswering(path, change, reply);
    const result = await runSync();
    expect(net.sent.filter((r) => r.method !== "GET").map((r) => r.path)).toEqual(sent);
    expect(result.failed).toEqual([]);
    expect(await listOutbox()).toEqual([]);
  });

  it("a row edited meanwhile goes as the store holds it", async () => {
    await queue();
    whileAnswering("/api/cash/cs_old/movements", editOffline, ok);
    await runSync();
    expect(JSON.parse(String(net.to("/api/customers")[0].body))).toMatchObject({ id: C, name: "C2" });
  });
});

describe("discarding a sale", () => {
  async function saleSentOnce(): Promise<void> {
    await sellingOfflineOn();
    markOffline();
    await invoicesApi.emit(sale(), "k-d");
    markOnline();
    route((req) => (req.path === "/api/invoices" ? failedFetch() : undefined));
    await runSync();
    markOnline();
    routes = [];
  }

  it("asks the service first for a sale that went out once; one it holds becomes sent and is kept", async () => {
    await saleSentOnce();
    route((req) => (req.path === "/api/invoices/by-key/k-d" ? answer("/invoices/by-key/{key}", "get", 200, { invoice: null, local: documentRecord("FR 7/1") }) : undefined));
    expect(await discardSale("k-d")).toEqual({ outcome: "issued", invoiceNumber: "FR 7/1" });
    expect(await getOutboxRow("k-d")).toBeUndefined();
    expect(await getSentSale("k-d")).toMatchObject({ invoiceNumber: "FR 7/1" });
    expect(net.sent.filter((r) => r.path === "/api/invoices" && r.method === "POST")).toHaveLength(1);
  });

  it("drops a sale the service never received, and refuses to guess offline", async () => {
    await saleSentOnce();
    markOffline();
    expect(await discardSale("k-d")).toMatchObject({ outcome: "refused" });
    expect(await getOutboxRow("k-d")).toBeDefined();
    markOnline();
    route((req) => (req.path === "/api/invoices/by-key/k-d" ? refused("NOT_FOUND", "Documento não encontrado.") : undefined));
    expect(await discardSale("k-d")).toEqual({ outcome: "discarded" });
    expect(await getOutboxRow("k-d")).toBeUndefined();
  });

  it("discards in the host's engine, which has the Web Locks but no AbortSignal.timeout", async () => {
    const timeout = Object.getOwnPropertyDescriptor(AbortSignal, "timeout");
    const locks = { request: (_name: string, options: { signal?: AbortSignal }, work: () => Promise<unknown>) => (options.signal?.aborted ? Promise.reject(new Error("aborted")) : work()) };
    Object.defineProperty(globalThis.navigator, "locks", { value: locks, configurable: true });
    delete (AbortSignal as { timeout?: unknown }).timeout;
    try {
      await saleSentOnce();
      route((req) => (req.path === "/api/invoices/by-key/k-d" ? refused("NOT_FOUND", "Documento não encontrado.") : undefined));
      expect(await discardSale("k-d")).toEqual({ outcome: "discarded" });
      expect(await getOutboxRow("k-d")).toBeUndefined();
    } finally {
      if (timeout) Object.defineProperty(AbortSignal, "timeout", timeout);
      delete (globalThis.navigator as { locks?: unknown }).locks;
    }
  });

  it("a discard that waited for a pass which issued the sale says it came too late, with the document", async () => {
    await sellingOfflineOn();
    markOffline();
    await invoicesApi.emit(sale(), "k-late");
    markOnline();
    // The pass holds the lock and issues the sale; the discard asked meanwhile runs after it.
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    route((req) => (req.path === "/api/invoices" && req.method === "POST" ? () => held.then(() => answer("/invoices", "post", 201, { invoice: documentRecord("FR 2026/99") })) : undefined));
    let granted: Promise<unknown> = Promise.resolve();
    const locks = {
      request: (_name: string, _options: unknown, work: () => Promise<unknown>) => {
        const mine = granted.then(() => work());
        granted = mine.catch(() => undefined);
        return mine;
      },
    };
    Object.defineProperty(globalThis.navigator, "locks", { value: locks, configurable: true });
    try {
      const pass = runSync();
      await vi.waitFor(() => expect(net.sent.some((r) => r.path === "/api/invoices")).toBe(true));
      const discard = discardSale("k-late");
      release();
      await pass;
      expect(await discard).toEqual({ outcome: "issued", invoiceNumber: "FR 2026/99", late: true });
      expect(await getSentSale("k-late")).toMatchObject({ invoiceNumber: "FR 2026/99" });
    } finally {
      delete (globalThis.navigator as { locks?: unknown }).locks;
    }
  });

  it("drops a sale that never went out without asking", async () => {
    await sellingOfflineOn();
    markOffline();
    await invoicesApi.emit(sale(), "k-new");
    expect(await discardSale("k-new")).toEqual({ outcome: "discarded" });
    expect(net.sent).toHaveLength(0);
  });
});

describe("the user of a row", () => {
  it("sends no row of a user who signed out during the pass under the next user's session", async () => {
    await sellingOfflineOn();
    markOffline();
    await customersApi.create({ name: "Cliente de A" });
    await invoicesApi.emit(sale(), "k-a1");
    await invoicesApi.emit(sale(), "k-a2");
    markOnline();
    // A signs out while the first row is on the wire, and B, of another company, signs in.
    route((req) => {
      if (req.path !== "/api/customers" || req.method !== "POST") return undefined;
      clearSession();
      setSessionTokens("token-de-B", "refresh-de-B");
      signInAs("u2", { tenantId: "t2", name: "Beto" });
      return answer("/customers", "post", 201, { item: customerRecord("srv") });
    });
    const result = await runSync();
    expect(result.stopped).toBe(true);
    expect(net.sent.filter((r) => r.path === "/api/invoices")).toHaveLength(0);
    expect((await listOutbox()).filter((r) => r.uid === "u1").map((r) => [r.id, r.status])).toEqual([
      ["k-a1", "pending"],
      ["k-a2", "pending"],
    ]);
    // B's own pass leaves A's rows alone.
    await runSync({ manual: true });
    expect(net.sent.filter((r) => r.path === "/api/invoices")).toHaveLength(0);
  });

  it("never merges a later edit into a row whose online try may have reached the service", async () => {
    // The online try committed on the service, and its answer was lost: the row is queued, tried.
    route((req) => (req.path === "/api/customers" && req.method === "POST" ? failedFetch() : undefined));
    const created = await customersApi.create({ name: "Maria" });
    const id = String((created.item as { id: string }).id);
    routes = [];
    markOffline();
    await customersApi.update(id, { name: "Maria v2" });
    const rows = await listOutbox();
    expect(rows.map((r) => r.kind)).toEqual(["customer.create", "customer.update"]);
    expect(rows[0].body.name).toBe("Maria");
    expect(rows[0].triedAt).toBeDefined();
    markOnline();
    await runSync();
    const sent = net.sent.filter((r) => r.path.startsWith("/api/customers") && r.method !== "GET");
    expect(sent.map((r) => (r.json as { name: string }).name)).toEqual(["Maria", "Maria", "Maria v2"]);
    // The online try and the queued one are one write: one key, one body.
    expect(sent[1].headers["idempotency-key"]).toBe(sent[0].headers["idempotency-key"]);
    expect(sent[1].json).toEqual(sent[0].json);
  });
});

describe("errors", () => {
  it("keeps ApiError for refusals the gateway makes", async () => {
    markOffline();
    const error = await categoriesApi.create({ name: "x" }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
  });
});
