// The copy the counter holds: read from the offline store in batches, found by folded codes, then
// changed by each run's changes as told (never read again for them), read again only after a whole
// copy, with the queued writes of this user laid over it; and the catalogue index under it.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { freshPage } from "../../core/api/testing";
import { COPY_PAGE_EVENT, datasetScope, openOfflineDb, putDatasetRecords, putResponse, sessionContext, type CopyPage } from "../../core/offline/db";
import type { OutboxRow } from "../../core/offline/rows";
import { freshOfflineStore, signInAs } from "../../core/offline/testing";
import type { Product } from "../../domain/product";
import { CatalogueIndex } from "./catalogueIndex";
import { acquireHeldCopy, HELD_BATCH, holdCopy, PAGE_SLICE, PRODUCTS_SET, stockSet } from "./heldCopy";

const product = (i: number, extra: Partial<Product> = {}) => ({ id: "p" + i, name: "Produto " + i, type: "fisico", price: 100, iva: 14, code: "SKU-" + i, barcode: "560" + i, ...extra }) as Product;
const level = (i: number, qty: number) => ({ id: "w1:p" + i, productId: "p" + i, warehouseId: "w1", qty });

let release = () => undefined as void;

beforeEach(async () => {
  freshPage();
  await freshOfflineStore();
  signInAs("u1");
  const scope = datasetScope(sessionContext());
  // More records than a batch holds, so the copy is read in several.
  const count = HELD_BATCH * 2 + 5;
  const products = Array.from({ length: count }, (_, i) => product(i));
  await putDatasetRecords(scope, PRODUCTS_SET, products, 1);
  await putResponse(PRODUCTS_SET, { stored: "records", gen: 1, count });
  await putDatasetRecords(scope, stockSet("w1"), [level(1, 4), level(2, 0)], 1);
  await putResponse(stockSet("w1"), { stored: "records", gen: 1, count: 2 });
  release = acquireHeldCopy();
});

afterEach(async () => {
  release();
  // The copy goes once no counter held it for a task.
  await new Promise((r) => setTimeout(r, 0));
});

const tell = (detail: unknown) => window.dispatchEvent(new CustomEvent("zuvarento-prefetch", { detail }));

async function queue(row: Partial<OutboxRow> & Pick<OutboxRow, "id" | "kind" | "body" | "path">): Promise<void> {
  const db = await openOfflineDb();
  await db.put("outbox", { method: "POST", uid: "u1", tenantId: "t1", storeId: null, postoId: null, createdAt: "2026-12-17T10:00:00.000Z", status: "pending", label: "", seq: 1, target: row.id, ...row } as OutboxRow);
  window.dispatchEvent(new Event("zuvarento-outbox"));
}

describe("the counter's held copy", () => {
  it("reads every batch and finds codes as the service folds them, with the store's stock once the store is known", async () => {
    const before = holdCopy(null);
    await before.ready;
    expect(before.hasLevels()).toBe(false);
    const copy = holdCopy("w1");
    await copy.ready;
    expect(copy.lookup.find("sku-2004")?.id).toBe("p2004");
    expect(copy.lookup.find(" 5601 ")?.id).toBe("p1");
    expect(copy.lookup.find("nada")).toBeNull();
    expect(copy.lookup.search("produto 200").map((p) => p.id)).toContain("p200");
    expect([copy.level("p1"), copy.level("p2"), copy.level("p3")]).toEqual([4, 0, undefined]);
  });

  it("takes a run's changes in the event's own task, and a whole copy is read again", async () => {
    const copy = holdCopy("w1");
    await copy.ready;
    tell({
      whole: false,
      changes: [
        { set: PRODUCTS_SET, put: [product(1, { code: "NOVO-1", barcode: "" }), product(9000)], remove: ["p3"] },
        { set: stockSet("w1"), put: [level(9000, 7)], remove: ["w1:p2"] },
      ],
    });
    // No read of the store in between: the changes are held as soon as told.
    expect(copy.lookup.find("novo-1")?.id).toBe("p1");
    expect(copy.lookup.find("SKU-1")).toBeNull();
    expect(copy.lookup.find("SKU-9000")?.id).toBe("p9000");
    expect(copy.lookup.find("SKU-3")).toBeNull();
    expect([copy.level("p9000"), copy.level("p2")]).toEqual([7, undefined]);

    // A whole copy made again: the held one serves until the new one is read.
    await putDatasetRecords(datasetScope(sessionContext()), PRODUCTS_SET, [product(1, { code: "DE-NOVO" })], 2);
    tell({ whole: true, changes: [] });
    expect(copy.lookup.find("novo-1")?.id).toBe("p1");
    await holdCopy("w1").ready;
    expect(holdCopy("w1").lookup.find("de-novo")?.id).toBe("p1");
  });

  it("lays this user's queued products over it: a new one is found, a changed code only as changed", async () => {
    const copy = holdCopy("w1");
    await copy.ready;
    await queue({ id: "r1", kind: "product.create", path: "/products", body: { id: "pd_novo", name: "Novo", type: "fisico", price: 10, iva: 14, code: "LOCAL-1" } });
    await queue({ id: "r2", kind: "product.update", method: "PUT", path: "/products/p5", seq: 2, body: { name: "Mudado", type: "fisico", price: 10, iva: 14, code: "MUDADO-5" } });
    await queue({ id: "r3", kind: "product.create", path: "/products", uid: "outro", body: { id: "pd_outro", name: "De outro", code: "OUTRO-1" } });
    await expect.poll(() => copy.lookup.find("local-1")?.id ?? null).toBe("pd_novo");
    expect(copy.lookup.find("MUDADO-5")?.name).toBe("Mudado");
    expect(copy.lookup.find("SKU-5")).toBeNull();
    expect(copy.lookup.find("OUTRO-1")).toBeNull();
  });
});

