// The copy of the catalogue and of the warehouse's stock that the counter holds in the page, so a
// scan reads a map and never waits. It is read from the offline store a batch at a time (no read
// or task of the whole set), then takes each run's changes as the prefetch tells them; only a
// whole copy made again is read again, the same way, with the held one serving until then. The
// products and levels of queued writes are laid over what it holds.
import type { Product } from "../../domain/product";
import { datasetScope, getResponse, listActiveRows, OUTBOX_EVENT, readDatasetBatches, sessionContext, type DatasetChange } from "../../core/offline/db";
import { ensureLegacyMigrated } from "../../core/offline/legacy";
import { applyOverlay, quantityAfter } from "../../core/offline/overlay";
import { isObject, list, type OutboxRow } from "../../core/offline/rows";
import { CatalogueIndex, laidLookup, lookupOf, type CatalogueLookup } from "./catalogueIndex";

export const PRODUCTS_SET = "dataset:/products";
export const LEGACY_CATALOGUE = "/products?offlineCatalog=1";
export const stockSet = (warehouseId: string) => "dataset:/stock?warehouseId=" + encodeURIComponent(warehouseId);
/** Records read per batch: each batch is one short task of the page. */
export const HELD_BATCH = 1000;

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
  ready: Promise<void>;
  // A read under way collects the changes told meanwhile, to take them once it ends.
  private reading: DatasetChange[][] | null = null;
  private generation = 0;
  private closed = false;

  constructor(
    readonly scope: string,
    readonly warehouse: string | null,
  ) {
    this.ready = this.read();
  }

  private async read(): Promise<void> {
    const mine = ++this.generation;
    const pending: DatasetChange[][] = [];
    this.reading = pending;
    const current = () => mine === this.generation && !this.closed;
    try {
      await ensureLegacyMigrated().catch(() => undefined);
      const next = new CatalogueIndex();
      const marker = await getResponse(PRODUCTS_SET);
      if (isObject(marker?.data) && marker.data.stored === "records") {
        await readDatasetBatches(this.scope, PRODUCTS_SET, (items) => next.putAll(items), HELD_BATCH, current);
      } else {
        const copy = marker ?? (await getResponse(LEGACY_CATALOGUE));
        if (isObject(copy?.data)) next.putAll(list(copy.data.items));
      }
      let levels: Levels | null = null;
      if (this.warehouse) {
        const set = stockSet(this.warehouse);
        const stock = await getResponse(set);
        const qty = new Map<string, number>();
        const take = (items: unknown[]) => {
          for (const r of items) if (isObject(r) && typeof r.productId === "string" && typeof r.qty === "number") qty.set(r.productId, r.qty);
        };
        if (isObject(stock?.data) && stock.data.stored === "records") await readDatasetBatches(this.scope, set, take, HELD_BATCH, current);
        else if (isObject(stock?.data)) take(list(stock.data.items));
        levels = qty.size > 0 ? { warehouse: this.warehouse, qty } : null;
      }
      if (!current()) return;
      this.held = next;
      this.levels = levels;
      for (const changes of pending) this.apply(changes);
    } finally {
      if (this.reading === pending) this.reading = null;
    }
    await this.layQueued();
  }

  /** A whole copy was made again: read it again, the held one serving meanwhile. */
  reread(): void {
    this.ready = this.read();
  }

  take(changes: DatasetChange[]): void {
    this.reading?.push(changes);
    this.apply(changes);
    if (changes.some((c) => c.set === PRODUCTS_SET)) void this.layQueued();
  }

  private apply(changes: DatasetChange[]): void {
    const stock = this.warehouse ? stockSet(this.warehouse) : null;
    for (const c of changes) {
      if (c.set === PRODUCTS_SET) {
        for (const id of c.remove) this.held.remove(id);
        this.held.putAll(c.put);
      } else if (c.set === stock && this.levels) {
        const qty = this.levels.qty;
        for (const id of c.remove) qty.delete(id.slice(id.indexOf(":") + 1));
        for (const r of c.put) if (isObject(r) && typeof r.productId === "string" && typeof r.qty === "number") qty.set(r.productId, r.qty);
      }
    }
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

let holder: Holder | null = null;
let users = 0;

function onPrefetch(event: Event): void {
  if (!holder) return;
  const detail = (event as CustomEvent<{ whole?: boolean; changes?: DatasetChange[] } | undefined>).detail;
  if (detail?.whole === false && Array.isArray(detail.changes)) holder.take(detail.changes);
  else holder.reread();
}

function onOutbox(): void {
  void holder?.layQueued();
}

/** The copy for the signed-in user and this warehouse, read once while a counter holds it. */
export function holdCopy(warehouse: string | null): HeldCopy {
  const scope = datasetScope(sessionContext());
  if (!holder || holder.scope !== scope || holder.warehouse !== warehouse) {
    holder?.close();
    holder = new Holder(scope, warehouse);
  }
  return holder.copy();
}

/** A counter opens: the copy is held, and follows the runs and the queue, until the last one goes. */
export function acquireHeldCopy(): () => void {
  if (users++ === 0) {
    window.addEventListener("zuvarento-prefetch", onPrefetch);
    window.addEventListener(OUTBOX_EVENT, onOutbox);
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--users > 0) return;
    window.removeEventListener("zuvarento-prefetch", onPrefetch);
    window.removeEventListener(OUTBOX_EVENT, onOutbox);
    holder?.close();
    holder = null;
  };
}
