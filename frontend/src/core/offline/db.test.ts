import { openDB } from "idb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { answer, failedFetch, freshPage, installFetch } from "../api/testing";
import { customerRecord, pageOf, productRecord, refused, stockLevelRecord, warehouseRecord, warehousesAnswer } from "../api/testRecords";
import { markOffline } from "../network";
import { SELECTED_STORE_KEY } from "../session/session";
import {
  countDatasetRecords,
  datasetItems,
  DB_NAME,
  discardOutboxRow,
  getPendingSaleCount,
  getResponse,
  getSentSale,
  holdOutboxNotices,
  listOutbox,
  markSent,
  openOfflineDb,
  OUTBOX_NOTICE_MS,
  OUTBOX_PASS_NOTICE_MS,
  passStep,
  purgeResponses,
  putResponse,
  readDatasetRecords,
  refreshPendingSaleCount,
  responseKey,
  retryOutboxRow,
  updateOutboxRow,
} from "./db";
import { ensureLegacyMigrated } from "./legacy";
import { answerFromCache } from "./gateway";
import { cachedStoreLevels, getLastPrefetchAt, prefetch } from "./prefetch";
import type { OutboxRow } from "./rows";
import { emptyRead, freshOfflineStore, signInAs } from "./testing";

beforeEach(async () => {
  freshPage();
  await freshOfflineStore();
});

const NOW = "2026-12-15T10:00:00.000Z";
const row = (id: string, seq: number, patch: Partial<OutboxRow> = {}): OutboxRow =>
  ({ id, kind: "customer.create", body: {}, path: "/customers", method: "POST", uid: "u1", tenantId: "t1", storeId: null, postoId: null, createdAt: NOW, status: "pending", label: "x", seq, target: "customer:" + id, ...patch }) as OutboxRow;

describe("cached answers", () => {
  it("one record for the same query in any order; one per store", async () => {
    signInAs("u1");
    expect(responseKey("u", "t", null, "get", "/customers?page=2&q=a")).toBe(responseKey("u", "t", null, "GET", "/customers?q=a&page=2"));
    localStorage.setItem(SELECTED_STORE_KEY, "s1");
    await putResponse("/stock", { at: "s1" });
    localStorage.setItem(SELECTED_STORE_KEY, "s2");
    expect(await getResponse("/stock")).toBeUndefined();
    await putResponse("/stock", { at: "s2" });
    localStorage.setItem(SELECTED_STORE_KEY, "s1");
    expect((await getResponse("/stock"))?.data).toEqual({ at: "s1" });
  });

  it("a user without a company works under their uid; nobody signed in caches nothing", async () => {
    localStorage.setItem("zuvarento.cache.me", JSON.stringify({ uid: "u9", tenantId: "" }));
    await putResponse("/tenant", 1);
    expect((await getResponse("/tenant"))?.tenantId).toBe("u9");
    localStorage.removeItem("zuvarento.cache.me");
    await putResponse("/tenant", 2);
    expect(await getResponse("/tenant")).toBeUndefined();
  });

  it("drops a copy of 31 days at the next start and keeps one of 29", async () => {
    signInAs("u1");
    const db = await openOfflineDb();
    const day = 86_400_000;
    const now = Date.parse(NOW);
    await db.put("responses", { key: "old", uid: "u1", tenantId: "t1", path: "/a", data: 1, at: new Date(now - 31 * day).toISOString() });
    await db.put("responses", { key: "young", uid: "u1", tenantId: "t1", path: "/b", data: 1, at: new Date(now - 29 * day).toISOString() });
    await purgeResponses(now);
    expect((await db.getAll("responses")).map((r) => r.key)).toEqual(["young"]);
  });
});

