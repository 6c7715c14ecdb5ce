// The counts behind the network chip and the bell, read from the outbox.
import { listOutbox, sessionContext } from "../offline/db";
import { getLastPrefetchAt } from "../offline/prefetch";

export const STALE_SALE_MS = 24 * 3600 * 1000;

export async function countSyncChip(now = Date.now()) {
  const { uid } = sessionContext();
  const rows = await listOutbox();
  const stale = (at: string) => now - Date.parse(at) > STALE_SALE_MS;
  const sales = rows.filter((r) => r.kind === "invoice.emit" && stale(r.createdAt));
  return {
    pending: uid ? rows.filter((r) => r.uid === uid).length : 0,
    savedAt: (await getLastPrefetchAt()) ?? null,
    staleSales: uid ? sales.filter((r) => r.uid === uid).length : 0,
    staleOther: sales.filter((r) => r.uid !== uid).length,
  };
}
