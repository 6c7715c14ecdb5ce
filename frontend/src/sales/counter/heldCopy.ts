// The copy of the catalogue and of the warehouse's stock that the counter holds in the page, so a
// scan reads a map and never waits. It is read from the offline store a batch at a time (no read
// or task of the whole set), then takes each run's changes as the prefetch tells them; only a
// whole copy made again is read again, the same way, with the held one serving until then. The
// products and levels of queued writes are laid over what it holds.
import type { Product } from "../../domain/product";
import { COPY_PAGE_EVENT, datasetScope, getResponse, listActiveRows, nextTask, OUTBOX_EVENT, readDatasetBatches, sessionContext, type CopyPage, type DatasetChange } from "../../core/offline/db";
import { ensureLegacyMigrated } from "../../core/offline/legacy";
import { applyOverlay, quantityAfter } from "../../core/offline/overlay";
import { isObject, list, type OutboxRow } from "../../core/offline/rows";
import type { PrefetchDetail, StoredCopy } from "../../core/offline/prefetch";
import { CatalogueIndex, laidLookup, lookupOf, type CatalogueLookup } from "./catalogueIndex";

export const PRODUCTS_SET = "dataset:/products";
export const LEGACY_CATALOGUE = "/products?offlineCatalog=1";
export const stockSet = (warehouseId: string) => "dataset:/stock?warehouseId=" + encodeURIComponent(warehouseId);
/** Records read per batch: each batch is one short task of the page. */
export const HELD_BATCH = 1000;
/** Records of a copy's page taken per task. */
export const PAGE_SLICE = 100;

/** What the counter reads: the catalogue by code and name, the store's stock by product. */
export interface HeldCopy {
  lookup: CatalogueLookup;
  /** The stock of the warehouse once held with the queued rows laid over it, else undefined. */
  level(productId: string): number | undefined;
  /** Whether the stock of the warehouse is held. */
  hasLevels(): boolean;
  /** Settles once the first read of the copy ended. */
  ready: Promise<void>;
}

interface Levels {
  warehouse: string;
  qty: Map<string, number>;
}

class Holder {
  held = new CatalogueIndex();
  queued = new CatalogueIndex();
  levels: Levels | null = null;
  rows: OutboxRow[] = [];
  ready: Promise<void> = Promise.resolve();
  warehouse: string | null = null;
  // Each read under way collects the changes told meanwhile, to take them once it ends.
  private reading = new Set<DatasetChange[][]>();
  private catalogueRead = 0;
  private levelsRead = 0;
  private closed = false;

  constructor(readonly scope: string) {}

  private async collecting<T>(work: (pending: DatasetChange[][]) => Promise<T>): Promise<T> {
    const pending: DatasetChange[][] = [];
    this.reading.add(pending);
    try {
      return await work(pending);
    } finally {
      this.reading.delete(pending);
    }
  }

  private readCatalogue(): Promise<void> {
    const mine = ++this.catalogueRead;
    const current = () => mine === this.catalogueRead && !this.closed;
    return this.collecting(async (pending) => {
      await ensureLegacyMigrated().catch(() => undefined);
      const next = new CatalogueIndex();
      const marker = await getResponse(PRODUCTS_SET);
      if (isObject(marker?.data) && marker.data.stored === "records") {
        await readDatasetBatches(this.scope, PRODUCTS_SET, (items) => next.putAll(items), HELD_BATCH, current);
      } else {
        const copy = marker ?? (await getResponse(LEGACY_CATALOGUE));
        if (isObject(copy?.data)) next.putAll(list(copy.data.items));
      }
      if (!current()) return;
      this.held = next;
      for (const changes of pending) applyProducts(next, changes);
      await this.layQueued();
    });
  }

  private readLevels(): Promise<void> {
    const mine = ++this.levelsRead;
    const warehouse = this.warehouse;
    const current = () => mine === this.levelsRead && !this.closed;
    return this.collecting(async (pending) => {
      if (!warehouse) {
        this.levels = null;
        return;
      }
      const set = stockSet(warehouse);
      const stock = await getResponse(set);
      const qty = new Map<string, number>();
      const take = (items: readonly unknown[]) => takeLevels(qty, items, []);
      if (isObject(stock?.data) && stock.data.stored === "records") await readDatasetBatches(this.scope, set, take, HELD_BATCH, current);
      else if (isObject(stock?.data)) take(list(stock.data.items));
      if (!current()) return;
      const levels = { warehouse, qty };
      for (const changes of pending) applyLevels(levels, changes);
      this.levels = qty.size > 0 ? levels : null;
    });
  }