describe("the outbox's own operations", () => {
  it("retry frees the rows that failed only because they depended on it", async () => {
    const db = await openOfflineDb();
    await db.put("outbox", row("cu_1", 1, { status: "failed", error: { code: "VALIDATION", message: "x" } }));
    await db.put("outbox", row("op_2", 2, { kind: "customer.update", status: "failed", error: { code: "DEPENDS", message: "d" }, waitingFor: "cu_1" }));
    await db.put("outbox", row("op_3", 3, { kind: "customer.update", status: "failed", error: { code: "VALIDATION", message: "v" }, waitingFor: "cu_1" }));
    expect(await retryOutboxRow("cu_1")).toBe(true);
    expect((await listOutbox()).map((r) => [r.id, r.status, r.error?.code])).toEqual([
      ["cu_1", "pending", undefined],
      ["op_2", "pending", undefined],
      ["op_3", "failed", "VALIDATION"],
    ]);
    expect(await retryOutboxRow("none")).toBe(false);
  });

  it("never discards a sale being sent or already issued; a failed customer goes and the page is told", async () => {
    const db = await openOfflineDb();
    await db.put("outbox", row("k-1", 1, { kind: "invoice.emit", status: "sending" }));
    await db.put("outbox", row("k-2", 2, { kind: "invoice.emit", status: "failed" }));
    await db.put("sent", { id: "k-2", invoiceNumber: "FR 1", at: NOW });
    await db.put("outbox", row("cu_1", 3, { status: "failed" }));
    const told = vi.fn();
    window.addEventListener("zuvarento-outbox", told);
    expect(await discardOutboxRow("k-1")).toBe(false);
    expect(await discardOutboxRow("k-2")).toBe(false);
    expect(told).not.toHaveBeenCalled();
    expect(await discardOutboxRow("cu_1")).toBe(true);
    expect(told).toHaveBeenCalledTimes(1);
    expect(getPendingSaleCount()).toBe(2);
    window.removeEventListener("zuvarento-outbox", told);
  });

  it("a burst of changes is told at once and then once more for the rest, with the last sale count", async () => {
    // The clock stands still, so every change falls within the first one's notice time, and the
    // notice after it waits until the test moves the clock (the database keeps its own scheduling).
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    try {
      const db = await openOfflineDb();
      for (let i = 1; i <= 20; i++) await db.put("outbox", row("k-" + i, i, { kind: "invoice.emit" }));
      const told = vi.fn();
      window.addEventListener("zuvarento-outbox", told);
      for (let i = 1; i <= 20; i++) await updateOutboxRow("k-" + i, { status: "sending" });
      expect(told).toHaveBeenCalledTimes(1);
      expect(await discardOutboxRow("k-20")).toBe(false);
      await db.delete("outbox", "k-20");
      await markSent("k-19", "FR 19");
      expect(told).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(OUTBOX_NOTICE_MS);
      await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(2), { timeout: 2000 });
      expect(getPendingSaleCount()).toBe(18);
      // Nothing is left to tell: a later notice would be a third.
      await vi.advanceTimersByTimeAsync(2 * OUTBOX_NOTICE_MS);
      await refreshPendingSaleCount();
      await refreshPendingSaleCount();
      expect(told).toHaveBeenCalledTimes(2);
      window.removeEventListener("zuvarento-outbox", told);
    } finally {
      vi.useRealTimers();
    }
  });

  it("while a pass holds the notices its rows are told together, and what is left when it ends", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    const counts: number[] = [];
    const told = () => counts.push(getPendingSaleCount());
    try {
      const db = await openOfflineDb();
      for (let i = 1; i <= 20; i++) await db.put("outbox", row("k-" + i, i, { kind: "invoice.emit" }));
      window.addEventListener("zuvarento-outbox", told);
      const release = holdOutboxNotices();
      for (let i = 1; i <= 10; i++) await markSent("k-" + i, "FR " + i);
      // The quiet time of an ordinary burst passes: still the first notice only.
      await vi.advanceTimersByTimeAsync(OUTBOX_NOTICE_MS);
      for (let i = 11; i <= 15; i++) await markSent("k-" + i, "FR " + i);
      expect(counts).toEqual([19]);
      await release();
      expect(counts).toEqual([19, 5]);
      await release();
      await vi.advanceTimersByTimeAsync(OUTBOX_PASS_NOTICE_MS);
      expect(counts).toEqual([19, 5]);
      // Released, a change is told in the ordinary time again.
      await markSent("k-16", "FR 16");
      await vi.advanceTimersByTimeAsync(OUTBOX_NOTICE_MS);
      await vi.waitFor(() => expect(counts).toEqual([19, 5, 4]), { timeout: 2000 });
    } finally {
      window.removeEventListener("zuvarento-outbox", told);
      vi.useRealTimers();
    }
  });

  it.each([
    ["a pending row is marked sending, its error dropped", { error: { code: "WAITING", message: "w" }, waitingFor: "x" }, true],
    ["a row being sent elsewhere is left alone", { status: "sending" }, false],
    ["a row refused meanwhile is left alone", { status: "failed", error: { code: "VALIDATION", message: "v" } }, false],
    ["a row gone is not written back", null, false],
  ] as [string, Partial<OutboxRow> | null, boolean][])("a pass's step to its next row: %s; the sent row leaves all the same", async (_n, stored, marked) => {
    const db = await openOfflineDb();
    await db.put("outbox", row("k-1", 1, { kind: "invoice.emit", status: "sending" }));
    if (stored) await db.put("outbox", row("cu_2", 2, stored));
    const answer = await passStep({ sent: { id: "k-1", invoiceNumber: "FR 1" }, sending: { id: "cu_2", patch: { status: "sending" } } });
    const left = await listOutbox();
    expect(await getSentSale("k-1")).toMatchObject({ invoiceNumber: "FR 1" });
    const expected = !stored ? [] : [marked ? { ...row("cu_2", 2), status: "sending" } : row("cu_2", 2, stored)];
    expect(left).toEqual(expected);
    expect(answer).toEqual(marked ? left[0] : undefined);
  });

  it("a row write interrupted before commit leaves the row as it was", async () => {
    const db = await openOfflineDb();
    await db.put("outbox", row("cu_1", 1));
    const tx = db.transaction("outbox", "readwrite");
    tx.store.put(row("cu_1", 1, { status: "failed", label: "half" })).catch(() => undefined);
    tx.abort();
    await tx.done.catch(() => undefined);
    expect(await updateOutboxRow("missing", { status: "failed" })).toBeUndefined();
    expect(await listOutbox()).toEqual([row("cu_1", 1)]);
  });
});

