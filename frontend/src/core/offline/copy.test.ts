// The offline copy's life: a run works for the user it started for and stops when another signs in,
// a whole copy keeps the service's cursor and later runs take the changes since it, the copy
// outlives its user's sign-out and is never another user's, and a run that did not complete is
// tried again soon. The fake service answers as the service's lists and changes feed do.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { answer, failedFetch, freshPage, installFetch, type Reply } from "../api/testing";
import { productRecord, stockLevelRecord, warehouseRecord, warehousesAnswer } from "../api/testRecords";
import { clearUserResponses, COPY_PAGE_EVENT, datasetItems, datasetScope, getResponse, openOfflineDb, sessionContext, type CopyPage } from "./db";
import { answerFromCache } from "./gateway";
import { getLastPrefetchAt, prefetch, prefetchDetail, prefetchWanted, refreshCopy, retryDelay, RETRY_FIRST_MS, RETRY_LAST_MS, type PrefetchDetail } from "./prefetch";
import { emptyRead, freshOfflineStore, signInAs } from "./testing";

beforeEach(async () => {
  freshPage();
  await freshOfflineStore();
});

interface Catalogue {
  products: ReturnType<typeof productRecord>[];
  levels: Map<string, number>;
  cursor: number;
  // What the feed answers after each cursor: written, removed.
  changes: { seq: number; put?: string; remove?: string }[];
}

const product = (id: string, name = "Produto " + id) => productRecord(id, { name, code: "SKU-" + id, barcode: "560" + id });
const level = (cat: Catalogue, x: Catalogue["products"][number]) => stockLevelRecord("w1", x.id, cat.levels.get(x.id) ?? 0, { code: x.code, barcode: x.barcode });

/** A fake of the service for one company: lists by key, the cursor and the changes feed. */
function service(of: () => Catalogue, hooks: { products?: (url: URL) => Reply | undefined } = {}) {
  return installFetch((req) => {
    const cat = of();
    const url = new URL(req.url);
    const p = url.pathname.replace(/^(\/api)+/, "");
    if (p === "/products") {
      const hooked = hooks.products?.(url);
      if (hooked !== undefined) return hooked;
      const size = Number(url.searchParams.get("pageSize") ?? 40);
      const after = url.searchParams.get("after");
      const from = after ? cat.products.findIndex((x) => x.id === after) + 1 : 0;
      return answer("/products", "get", 200, { items: cat.products.slice(from, from + size), page: 1, pageSize: size, total: cat.products.length, pages: Math.max(1, Math.ceil(cat.products.length / size)) });
    }
    if (p === "/stock/warehouses") return answer("/stock/warehouses", "get", 200, warehousesAnswer([warehouseRecord("w1", { main: true })]));
    if (p === "/stock") {
      const rows = cat.products.map((x) => level(cat, x));
      return answer("/stock", "get", 200, { items: rows, page: 1, pageSize: rows.length, total: rows.length, pages: 1, summary: { low: 0, products: rows.length, value: null } });
    }
    if (p === "/changes/cursor") return answer("/changes/cursor", "get", 200, { cursor: cat.cursor });
    if (p === "/changes") {
      const since = Number(url.searchParams.get("since"));
      const news = cat.changes.filter((c) => c.seq > since);
      const put = cat.products.filter((x) => news.some((c) => c.put === x.id));
      const removed = news.flatMap((c) => (c.remove ? [c.remove] : []));
      return answer("/changes", "get", 200, {
        cursor: news.length > 0 ? news[news.length - 1].seq : since,
        more: false,
        products: put,
        removedProducts: removed,
        customers: [],
        removedCustomers: [],
        stock: put.map((x) => level(cat, x)),
        removedStock: removed.map((id) => "w1:" + id),
      });
    }
    return emptyRead(req);
  });
}

const catalogueNow = async () => {
  const set = "dataset:/products";
  return ((await datasetItems(await getResponse(set), set)) ?? []).map((x) => (x as { id: string }).id).sort();
};

const levelsNow = async () => {
  const set = "dataset:/stock?warehouseId=w1";
  return Object.fromEntries(((await datasetItems(await getResponse(set), set)) ?? []).map((x) => [(x as { productId: string }).productId, (x as { qty: number }).qty]));
};