  /** The copy of this warehouse's stock: read when another warehouse's was held. */
  useWarehouse(warehouse: string | null, first = false): void {
    if (!first && warehouse === this.warehouse) return;
    this.warehouse = warehouse;
    this.levels = null;
    this.ready = first ? Promise.all([this.readCatalogue(), this.readLevels()]).then(() => undefined) : Promise.all([this.ready, this.readLevels()]).then(() => undefined);
  }

  /** A whole copy was made again: read it again, the held one serving meanwhile. */
  reread(): void {
    this.ready = Promise.all([this.readCatalogue(), this.readLevels()]).then(() => undefined);
  }

  // Per set, the ids of the whole copy under way that reached this held copy page by page.
  private fed = new Map<string, { gen: number; ids: Set<string> }>();

  // The pages told and not yet taken, taken in order a slice a task; the first slice of a page
  // told when none waits is taken in the event's own task.
  private feeding: Promise<void> = Promise.resolve();
  private waiting = 0;

  /** A page of a whole copy, stored: sold from as soon as it is taken, before the copy ends. */
  takePage(page: CopyPage): void {
    if (page.scope !== this.scope) return;
    let from = 0;
    if (this.waiting === 0) {
      this.takeSlice(page, page.items.slice(0, PAGE_SLICE));
      from = PAGE_SLICE;
      if (from >= page.items.length) return;
    }
    this.later(async () => {
      for (; from < page.items.length && !this.closed; from += PAGE_SLICE) {
        await nextTask();
        this.takeSlice(page, page.items.slice(from, from + PAGE_SLICE));
      }
    });
  }

  private later(work: () => void | Promise<void>): void {
    this.waiting++;
    this.feeding = this.feeding
      .then(work)
      .catch(() => undefined)
      .finally(() => void this.waiting--);
  }

  private takeSlice(page: CopyPage, items: readonly unknown[]): void {
    const stock = this.warehouse ? stockSet(this.warehouse) : null;
    if (page.set !== PRODUCTS_SET && page.set !== stock) return;
    let fed = this.fed.get(page.set);
    if (!fed || fed.gen !== page.gen) this.fed.set(page.set, (fed = { gen: page.gen, ids: new Set() }));
    for (const item of items) {
      const id = isObject(item) ? (page.set === PRODUCTS_SET ? item.id : item.productId) : undefined;
      if (typeof id === "string") fed.ids.add(id);
    }
    const changes: DatasetChange[] = [{ set: page.set, put: items, remove: [] }];
    for (const pending of this.reading) pending.push(changes);
    if (page.set === PRODUCTS_SET) applyProducts(this.held, changes);
    else if (this.warehouse) {
      if (!this.levels) this.levels = { warehouse: this.warehouse, qty: new Map() };
      applyLevels(this.levels, changes);
    }
  }

  /** A whole copy ended: a held copy that took every page of it holds just what was stored (it
   * is not read again); else it is read again, the held one serving meanwhile. */
  wholeCopied(stored: Record<string, StoredCopy> | undefined): void {
    // Decided once the pages told before it are taken.
    if (this.waiting === 0) this.decideWhole(stored);
    else this.later(() => this.decideWhole(stored));
  }

  private decideWhole(stored: Record<string, StoredCopy> | undefined): void {
    if (this.closed) return;
    const covered = (set: string, size: number) => {
      const copy = stored?.[set];
      const fed = this.fed.get(set);
      return copy !== undefined && fed !== undefined && fed.gen === copy.gen && fed.ids.size === copy.count && size === copy.count;
    };
    const catalogue = covered(PRODUCTS_SET, this.held.size);
    const levels = this.warehouse === null || covered(stockSet(this.warehouse), this.levels?.qty.size ?? 0);
    this.fed.clear();
    if (catalogue && levels && this.reading.size === 0) void this.layQueued();
    else this.reread();
  }

  take(changes: DatasetChange[]): void {
    for (const pending of this.reading) pending.push(changes);
    applyProducts(this.held, changes);
    if (this.levels) applyLevels(this.levels, changes);
    if (changes.some((c) => c.set === PRODUCTS_SET)) void this.layQueued();
  }