describe("a database of the first version", () => {
  it("keeps an issued sale as sent, drops the sent rows and gives the waiting ones their target", async () => {
    const old = await openDB(DB_NAME, 1, {
      upgrade(db) {
        const outbox = db.createObjectStore("outbox", { keyPath: "id" });
        outbox.createIndex("seq", "seq");
        outbox.createIndex("status", "status");
        db.createObjectStore("responses", { keyPath: "key" });
      },
    });
    await old.put("outbox", { id: "k-1", kind: "invoice.emit", status: "done", seq: 1, body: {} });
    await old.put("outbox", { id: "cu_1", kind: "customer.create", status: "done", seq: 2, body: {} });
    await old.put("outbox", { id: "cu_2", kind: "customer.create", status: "pending", seq: 3, body: {}, path: "/customers" });
    old.close();
    const rows = await listOutbox();
    expect(rows.map((r) => [r.id, r.target])).toEqual([["cu_2", "customer:cu_2"]]);
    expect(await getSentSale("k-1")).toMatchObject({ invoiceNumber: "" });
  });
});

describe("a database of the third version", () => {
  it("loses the indexes of the sets and of the copies and keeps the records, read and counted by their keys", async () => {
    const old = await openDB(DB_NAME, 3, {
      upgrade(db) {
        for (const name of ["responses", "sent"]) db.createObjectStore(name, { keyPath: name === "sent" ? "id" : "key" });
        db.createObjectStore("meta");
        const outbox = db.createObjectStore("outbox", { keyPath: "id" });
        for (const index of ["seq", "status", "kind"]) outbox.createIndex(index, index);
        const records = db.createObjectStore("records", { keyPath: "key" });
        records.createIndex("set", ["scope", "set"]);
        records.createIndex("code", ["scope", "set", "code"]);
        records.createIndex("barcode", ["scope", "set", "barcode"]);
        records.createIndex("gen", ["scope", "set", "gen"]);
      },
    });
    const record = (set: string, id: string) => ({ key: "u1|t1||" + set + "|" + id, scope: "u1|t1|", set, id, code: "C-" + id, barcode: "", gen: 1, data: { id } });
    for (const r of [record("dataset:/products", "p1"), record("dataset:/products", "p2"), record("dataset:/customers", "c1")]) await old.put("records", r);
    old.close();
    const db = await openOfflineDb();
    expect([...db.transaction("records").store.indexNames].sort()).toEqual(["barcode", "code"]);
    expect(await readDatasetRecords("u1|t1|", "dataset:/products")).toEqual([{ id: "p1" }, { id: "p2" }]);
    expect(await countDatasetRecords("u1|t1|", "dataset:/customers")).toBe(1);
  });
});

