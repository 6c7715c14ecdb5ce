// The receipt of a queued sale once the service issued it; printed after the pass, never awaited by
// it. The paper says the sale was made offline, from the document's time of sale. The sale stays
// marked as owed in the offline store until its job got out, so a program stopped in between, or a
// print that failed, prints it on a later catch-up.
import { readLocalJson } from "../session/local";
import { readCachedTenant } from "../session/session";
import { readStationDevice } from "../session/station";
import type { Tenant } from "../session/types";
import type { OutboxRow } from "../offline/rows";
import { getSentSale, listOwedReceipts, receiptPrinted } from "../offline/db";
import { syncPorts } from "./ports";

function storeName(row: OutboxRow): string | undefined {
  const device = readStationDevice();
  if (device && row.storeId && device.storeId === row.storeId) return device.storeName || undefined;
  const stores = readLocalJson("zuvarento.cache.stores." + row.uid);
  if (!Array.isArray(stores)) return undefined;
  const found = stores.find((s) => typeof s === "object" && s !== null && (s as { id?: unknown }).id === row.storeId) as { name?: unknown } | undefined;
  return typeof found?.name === "string" ? found.name : undefined;
}

export const RECEIPTS_LOCK = "zuvarento-receipts";

// One window prints at a time: under the lock a receipt is read again from the store before it
// prints, so one that another window printed meanwhile is not printed twice.
async function withReceiptsLock(work: () => Promise<void>): Promise<void> {
  const locks = (globalThis.navigator as Navigator | undefined)?.locks;
  if (!locks?.request) return work();
  await locks.request(RECEIPTS_LOCK, { mode: "exclusive" }, work);
}

// Receipts being printed by this page, so a catch-up and a pass never start one twice.
const printing = new Set<string>();

/** The longest one receipt holds the print lock: the document's reads, the wait for the
 * tax-authority number and the host's own limit on a job (90 s), with room to spare. */
export const RECEIPT_JOB_LIMIT_MS = 120_000;

/** Prints the receipt of an issued queued sale while it is owed. It is owed no more only once its
 * job reached the spooler or its PDF window opened; a job that failed leaves it owed for a later
 * catch-up. A job past RECEIPT_JOB_LIMIT_MS frees the lock for the next receipt and is still
 * marked should it get out later. */
export async function printIssuedReceipt(row: OutboxRow, invoiceNumber: string): Promise<void> {
  if (printing.has(row.id)) return;
  printing.add(row.id);
  let started = false;
  try {
    await withReceiptsLock(async () => {
      if (!(await getSentSale(row.id))?.owed) return;
      const current = syncPorts().company();
      const company: Tenant | null = current?.company ? current : readCachedTenant(row.uid);
      if (!company) return;
      const device = readStationDevice();
      const postoName = device && device.postoId === row.postoId ? device.postoName || undefined : undefined;
      started = true;
      const job = syncPorts()
        .printReceipt(invoiceNumber, company, { storeName: storeName(row), postoName })
        .then(async (gotOut) => {
          if (gotOut) await receiptPrinted(row.id);
        })
        .finally(() => printing.delete(row.id));
      let timer: ReturnType<typeof setTimeout> | undefined;
      const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, RECEIPT_JOB_LIMIT_MS)));
      try {
        await Promise.race([job, limit]);
      } finally {
        clearTimeout(timer);
      }
    });
  } finally {
    // A job that started keeps its place until it ends, past the limit too.
    if (!started) printing.delete(row.id);
  }
}

let catchingUp: Promise<void> | null = null;
let askedAgain: string | null = null;

/** Prints, one after another, the receipts still owed to this user (issued by the last pass, or
 * by one before whose program stopped or whose print failed). One round at a time in this page; a
 * call while a round runs joins it, and the round then looks again for receipts owed since. */
export function printOwedReceipts(uid: string): Promise<void> {
  if (!uid) return Promise.resolve();
  if (catchingUp) {
    askedAgain = uid;
    return catchingUp;
  }
  catchingUp = (async () => {
    try {
      for (let of: string | null = uid; of; of = askedAgain) {
        askedAgain = null;
        for (const sale of await listOwedReceipts(of)) {
          if (sale.owed && sale.invoiceNumber) await printIssuedReceipt(sale.owed, sale.invoiceNumber).catch(() => undefined);
        }
      }
    } finally {
      catchingUp = null;
    }
  })();
  return catchingUp;
}

/** Test hook: a fresh page's printing state. */
export function resetReceiptsForTests(): void {
  catchingUp = null;
  askedAgain = null;
  printing.clear();
}