describe("a run belongs to the user it started for", () => {
  it("stops when another user signs in during it; the new user's run starts at once and each has its own copy and time", async () => {
    signInAs("ana", { tenantId: "tA" });
    const ana: Catalogue = { products: [product("A1")], levels: new Map(), cursor: 3, changes: [] };
    const bia: Catalogue = { products: [product("B1"), product("B2")], levels: new Map(), cursor: 9, changes: [] };
    let whose = ana;
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    let holding = true;
    // Ana's whole catalogue answers only after Bia signed in.
    const net = service(
      () => whose,
      {
        products: (url) => {
          if (!holding || url.searchParams.get("pageSize") !== "500") return undefined;
          holding = false;
          return () => held.then(() => answer("/products", "get", 200, { items: ana.products, page: 1, pageSize: 500, total: 1, pages: 1 }));
        },
      },
    );
    const forAna = prefetch();
    await vi.waitFor(() => expect(holding).toBe(false));
    signInAs("bia", { tenantId: "tB" });
    whose = bia;
    // Bia's run is not held back by Ana's.
    await prefetch();
    expect(await catalogueNow()).toEqual(["B1", "B2"]);
    const biaAt = await getLastPrefetchAt();
    expect(biaAt).toMatch(/Z$/);
    const before = net.sent.length;
    release();
    await forAna;
    // Ana's run ended at its next step: it asked nothing more and wrote nothing.
    expect(net.sent.length).toBe(before);
    expect(await catalogueNow()).toEqual(["B1", "B2"]);
    signInAs("ana", { tenantId: "tA" });
    expect(await getLastPrefetchAt()).toBeUndefined();
    expect(await getResponse("dataset:/products")).toBeUndefined();
    // (Her stock, read beside the catalogue, was hers and stored before Bia came.)
    const records = await (await openOfflineDb()).getAll("records");
    expect(records.filter((r) => r.scope === datasetScope(sessionContext()) && r.set === "dataset:/products")).toHaveLength(0);
  });
});