  /** The queued writes of this user, read again after every change of the queue. */
  async layQueued(): Promise<void> {
    const { uid, tenantId } = sessionContext();
    const rows = (await listActiveRows().catch(() => [])).filter((r) => r.uid === uid && r.tenantId === tenantId);
    if (this.closed) return;
    this.rows = rows;
    const touched: Product[] = [];
    for (const r of rows) {
      if (r.kind !== "product.update") continue;
      const id = decodeURIComponent(r.path.slice(r.path.lastIndexOf("/") + 1));
      const held = this.held.get(id);
      if (held) touched.push(held);
    }
    const laid = applyOverlay(LEGACY_CATALOGUE, { items: touched, page: 1, pageSize: touched.length || 1, total: touched.length, pages: 1 }, rows);
    this.queued = lookupOf((isObject(laid) ? list(laid.items) : []) as Product[]);
  }

  close(): void {
    this.closed = true;
  }

  copy(): HeldCopy {
    return {
      lookup: {
        find: (code) => laidLookup(this.held, this.queued).find(code),
        search: (text) => laidLookup(this.held, this.queued).search(text),
      },
      level: (productId) => {
        const stored = this.levels?.qty.get(productId);
        return stored === undefined || !this.levels ? undefined : quantityAfter(stored, productId, this.levels.warehouse, this.rows);
      },
      hasLevels: () => this.levels !== null,
      ready: this.ready,
    };
  }
}

function applyProducts(index: CatalogueIndex, changes: readonly DatasetChange[]): void {
  for (const c of changes) {
    if (c.set !== PRODUCTS_SET) continue;
    for (const id of c.remove) index.remove(id);
    index.putAll(c.put);
  }
}

function takeLevels(qty: Map<string, number>, put: readonly unknown[], remove: readonly string[]): void {
  for (const id of remove) qty.delete(id.slice(id.indexOf(":") + 1));
  for (const r of put) if (isObject(r) && typeof r.productId === "string" && typeof r.qty === "number") qty.set(r.productId, r.qty);
}

function applyLevels(levels: Levels, changes: readonly DatasetChange[]): void {
  const set = stockSet(levels.warehouse);
  for (const c of changes) if (c.set === set) takeLevels(levels.qty, c.put, c.remove);
}

let holder: Holder | null = null;
let users = 0;

function onPrefetch(event: Event): void {
  if (!holder) return;
  const detail = (event as CustomEvent<Partial<PrefetchDetail> | undefined>).detail;
  if (detail?.whole === false && Array.isArray(detail.changes)) holder.take(detail.changes);
  else holder.wholeCopied(detail?.stored);
}

function onCopyPage(event: Event): void {
  const page = (event as CustomEvent<CopyPage | undefined>).detail;
  if (holder && page && Array.isArray(page.items)) holder.takePage(page);
}

function onOutbox(): void {
  void holder?.layQueued();
}

/** The copy for the signed-in user and this warehouse, read once while a counter holds it. */
export function holdCopy(warehouse: string | null): HeldCopy {
  const scope = datasetScope(sessionContext());
  if (!holder || holder.scope !== scope) {
    holder?.close();
    holder = new Holder(scope);
    holder.useWarehouse(warehouse, true);
  } else {
    holder.useWarehouse(warehouse);
  }
  return holder.copy();
}

// The copy goes once no counter holds it; a counter that opens again in the same task (its store
// known at last) keeps it.
let dropping: ReturnType<typeof setTimeout> | null = null;

/** A counter opens: the copy is held, and follows the runs and the queue, until the last one goes. */
export function acquireHeldCopy(): () => void {
  if (dropping !== null) {
    clearTimeout(dropping);
    dropping = null;
  }
  if (users++ === 0) {
    window.addEventListener("zuvarento-prefetch", onPrefetch);
    window.addEventListener(COPY_PAGE_EVENT, onCopyPage);
    window.addEventListener(OUTBOX_EVENT, onOutbox);
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--users > 0) return;
    window.removeEventListener("zuvarento-prefetch", onPrefetch);
    window.removeEventListener(COPY_PAGE_EVENT, onCopyPage);
    window.removeEventListener(OUTBOX_EVENT, onOutbox);
    dropping = setTimeout(() => {
      dropping = null;
      if (users > 0) return;
      holder?.close();
      holder = null;
    }, 0);
  };
}