describe("the older local-storage queue", () => {
  it("becomes rows once, the failed one failed, without station for the web queue", async () => {
    localStorage.setItem(
      "zuvarento.balcao.fila.web",
      JSON.stringify([
        { id: "old-1", body: { customer: {}, items: [], pos: { cashSessionId: "cs" } }, soldAt: NOW, total: 10 },
        { id: "old-2", body: { customer: {}, items: [] }, total: 5, error: "Recusada" },
        { id: "", body: {} },
      ]),
    );
    expect(await ensureLegacyMigrated()).toBe(false);
    expect(localStorage.getItem("zuvarento.balcao.fila.web")).not.toBeNull();
    const { resetLegacyForTests } = await import("./legacy");
    resetLegacyForTests();
    signInAs("u1");
    expect(await ensureLegacyMigrated()).toBe(true);
    const rows = await listOutbox();
    expect(rows.map((r) => [r.id, r.status, r.postoId, r.error?.code, r.label])).toEqual([
      ["old-1", "pending", null, undefined, "Venda 10,00 Kz"],
      ["old-2", "failed", null, "FAILED", "Venda 5,00 Kz"],
    ]);
    expect((rows[0].body.pos as { soldOfflineAt: string }).soldOfflineAt).toBe(NOW);
    expect(localStorage.getItem("zuvarento.balcao.fila.web")).toBeNull();
    resetLegacyForTests();
    localStorage.setItem("zuvarento.balcao.fila.p1", JSON.stringify([{ id: "late", body: {} }]));
    await ensureLegacyMigrated();
    expect(await listOutbox()).toHaveLength(2);
  });
});

async function findProductByCodeOffline(code: string): Promise<unknown> {
  return ((await answerFromCache("/products/by-code?code=" + encodeURIComponent(code))) as { item: unknown }).item;
}

