import { beforeEach, describe, expect, it } from "vitest";
import { loadSecrets } from "../../session";
import { ApiError } from "../errors";
import { answer, freshPage, installFetch, json, on, text, type FakeFetch } from "../testing";
import { documentRecord, refused } from "../testRecords";
import { cashApi, customersApi, invoicesApi, purchasesApi, reportsApi, stockApi, tenantApi, categoriesApi, activityApi, productsApi, expensesApi } from ".";

let net: FakeFetch;

beforeEach(async () => {
  freshPage();
  await loadSecrets();
  // These tests read what the endpoints send; what they are answered is no answer of the service.
  net = installFetch((req) => (req.path.startsWith("/api/") ? json(200, {}) : undefined));
});

const SALE = { invoiceType: "FR" as const, customer: { name: "Consumidor final" }, items: [{ description: "Pão", quantity: 1, unitPrice: 100, iva: 14 }] };
const hexId = (prefix: string) => new RegExp(`^${prefix}_[0-9a-f]{32}$`);

type Case = {
  name: string;
  call: () => Promise<unknown>;
  method: string;
  path: string;
  body?: unknown;
  noBody?: boolean;
  headers?: Record<string, string>;
};

const cases: Case[] = [
  { name: "tenant get", call: () => tenantApi.get(), method: "GET", path: "/api/tenant", noBody: true },
  { name: "convert without body sends {}", call: () => invoicesApi.convert("FT 1"), method: "POST", path: "/api/invoices/FT%201/convert-to-receipt", body: {} },
  { name: "receive without body sends no body", call: () => purchasesApi.receive("pc_1"), method: "POST", path: "/api/purchases/pc_1/receive", noBody: true },
  { name: "cash current without a station", call: () => cashApi.current(), method: "GET", path: "/api/cash/current", noBody: true },
  { name: "cash current of a station", call: () => cashApi.current("p1"), method: "GET", path: "/api/cash/current?postoId=p1" },
  { name: "saveCount with an id sends the body unchanged", call: () => stockApi.saveCount("sc_9", { warehouseId: "w", lines: [] }), method: "PUT", path: "/api/stock/counts/sc_9", body: { warehouseId: "w", lines: [] } },
  { name: "report origin all sends no origin", call: () => reportsApi.sales({ from: "2026-01-01", to: "2026-01-31", origin: "all" }), method: "GET", path: "/api/reports/sales?from=2026-01-01&to=2026-01-31" },
  { name: "report origin pos with unsold", call: () => reportsApi.sales({ from: "a", to: "b", origin: "pos", storeId: "s1", unsold: true }), method: "GET", path: "/api/reports/sales?from=a&to=b&storeId=s1&origin=pos&unsold=1" },
  { name: "product report encodes the id", call: () => reportsApi.product("p/1", { from: "a", to: "b" }), method: "GET", path: "/api/reports/product/p%2F1?from=a&to=b" },
  { name: "a document number with / is encoded", call: () => invoicesApi.get("FR FR4526S11842N/7"), method: "GET", path: "/api/invoices/FR%20FR4526S11842N%2F7" },
  { name: "fromAlerts without a supplier", call: () => purchasesApi.fromAlerts("w1"), method: "POST", path: "/api/purchases/from-alerts", body: { warehouseId: "w1" } },
  { name: "emit carries the idempotency key", call: () => invoicesApi.emit(SALE, "key-1"), method: "POST", path: "/api/invoices", body: SALE, headers: { "idempotency-key": "key-1" } },
  { name: "an update carries its base time", call: () => customersApi.update("cu_1", { name: "B" }, "2026-02-01T10:00:00.000Z"), method: "PUT", path: "/api/customers/cu_1", body: { name: "B" }, headers: { "x-base-updated-at": "2026-02-01T10:00:00.000Z" } },
  { name: "categories all", call: () => categoriesApi.all(), method: "GET", path: "/api/categories?page=1&pageSize=500" },
  { name: "activity with no params has no query", call: () => activityApi.list({ person: "", after: undefined }), method: "GET", path: "/api/activity" },
  { name: "product by code encodes the code", call: () => productsApi.byCode("12 34/5"), method: "GET", path: "/api/products/by-code?code=12%2034%2F5" },
  { name: "tenant update sends the whole company", call: () => tenantApi.update({ name: "N", address: "A", phone: "", email: "", iban: "", bankName: "" }), method: "PATCH", path: "/api/tenant", body: { company: { name: "N", address: "A", phone: "", email: "", iban: "", bankName: "" } } },
];

describe("endpoint requests", () => {
  it.each(cases)("$name", async (c) => {
    await c.call();
    const [req] = net.sent;
    expect(net.sent).toHaveLength(1);
    expect(req.method).toBe(c.method);
    expect(req.path).toBe(c.path);
    if (c.noBody) expect(req.body).toBeUndefined();
    if (c.body !== undefined) expect(req.json).toEqual(c.body);
    for (const [k, v] of Object.entries(c.headers ?? {})) expect(req.headers[k]).toBe(v);
  });
});

