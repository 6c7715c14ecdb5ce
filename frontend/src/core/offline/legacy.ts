// One-time import of what older versions kept in local storage: the counter's sale queues (one per
// station) and its catalogue copy.
import { formatKz } from "../../domain/format";
import { getMeta, openOfflineDb, refreshPendingSaleCount, responseKey, sessionContext, setMeta } from "./db";
import { enqueueOperation } from "./outbox";
import { isObject, list } from "./rows";

export const LEGACY_QUEUE_PREFIX = "zuvarento.balcao.fila.";
export const LEGACY_CATALOG_KEY = "zuvarento.balcao.catalogo";

let running: Promise<boolean> | null = null;

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function keysToImport(): string[] {
  const s = storage();
  const keys: string[] = [];
  try {
    for (let i = 0; s && i < s.length; i++) {
      const key = s.key(i);
      if (key && (key.startsWith(LEGACY_QUEUE_PREFIX) || key === LEGACY_CATALOG_KEY)) keys.push(key);
    }
  } catch {
    // unreadable storage: nothing to import
  }
  return keys;
}

function take(key: string): unknown {
  let value: string | null;
  try {
    value = storage()?.getItem(key) ?? null;
  } catch {
    value = null;
  }
  let parsed: unknown;
  try {
    parsed = value === null ? undefined : JSON.parse(value);
  } catch {
    parsed = undefined;
  }
  try {
    storage()?.removeItem(key);
  } catch {
    // a key that cannot be removed is imported again later; its ids keep that from doubling
  }
  return parsed;
}

async function importQueue(key: string): Promise<void> {
  const station = key.slice(LEGACY_QUEUE_PREFIX.length);
  const s = sessionContext();
  for (const element of list(take(key))) {
    if (!isObject(element) || typeof element.id !== "string" || !element.id || !isObject(element.body)) continue;
    const soldAt = typeof element.soldAt === "string" ? element.soldAt : new Date().toISOString();
    const body = { ...element.body };
    if (isObject(body.pos) && body.pos.soldOfflineAt === undefined) body.pos = { ...body.pos, soldOfflineAt: soldAt };
    const failed = typeof element.error === "string" && element.error !== "";
    await enqueueOperation({
      id: element.id,
      kind: "invoice.emit",
      body,
      path: "/invoices",
      method: "POST",
      uid: s.uid,
      tenantId: s.tenantId,
      storeId: s.storeId,
      postoId: station === "web" ? null : station,
      createdAt: soldAt,
      status: failed ? "failed" : "pending",
      ...(failed ? { error: { code: "FAILED", message: element.error as string } } : {}),
      label: "Venda " + formatKz(typeof element.total === "number" ? element.total : 0),
    });
  }
}

async function importCatalog(): Promise<void> {
  const value = take(LEGACY_CATALOG_KEY);
  if (!isObject(value) || !Array.isArray(value.items)) return;
  const s = sessionContext();
  const path = "/products?offlineCatalog=1";
  const items = value.items;
  const db = await openOfflineDb();
  await db.put("responses", {
    key: responseKey(s.uid, s.tenantId, s.storeId, "GET", path),
    uid: s.uid,
    tenantId: s.tenantId,
    path,
    data: { items, page: 1, pageSize: items.length || 1, total: items.length, pages: 1 },
    at: typeof value.at === "string" ? value.at : new Date().toISOString(),
  });
}

async function run(): Promise<boolean> {
  if ((await getMeta("legacyMigrated")) === true) {
    await refreshPendingSaleCount();
    return true;
  }
  if (!sessionContext().uid) return false;
  for (const key of keysToImport()) {
    if (key === LEGACY_CATALOG_KEY) await importCatalog();
    else await importQueue(key);
  }
  await setMeta("legacyMigrated", true);
  await refreshPendingSaleCount();
  return true;
}

/** True once the import is done; false while nobody is signed in. Shared by concurrent callers. */
export function ensureLegacyMigrated(): Promise<boolean> {
  if (!running) {
    const mine = run();
    running = mine;
    void mine.then(
      (done) => {
        if (!done && running === mine) running = null;
      },
      () => undefined,
    );
  }
  return running;
}

/** Test hook. */
export function resetLegacyForTests(): void {
  running = null;
}