describe("prefetch", () => {
  const customers = Array.from({ length: 5230 }, (_, i) => customerRecord("c" + i));
  const paged = (all: typeof customers, url: URL) => {
    const p = Number(url.searchParams.get("page"));
    const size = Number(url.searchParams.get("pageSize"));
    return answer("/customers", "get", 200, { items: all.slice((p - 1) * size, p * size), page: p, pageSize: size, total: all.length, pages: Math.ceil(all.length / size) });
  };

  const items = async (set: string) => (await datasetItems(await getResponse(set), set)) ?? [];

  it("keeps the limit, reads the catalogue and the customers by key in pages of 500, and a failed step keeps the last complete time", async () => {
    signInAs("u1");
    const products = Array.from({ length: 6000 }, (_, i) => productRecord("p" + String(i).padStart(4, "0"), { code: "C" + i }));
    let documentsFail = false;
    const net = installFetch((req) => {
      const url = new URL(req.url);
      const p = url.pathname.replace(/^(\/api)+/, "");
      if (p === "/customers") return paged(customers, url);
      if (p === "/products") {
        // By the key of the page before: the page after that product, whatever its number says.
        const after = url.searchParams.get("after");
        const from = after ? products.findIndex((x) => x.id === after) + 1 : 0;
        const size = Number(url.searchParams.get("pageSize"));
        return answer("/products", "get", 200, { items: products.slice(from, from + size), page: Number(url.searchParams.get("page")), pageSize: size, total: products.length, pages: Math.ceil(products.length / size) });
      }
      if (p === "/stock/warehouses") return answer("/stock/warehouses", "get", 200, warehousesAnswer([warehouseRecord("w1"), warehouseRecord("w2", { main: true })]));
      if (p === "/stock") return answer("/stock", "get", 200, { ...pageOf([stockLevelRecord("w2", "p1", 10)]), summary: { low: 0, products: 1, value: null } });
      if (p === "/changes/cursor") return answer("/changes/cursor", "get", 200, { cursor: 7 });
      if (p === "/documents" && documentsFail) return failedFetch();
      if (p === "/purchases") return refused("FORBIDDEN", "Sem permissão.");
      return emptyRead(req);
    });
    await prefetch();
    expect(await items("dataset:/customers")).toHaveLength(5000);
    const customerPages = net.sent.filter((r) => r.path.startsWith("/api/customers?") && r.path.includes("pageSize=500"));
    expect(customerPages).toHaveLength(10);
    expect(customerPages.slice(1).every((r) => r.path.includes("after="))).toBe(true);
    const catalogue = await items("dataset:/products");
    expect(new Set(catalogue.map((x) => (x as { id: string }).id)).size).toBe(6000);
    const pages = net.sent.filter((r) => r.path.startsWith("/api/products?") && r.path.includes("pageSize=500"));
    expect(pages).toHaveLength(12);
    expect(pages.slice(1).every((r) => r.path.includes("after="))).toBe(true);
    // One record each, found by its code.
    expect(await (await openOfflineDb()).count("records")).toBe(5000 + 6000 + 1);
    expect(await findProductByCodeOffline("C4321")).toMatchObject({ id: "p4321" });
    const first = await getLastPrefetchAt();
    expect(first).toMatch(/Z$/);
    expect(net.sent.some((r) => r.path.startsWith("/api/stock?warehouseId=w2"))).toBe(true);

    documentsFail = true;
    const told = vi.fn();
    window.addEventListener("zuvarento-prefetch", told);
    await new Promise((r) => setTimeout(r, 5));
    const { markOnline } = await import("../network");
    await prefetch();
    markOnline();
    expect(told).toHaveBeenCalledTimes(1);
    expect(await getLastPrefetchAt()).toBe(first);
    window.removeEventListener("zuvarento-prefetch", told);
  });

  it("gives the offline stock of a warehouse with queued sales taken off", async () => {
    signInAs("u1");
    await putResponse("dataset:/stock?warehouseId=st_1", { items: [{ productId: "p1", warehouseId: "st_1", qty: 10 }] });
    const db = await openOfflineDb();
    await db.put("outbox", row("k", 1, { kind: "invoice.emit", storeId: "st_1", body: { items: [{ productId: "p1", quantity: 2 }] } }));
    expect(await cachedStoreLevels("st_1")).toEqual(new Map([["p1", 8]]));
    expect(await cachedStoreLevels("none")).toEqual(new Map());
    // The whole warehouse, past any page of the lists.
    await putResponse("dataset:/stock?warehouseId=st_2", { items: Array.from({ length: 6000 }, (_, i) => ({ productId: "p" + i, warehouseId: "st_2", qty: i })) });
    const all = await cachedStoreLevels("st_2");
    expect([all.size, all.get("p5999")]).toEqual([6000, 5999]);
  });

  it("does nothing offline", async () => {
    signInAs("u1");
    const net = installFetch();
    markOffline();
    const told = vi.fn();
    window.addEventListener("zuvarento-prefetch", told);
    await prefetch();
    expect(net.sent).toHaveLength(0);
    expect(told).not.toHaveBeenCalled();
    window.removeEventListener("zuvarento-prefetch", told);
  });
});