describe("the copy taken whole, then its changes", () => {
  it("takes what was written and removed since its cursor in one go, tells the changes, and keeps the new cursor", async () => {
    signInAs("u1");
    const cat: Catalogue = { products: [product("p1"), product("p2"), product("p3")], levels: new Map([["p1", 5]]), cursor: 10, changes: [] };
    const net = service(() => cat);
    await prefetch();
    expect(await catalogueNow()).toEqual(["p1", "p2", "p3"]);

    // Online: a new product, a new price, a sale of p1's stock and p2 removed.
    cat.products = [{ ...product("p1"), name: "Arroz novo" }, product("p3"), product("p4")];
    cat.levels.set("p1", 2);
    cat.changes = [
      { seq: 11, put: "p4" },
      { seq: 12, put: "p1" },
      { seq: 13, remove: "p2" },
    ];
    const told: PrefetchDetail[] = [];
    const hear = (e: Event) => told.push(prefetchDetail(e));
    window.addEventListener("zuvarento-prefetch", hear);
    const before = net.sent.length;
    expect(await refreshCopy()).toBe(true);
    window.removeEventListener("zuvarento-prefetch", hear);
    // One request: the changes after 10, and nothing read whole again.
    expect(net.sent.slice(before).map((r) => r.path)).toEqual(["/api/changes?since=10&warehouseId=w1"]);
    expect(await catalogueNow()).toEqual(["p1", "p3", "p4"]);
    expect(await levelsNow()).toEqual({ p1: 2, p3: 0, p4: 0 });
    expect(told).toHaveLength(1);
    expect(told[0].whole).toBe(false);
    expect(told[0].changes.find((c) => c.set === "dataset:/products")?.remove).toEqual(["p2"]);
    // The product made online is found by its code offline.
    const found = (await answerFromCache("/products/by-code?code=SKU-p4")) as { item: { id: string } };
    expect(found.item.id).toBe("p4");

    // Nothing new: the next short run asks from 13 and changes nothing.
    const again = net.sent.length;
    await refreshCopy();
    expect(net.sent.slice(again).map((r) => r.path)).toEqual(["/api/changes?since=13&warehouseId=w1"]);
    expect(await catalogueNow()).toEqual(["p1", "p3", "p4"]);
  });

  it("outlives its user's sign-out, is taken up again by changes at their next sign-in, and is never another user's", async () => {
    signInAs("u1");
    const cat: Catalogue = { products: [product("p1"), product("p2")], levels: new Map(), cursor: 4, changes: [] };
    const net = service(() => cat);
    await prefetch();
    await clearUserResponses("u1");
    localStorage.clear();

    signInAs("u2");
    expect(await getResponse("dataset:/products")).toBeUndefined();
    await expect(answerFromCache("/products/by-code?code=SKU-p1")).rejects.toMatchObject({ code: "OFFLINE_NO_DATA" });

    signInAs("u1");
    expect(await catalogueNow()).toEqual(["p1", "p2"]);
    cat.products.push(product("p3"));
    cat.changes = [{ seq: 5, put: "p3" }];
    const before = net.sent.length;
    await prefetch();
    const asked = net.sent.slice(before).map((r) => r.path);
    expect(asked).toContain("/api/changes?since=4&warehouseId=w1");
    expect(asked.some((p) => p.startsWith("/api/products?") && p.includes("pageSize=500"))).toBe(false);
    expect(await catalogueNow()).toEqual(["p1", "p2", "p3"]);
  });

  it("is read page after page by key, each page told once stored, and the whole copy told with what it stored", async () => {
    signInAs("u1");
    const ids = Array.from({ length: 1203 }, (_, i) => "p" + String(i).padStart(4, "0"));
    const cat: Catalogue = { products: ids.map((id) => product(id)), levels: new Map(), cursor: 2, changes: [] };
    const net = service(() => cat);
    const pages: CopyPage[] = [];
    const told: PrefetchDetail[] = [];
    const hearPage = (e: Event) => pages.push((e as CustomEvent<CopyPage>).detail);
    const hear = (e: Event) => told.push(prefetchDetail(e));
    window.addEventListener(COPY_PAGE_EVENT, hearPage);
    window.addEventListener("zuvarento-prefetch", hear);
    await prefetch();
    window.removeEventListener(COPY_PAGE_EVENT, hearPage);
    window.removeEventListener("zuvarento-prefetch", hear);
    const asked = net.sent.map((r) => r.path).filter((p) => p.startsWith("/api/products?") && p.includes("pageSize=500"));
    expect(asked.map((p) => new URLSearchParams(p.slice(p.indexOf("?"))).get("after"))).toEqual([null, "p0499", "p0999"]);
    const products = pages.filter((p) => p.set === "dataset:/products");
    expect(products.map((p) => p.items.length)).toEqual([500, 500, 203]);
    expect(await catalogueNow()).toEqual(ids);
    expect(told).toHaveLength(1);
    const stored = told[0].stored?.["dataset:/products"];
    expect(stored).toEqual({ gen: products[0].gen, count: 1203 });
  });

  it("a whole copy read again drops the records the service no longer has", async () => {
    signInAs("u1");
    const cat: Catalogue = { products: [product("p1"), product("p2")], levels: new Map(), cursor: 0, changes: [] };
    service(() => cat);
    await prefetch();
    // No cursor kept (an older service): the next run reads the catalogue whole again.
    const db = await openOfflineDb();
    await db.delete("meta", "changesCursor|" + datasetScope(sessionContext()));
    cat.products = [product("p2"), product("p5")];
    await prefetch();
    expect(await catalogueNow()).toEqual(["p2", "p5"]);
  });
});

describe("a run that did not complete", () => {
  it("is due again after 30 s, doubling up to an hour, and at once when the network returns", async () => {
    const table: [number, number][] = [
      [1, RETRY_FIRST_MS],
      [2, 2 * RETRY_FIRST_MS],
      [3, 4 * RETRY_FIRST_MS],
      [20, RETRY_LAST_MS],
    ];
    for (const [failures, wait] of table) expect(retryDelay(failures)).toBe(wait);

    signInAs("u1");
    expect(await prefetchWanted()).toBe(true);
    const cat: Catalogue = { products: [product("p1")], levels: new Map(), cursor: 1, changes: [] };
    let down = true;
    service(() => cat, { products: (url) => (down && url.searchParams.get("pageSize") === "500" ? failedFetch() : undefined) });
    await prefetch();
    const { markOnline } = await import("../network");
    markOnline();
    expect(await getLastPrefetchAt()).toBeUndefined();
    const now = Date.now();
    expect(await prefetchWanted(false, now)).toBe(false);
    expect(await prefetchWanted(false, now + RETRY_FIRST_MS + 1)).toBe(true);
    expect(await prefetchWanted(true, now)).toBe(true);
    down = false;
    await prefetch();
    expect(await catalogueNow()).toEqual(["p1"]);
    expect(await prefetchWanted(true)).toBe(false);
  });
});