describe("a whole copy under way", () => {
  const page = (set: string, items: unknown[], gen = 5) =>
    window.dispatchEvent(new CustomEvent<CopyPage>(COPY_PAGE_EVENT, { detail: { scope: datasetScope(sessionContext()), set, gen, items } }));

  it("is sold from page by page; held whole it is not read again, and with a page missed it is", async () => {
    await freshOfflineStore();
    signInAs("u1");
    const copy = holdCopy("w1");
    await copy.ready;
    expect(copy.lookup.find("SKU-1")).toBeNull();
    page(PRODUCTS_SET, [product(1), product(2)]);
    page(stockSet("w1"), [level(1, 3)]);
    page(PRODUCTS_SET, [product(3)]);
    // Another user's copy and another warehouse's stock are not this counter's.
    window.dispatchEvent(new CustomEvent<CopyPage>(COPY_PAGE_EVENT, { detail: { scope: "outro||", set: PRODUCTS_SET, gen: 5, items: [product(4)] } }));
    page(stockSet("w2"), [level(2, 9)]);
    expect([copy.lookup.find("SKU-3")?.id, copy.lookup.find("SKU-4"), copy.level("p1"), copy.level("p2")]).toEqual(["p3", null, 3, undefined]);

    // A record stored that no page told: only a reading of the store would find it.
    await putDatasetRecords(datasetScope(sessionContext()), PRODUCTS_SET, [product(77)], 5);
    tell({ whole: true, changes: [], stored: { [PRODUCTS_SET]: { gen: 5, count: 3 }, [stockSet("w1")]: { gen: 5, count: 1 } } });
    await holdCopy("w1").ready;
    expect(holdCopy("w1").lookup.find("SKU-77")).toBeNull();
    expect(holdCopy("w1").lookup.find("SKU-2")?.id).toBe("p2");

    await putResponse(PRODUCTS_SET, { stored: "records", gen: 5, count: 4 });
    tell({ whole: true, changes: [], stored: { [PRODUCTS_SET]: { gen: 5, count: 4 }, [stockSet("w1")]: { gen: 5, count: 1 } } });
    await holdCopy("w1").ready;
    expect(holdCopy("w1").lookup.find("SKU-77")?.id).toBe("p77");
  });
});

describe("a long page of a whole copy", () => {
  it("is taken a slice a task, and the end of its copy waits for it", async () => {
    await freshOfflineStore();
    signInAs("u1");
    const copy = holdCopy("w1");
    await copy.ready;
    await putDatasetRecords(datasetScope(sessionContext()), PRODUCTS_SET, [product(77)], 6);
    await putResponse(PRODUCTS_SET, { stored: "records", gen: 6, count: 1 });
    const many = Array.from({ length: PAGE_SLICE * 2 + 50 }, (_, i) => product(100 + i));
    const scope = datasetScope(sessionContext());
    for (const [set, items] of [[PRODUCTS_SET, many], [stockSet("w1"), [level(100, 2)]]] as const)
      window.dispatchEvent(new CustomEvent<CopyPage>(COPY_PAGE_EVENT, { detail: { scope, set, gen: 6, items } }));
    tell({ whole: true, changes: [], stored: { [PRODUCTS_SET]: { gen: 6, count: many.length }, [stockSet("w1")]: { gen: 6, count: 1 } } });
    expect(copy.lookup.find("SKU-100")?.id).toBe("p100");
    await expect.poll(() => copy.lookup.find("SKU-349")?.id ?? null).toBe("p349");
    expect(copy.level("p100")).toBe(2);
    // Held whole: not read again, so what the store holds beside the pages is not taken.
    await new Promise((r) => setTimeout(r, 50));
    expect(holdCopy("w1").lookup.find("SKU-77")).toBeNull();
  });
});

describe("the catalogue index", () => {
  it.each([
    ["a changed code leaves its old key", [product(1), product(1, { code: "B" })], "SKU-1", null],
    ["the changed code finds it", [product(1), product(1, { code: "B" })], "b", "p1"],
    ["a key shared by two goes to the other when its holder changes", [product(1, { code: "X" }), product(2, { code: "X" }), product(1, { code: "Y" })], "x", "p2"],
    ["a barcode before another's code", [product(1, { code: "5602" }), product(2)], "5602", "p2"],
  ] as const)("%s", (_n, puts, code, id) => {
    const index = new CatalogueIndex();
    for (const p of puts) index.put(p);
    expect(index.find(code)?.id ?? null).toBe(id);
  });

  it("a removed product's key passes to another holder, and a search skips what it is told to", () => {
    const index = new CatalogueIndex();
    index.putAll([product(1, { code: "X" }), product(2, { code: "X", name: "Outro" })]);
    index.remove("p1");
    expect(index.find("X")?.id).toBe("p2");
    expect(index.search("outro", (id) => id === "p2")).toEqual([]);
    expect(index.size).toBe(1);
  });
});
