// The counter module, loaded with the page: what the counter reads of this computer's offline
// store (its catalogue copy and the sales waiting to be issued) and the actions on those sales.
import type { Product } from "../../domain/product";
import { datasetItems, getResponse, listActiveRows, listOutbox, retryOutboxRow, sessionContext } from "../../core/offline/db";
import { ensureLegacyMigrated } from "../../core/offline/legacy";
import { applyOverlay } from "../../core/offline/overlay";
import { isObject, text } from "../../core/offline/rows";
import { saleTotal } from "../../core/offline/saleMath";
import { discardSale, runSync, type DiscardOutcome } from "../../core/sync/engine";

export interface OfflineSale {
  id: string;
  body: Record<string, unknown>;
  soldAt: string;
  total: number;
  error?: string;
}

export async function loadCatalog(): Promise<Product[]> {
  await ensureLegacyMigrated();
  const dataset = await getResponse("dataset:/products");
  const copy = dataset ?? (await getResponse("/products?offlineCatalog=1"));
  const items = (await datasetItems(copy, dataset ? "dataset:/products" : "/products?offlineCatalog=1")) ?? [];
  const { uid } = sessionContext();
  const rows = (await listActiveRows()).filter((r) => r.uid === uid);
  const laid = applyOverlay("/products?offlineCatalog=1", { items, page: 1, pageSize: items.length || 1, total: items.length, pages: 1 }, rows);
  return (isObject(laid) && Array.isArray(laid.items) ? laid.items : []) as Product[];
}

/** Products the copy took from the service's changes, with the queued rows laid over them. */
export async function laidProducts(items: readonly unknown[]): Promise<Product[]> {
  const { uid } = sessionContext();
  const rows = (await listActiveRows()).filter((r) => r.uid === uid && r.kind === "product.update");
  const laid = applyOverlay("/products?offlineCatalog=1", { items: [...items], page: 1, pageSize: items.length || 1, total: items.length, pages: 1 }, rows);
  return (isObject(laid) && Array.isArray(laid.items) ? laid.items : []) as Product[];
}

export async function loadSales(): Promise<OfflineSale[]> {
  await ensureLegacyMigrated();
  const { uid } = sessionContext();
  return (await listOutbox())
    .filter((r) => r.kind === "invoice.emit" && r.uid === uid)
    .map((r) => {
      const pos = isObject(r.body.pos) ? r.body.pos : {};
      const sale: OfflineSale = { id: r.id, body: r.body, soldAt: text(pos.soldOfflineAt) || r.createdAt, total: saleTotal(r.body) };
      if ((r.status === "failed" || r.status === "conflict") && r.error) sale.error = r.error.message;
      return sale;
    });
}

export async function retrySale(id: string): Promise<void> {
  await retryOutboxRow(id);
  await runSync();
}

/** Drops a waiting sale; one the service may hold already is asked about first. */
export function dropSale(id: string): Promise<DiscardOutcome> {
  return discardSale(id);
}
