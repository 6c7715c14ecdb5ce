// The counter module, loaded with the page: the sales waiting on this computer to be issued and
// the actions on those sales.
import { listOutbox, retryOutboxRow, sessionContext } from "../../core/offline/db";
import { ensureLegacyMigrated } from "../../core/offline/legacy";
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