describe("file uploads carry the file's type, and opaque bytes when it has none", () => {
  const typed = new File(["%PDF"], "fact.pdf", { type: "application/pdf" });
  const untyped = new File(["\x00\x01"], "fact.bin");
  it.each<[string, () => Promise<unknown>, string, string]>([
    ["purchase attachment with a type", () => purchasesApi.attach("pc_1", typed), "/api/purchases/pc_1/attachment?name=fact.pdf", "application/pdf"],
    ["purchase attachment without a type", () => purchasesApi.attach("pc_1", untyped), "/api/purchases/pc_1/attachment?name=fact.bin", "application/octet-stream"],
    ["expense attachment without a type", () => expensesApi.uploadAttachment("ex_1", untyped), "/api/expenses/ex_1/attachment?name=fact.bin", "application/octet-stream"],
    ["product image without a type", () => productsApi.uploadImage("pd_1", new Blob(["img"])), "/api/products/pd_1/image", "application/octet-stream"],
  ])("%s", async (_n, call, path, type) => {
    await call();
    expect(net.sent[0].path).toBe(path);
    expect(net.sent[0].headers["content-type"]).toBe(type);
  });
});

describe("client ids and client times", () => {
  it.each<[string, () => Promise<unknown>, string, string]>([
    ["customers", () => customersApi.create({ name: "A" }), "/api/customers", "cu"],
    ["categories", () => categoriesApi.create({ name: "A" }), "/api/categories", "ct"],
    ["stock counts without an id", () => stockApi.saveCount(null, { warehouseId: "w", lines: [] }), "/api/stock/counts", "sc"],
    ["cash movements", () => cashApi.movement("cs_1", { type: "entrada", amount: 1, reason: "troco" }), "/api/cash/cs_1/movements", "mv"],
  ])("%s get a client id", async (_n, call, path, prefix) => {
    await call();
    expect(net.sent[0].path).toBe(path);
    expect(net.sent[0].method).toBe("POST");
    expect((net.sent[0].json as { id: string }).id).toMatch(hexId(prefix));
  });

  it("cash open stamps the client time unless given", async () => {
    await cashApi.open({ postoId: "p1", openingFloat: 0 });
    await cashApi.open({ postoId: "p1", openingFloat: 0, openedAtClient: "2026-01-01T08:00:00.000Z", id: "cs_x" });
    const [a, b] = net.sent.map((r) => r.json as Record<string, string>);
    expect(a.openedAtClient).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(a.id).toMatch(hexId("cs"));
    expect(b).toMatchObject({ openedAtClient: "2026-01-01T08:00:00.000Z", id: "cs_x" });
  });
});

describe("answers", () => {
  it("the documents list copies documents to items", async () => {
    const doc = documentRecord("FT 2026/1");
    installFetch(on("/api/documents?page=1", answer("/documents", "get", 200, { documents: [doc], fiscalTotal: doc.total, page: 1, pageSize: 20, total: 1, pages: 1 })));
    const list = await invoicesApi.list({ page: 1 });
    expect(list.items).toEqual([doc]);
    expect(list.documents).toEqual([doc]);
  });

  it("exportAll reads every page, each from the cursor the one before ended at, with the filters", async () => {
    const doc = (n: number) => documentRecord("FT 2026/" + n);
    const pages: Record<string, { documents: ReturnType<typeof doc>[]; next: string | null }> = {
      "": { documents: [doc(1), doc(2)], next: "t2~2" },
      "t2~2": { documents: [doc(3), doc(4)], next: "t4~4" },
      "t4~4": { documents: [doc(5)], next: null },
    };
    const f = installFetch((req) => answer("/documents/export", "get", 200, pages[new URL(req.url).searchParams.get("after") ?? ""]));
    const exported = await invoicesApi.exportAll({ month: "2026-03", q: "Ana" });
    expect(exported.documents).toEqual([1, 2, 3, 4, 5].map(doc));
    expect(f.sent.map((r) => r.path)).toEqual([
      "/api/documents/export?month=2026-03&q=Ana",
      "/api/documents/export?month=2026-03&q=Ana&after=t2%7E2",
      "/api/documents/export?month=2026-03&q=Ana&after=t4%7E4",
    ]);
  });

  it.each([
    ["a refusal with error and code", refused("NOT_FOUND", "Documento não existe."), { message: "Documento não existe.", code: "NOT_FOUND", status: 404 }],
    ["a refusal without a body", text(500, "oops"), { message: "Erro 500. Tente novamente.", code: "ERROR", status: 500 }],
  ])("pdfFile: %s is an ApiError without body", async (_n, reply, expected) => {
    installFetch(() => reply);
    const error = await invoicesApi.pdfFile("FT 1").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject(expected);
    expect((error as ApiError).body).toBeUndefined();
  });

  it("pdfFile passes the caller's signal and gives the bytes", async () => {
    const f = installFetch(() => new Response(new Uint8Array([37, 80, 68, 70]), { status: 200 }));
    const controller = new AbortController();
    const bytes = await invoicesApi.pdfFile("FT 1", controller.signal);
    expect(new Uint8Array(bytes)).toEqual(new Uint8Array([37, 80, 68, 70]));
    expect(f.sent[0].path).toBe("/api/invoices/FT%201/pdf/file");
    expect((f.fetch.mock.calls[0][1] as RequestInit).signal).toBe(controller.signal);
  });
});
