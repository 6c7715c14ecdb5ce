// The offline store: one IndexedDB database with the cached answers, the records of the large data
// sets (one each), the queue of writes, a few single values and the record of queued sales the
// service has issued. Every record is scoped to the
// signed-in user, company and store (`sessionContext`). Each write here is one transaction; the
// outbox event and the pending sale count follow only after it committed.
import { openDB, unwrap, type DBSchema, type IDBPDatabase, type IDBPTransaction, type StoreNames } from "idb";
import { readCachedProfile, getSelectedStoreId } from "../session/session";
import { readStationDevice } from "../session/station";
import { outboxTarget } from "./kinds";
import type { OutboxRow, SessionContext } from "./rows";

export const DB_NAME = "zuvarento";
export const DB_VERSION = 4;
export const MAX_AGE_MS = 2_592_000_000;
export const OUTBOX_EVENT = "zuvarento-outbox";
/** Told with each page of a whole copy once stored (`CopyPage`), for a held copy to take it. */
export const COPY_PAGE_EVENT = "zuvarento-copy-page";

export interface CopyPage {
  scope: string;
  set: string;
  gen: number;
  items: readonly unknown[];
}

export interface CachedResponse {
  key: string;
  uid: string;
  tenantId: string;
  path: string;
  data: unknown;
  at: string;
}

export interface SentSale {
  id: string;
  invoiceNumber: string;
  at: string;
  /** The issued sale whose receipt has not printed yet: kept so a restart still prints it. */
  owed?: OutboxRow;
}

/** One record of a large data set (the catalogue, the customers, a warehouse's stock), stored on
 * its own so that no write or read of the copy clones the whole set at once. */
export interface DatasetRecord {
  /** scope | set | id */
  key: string;
  /** uid | tenantId | storeId, as `datasetScope`. */
  scope: string;
  /** The data set's path, as its marker in `responses` ("dataset:/products"). */
  set: string;
  id: string;
  /** The catalogue's codes, indexed for a look-up by code; absent in the other sets (not indexed). */
  code?: string;
  barcode?: string;
  /** The whole copy that wrote it: a finished copy drops the records of the ones before. */
  gen: number;
  data: unknown;
}

export interface OfflineSchema extends DBSchema {
  responses: { key: string; value: CachedResponse };
  records: { key: string; value: DatasetRecord; indexes: { code: [string, string, string]; barcode: [string, string, string] } };
  outbox: { key: string; value: OutboxRow; indexes: { seq: number; status: string; kind: string } };
  meta: { key: string; value: unknown };
  sent: { key: string; value: SentSale };
}

export type OfflineDb = IDBPDatabase<OfflineSchema>;

export function sessionContext(): SessionContext {
  const profile = readCachedProfile() as { uid?: unknown; tenantId?: unknown; name?: unknown } | null;
  const uid = typeof profile?.uid === "string" ? profile.uid : "";
  const tenantId = typeof profile?.tenantId === "string" && profile.tenantId ? profile.tenantId : uid;
  const station = readStationDevice();
  return {
    uid,
    tenantId,
    storeId: station?.storeId ? station.storeId : getSelectedStoreId(),
    postoId: station?.postoId || null,
    userName: typeof profile?.name === "string" ? profile.name : "",
  };
}

export function pathOnly(path: string): string {
  const at = path.indexOf("?");
  return at < 0 ? path : path.slice(0, at);
}

function sortedQuery(path: string): string {
  const at = path.indexOf("?");
  if (at < 0) return "";
  const params = [...new URLSearchParams(path.slice(at + 1))];
  // Array sort is stable: repeated names keep their order.
  params.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return new URLSearchParams(params).toString();
}

export function responseKey(uid: string, tenantId: string, storeId: string | null, method: string, path: string): string {
  const query = sortedQuery(path);
  return [uid, tenantId, storeId ?? "", method.toUpperCase(), pathOnly(path) + (query ? "?" + query : "")].join("|");
}

// One connection per page; a failed opening answers every later call the same way.
let opening: Promise<OfflineDb> | null = null;

type UpgradeTx = IDBPTransaction<OfflineSchema, StoreNames<OfflineSchema>[], "versionchange">;

// Whether this page life found no offline database and made a new one (first start, or the
// engine's own store was lost or damaged and it handed the page an empty one).
let createdAfresh = false;

export function offlineDbCreatedAfresh(): boolean {
  return createdAfresh;
}

function upgrade(db: OfflineDb, oldVersion: number, tx: UpgradeTx): void {
  if (oldVersion === 0) createdAfresh = true;
  const names = db.objectStoreNames;
  if (!names.contains("responses")) db.createObjectStore("responses", { keyPath: "key" });
  if (!names.contains("outbox")) {
    const outbox = db.createObjectStore("outbox", { keyPath: "id" });
    outbox.createIndex("seq", "seq");
    outbox.createIndex("status", "status");
  }
  if (!names.contains("meta")) db.createObjectStore("meta");
  if (!names.contains("sent")) db.createObjectStore("sent", { keyPath: "id" });
  if (!names.contains("records")) {
    const records = db.createObjectStore("records", { keyPath: "key" });
    records.createIndex("code", ["scope", "set", "code"]);
    records.createIndex("barcode", ["scope", "set", "barcode"]);
  }
  const outbox = tx.objectStore("outbox");
  if (!outbox.indexNames.contains("kind")) outbox.createIndex("kind", "kind");
  // A set's records are read by their keys' prefix, and a whole copy knows what it wrote: indexes
  // of the set and of the copy were writes too many for each record.
  const records = tx.objectStore("records") as unknown as IDBObjectStore;
  for (const index of ["set", "gen"]) if (records.indexNames.contains(index)) records.deleteIndex(index);
  if (oldVersion === 1) void upgradeVersion1(tx);
}

// Version 1 kept sent rows in the queue and had no targets. Only IndexedDB requests are awaited
// here: anything else would let the upgrade transaction commit half-way.
async function upgradeVersion1(tx: UpgradeTx): Promise<void> {
  const sent = tx.objectStore("sent");
  let cursor = await tx.objectStore("outbox").openCursor();
  while (cursor) {
    const row = cursor.value;
    if ((row.status as string) === "done") {
      if (row.kind === "invoice.emit") await sent.put({ id: row.id, invoiceNumber: "", at: new Date().toISOString() });
      await cursor.delete();
    } else if (!row.target) {
      await cursor.update({ ...row, target: outboxTarget(row) });
    }
    cursor = await cursor.continue();
  }
}

export function openOfflineDb(): Promise<OfflineDb> {
  if (!opening) {
    opening = openDB<OfflineSchema>(DB_NAME, DB_VERSION, { upgrade: (db, oldVersion, _new, tx) => upgrade(db, oldVersion, tx) });
  }
  return opening;
}

/** Test hook: the next operation opens the database afresh. */
export async function resetOfflineDbForTests(): Promise<void> {
  const db = await opening?.catch(() => null);
  db?.close();
  opening = null;
  createdAfresh = false;
  pendingSaleCount = 0;
  if (noticeTimer !== null) clearTimeout(noticeTimer);
  noticeTimer = null;
  lastNotice = -Infinity;
  holds = 0;
}

// Cached answers.

/** Stores an answer in the current scope, or in `scope` (the one the request was made in). */
export async function putResponse(path: string, data: unknown, method = "GET", scope: SessionContext = sessionContext()): Promise<void> {
  const s = scope;
  if (!s.uid) return;
  const db = await openOfflineDb();
  const record: CachedResponse = { key: responseKey(s.uid, s.tenantId, s.storeId, method, path), uid: s.uid, tenantId: s.tenantId, path, data, at: new Date().toISOString() };
  await db.put("responses", record);
}

export async function getResponse(path: string, method = "GET"): Promise<CachedResponse | undefined> {
  const s = sessionContext();
  if (!s.uid) return undefined;
  const db = await openOfflineDb();
  return db.get("responses", responseKey(s.uid, s.tenantId, s.storeId, method, path));
}

export async function responsesForPath(path: string): Promise<CachedResponse[]> {
  const s = sessionContext();
  if (!s.uid) return [];
  const db = await openOfflineDb();
  const all = await db.getAll("responses");
  return all.filter((r) => r.uid === s.uid && r.tenantId === s.tenantId && pathOnly(r.path) === path);
}

/** At sign-out: the user's cached answers go, but not the copies of the data sets, which are
 * this user's own and found again, brought up to date, at the next sign-in of the same user. */
export async function clearUserResponses(uid: string): Promise<void> {
  if (!uid) return;
  const db = await openOfflineDb();
  const tx = db.transaction("responses", "readwrite");
  for (let c = await tx.store.openCursor(); c; c = await c.continue()) if (c.value.uid === uid && !c.value.path.startsWith("dataset:")) await c.delete();
  await tx.done;
}

// Records of the large data sets.

export function datasetScope(s: Pick<SessionContext, "uid" | "tenantId" | "storeId">): string {
  return [s.uid, s.tenantId, s.storeId ?? ""].join("|");
}

const CATALOGUE_SET = "dataset:/products";

/** The key range of a set's records: their keys begin with its scope and path. */
function setRange(scope: string, set: string): IDBKeyRange {
  const prefix = scope + "|" + set + "|";
  return IDBKeyRange.bound(prefix, prefix + "\uffff");
}

function recordOf(scope: string, set: string, item: unknown, gen: number, at: number): DatasetRecord {
  const r = (typeof item === "object" && item !== null ? item : {}) as Record<string, unknown>;
  const id = typeof r.id === "string" && r.id ? r.id : typeof r.productId === "string" ? r.productId : String(at);
  const record: DatasetRecord = { key: scope + "|" + set + "|" + id, scope, set, id, gen, data: item };
  if (set === CATALOGUE_SET) {
    record.code = typeof r.code === "string" ? r.code : "";
    record.barcode = typeof r.barcode === "string" ? r.barcode : "";
  }
  return record;
}

/** Records written per transaction: each put clones its record on the page's thread, so a page
 * of the service is written in a few short tasks rather than one long one. */
export const RECORDS_PER_WRITE = 125;

/** A task of its own for what follows (a message, not a timer: no clamping). */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The items as records of the set, written by the whole copy `gen`, RECORDS_PER_WRITE at a time:
 * each transaction is asked in a task of its own, without waiting for the one before to commit
 * (the store runs them in order). Settles once all committed; fails if any did. The ids written
 * go into `written` when given. */
export async function putDatasetRecords(scope: string, set: string, items: readonly unknown[], gen: number, written?: Set<string>): Promise<void> {
  const db = await openOfflineDb();
  const committed: Promise<unknown>[] = [];
  for (let from = 0; from < items.length; from += RECORDS_PER_WRITE) {
    if (from > 0) await nextTask();
    const tx = db.transaction("records", "readwrite", { durability: "relaxed" });
    // The store's own puts, with no promise each: a failed one aborts the transaction, and its
    // `done` fails.
    const store = unwrap(tx.store);
    const to = Math.min(items.length, from + RECORDS_PER_WRITE);
    for (let i = from; i < to; i++) {
      const record = recordOf(scope, set, items[i], gen, i);
      written?.add(record.id);
      store.put(record);
    }
    const done = tx.done;
    done.catch(() => undefined);
    committed.push(done);
  }
  await Promise.all(committed);
}

/** Keys walked per read when a whole copy drops what it did not write. */
export const KEYS_PER_READ = 5000;

/** After a whole copy: the records of the set whose ids it did not write go (gone from the
 * service). Only keys are read, a batch at a time. */
export async function dropOtherRecords(scope: string, set: string, written: ReadonlySet<string>): Promise<void> {
  const db = await openOfflineDb();
  const prefix = scope + "|" + set + "|";
  let range = setRange(scope, set);
  for (;;) {
    const keys = (await db.getAllKeys("records", range, KEYS_PER_READ)) as string[];
    const gone = keys.filter((k) => !written.has(k.slice(prefix.length)));
    if (gone.length > 0) {
      const tx = db.transaction("records", "readwrite");
      await Promise.all([...gone.map((k) => tx.store.delete(k)), tx.done]);
    }
    if (keys.length < KEYS_PER_READ) return;
    range = IDBKeyRange.bound(keys[keys.length - 1], prefix + "\uffff", true);
  }
}

export async function readDatasetRecords(scope: string, set: string): Promise<unknown[]> {
  const rows = await (await openOfflineDb()).getAll("records", setRange(scope, set));
  return rows.map((r) => r.data);
}

/** The records of the set, `size` at a time in key order, each batch handed on in the task its
 * read answered in: no read clones the whole set at once. Stops when `more` answers false. */
export async function readDatasetBatches(scope: string, set: string, onBatch: (items: unknown[]) => void, size = 1000, more: () => boolean = () => true): Promise<void> {
  const db = await openOfflineDb();
  const prefix = scope + "|" + set + "|";
  let range = setRange(scope, set);
  while (more()) {
    const rows = await db.getAll("records", range, size);
    if (rows.length === 0) return;
    onBatch(rows.map((r) => r.data));
    if (rows.length < size) return;
    range = IDBKeyRange.bound(rows[rows.length - 1].key, prefix + "\uffff", true);
  }
}

/** The records of the set with these ids (the keys are read, not the set). */
export async function datasetRecordsById(scope: string, set: string, ids: readonly string[]): Promise<unknown[]> {
  const db = await openOfflineDb();
  const tx = db.transaction("records");
  const rows = await Promise.all(ids.map((id) => tx.store.get(scope + "|" + set + "|" + id)));
  return rows.filter((r): r is DatasetRecord => r !== undefined).map((r) => r.data);
}

/** The records of the set whose code or barcode is exactly `code`. */
export async function datasetRecordsByCode(scope: string, set: string, code: string): Promise<unknown[]> {
  const db = await openOfflineDb();
  const tx = db.transaction("records");
  const [byBarcode, byCode] = await Promise.all([tx.store.index("barcode").getAll([scope, set, code]), tx.store.index("code").getAll([scope, set, code])]);
  return [...byBarcode, ...byCode].map((r) => r.data);
}

/** The items of a data set: held in its marker (small sets) or stored as records of their own. */
export async function datasetItems(marker: CachedResponse | undefined, set: string, scope: SessionContext = sessionContext()): Promise<unknown[] | null> {
  if (!marker || typeof marker.data !== "object" || marker.data === null) return null;
  const data = marker.data as Record<string, unknown>;
  if (Array.isArray(data.items)) return data.items;
  if (data.stored !== "records") return null;
  return readDatasetRecords(datasetScope(scope), set);
}

export interface DatasetChange {
  set: string;
  put: readonly unknown[];
  remove: readonly string[];
}

/** Changes of the data sets since a cursor, with the cursor after them: one transaction, so the
 * copy and its cursor never part. A set without its marker (never copied whole here) is skipped. */
export async function applyDatasetChanges(scope: SessionContext, changes: readonly DatasetChange[], cursorName: string, cursor: unknown): Promise<void> {
  const db = await openOfflineDb();
  const tx = db.transaction(["records", "responses", "meta"], "readwrite");
  const key = datasetScope(scope);
  const at = new Date().toISOString();
  const writes: Promise<unknown>[] = [];
  for (const change of changes) {
    const markerKey = responseKey(scope.uid, scope.tenantId, scope.storeId, "GET", change.set);
    const marker = await tx.objectStore("responses").get(markerKey);
    if (!marker || !isRecordsMarker(marker.data)) continue;
    const gen = marker.data.gen;
    change.put.forEach((item, i) => writes.push(tx.objectStore("records").put(recordOf(key, change.set, item, gen, i))));
    for (const id of change.remove) writes.push(tx.objectStore("records").delete(key + "|" + change.set + "|" + id));
    writes.push(tx.objectStore("responses").put({ ...marker, at }));
  }
  writes.push(tx.objectStore("meta").put(cursor, cursorName));
  await Promise.all([...writes, tx.done]);
}

function isRecordsMarker(data: unknown): data is { stored: "records"; gen: number } {
  return typeof data === "object" && data !== null && (data as Record<string, unknown>).stored === "records" && typeof (data as Record<string, unknown>).gen === "number";
}

/** How many records of the set are stored in the scope. */
export async function countDatasetRecords(scope: string, set: string): Promise<number> {
  return (await openOfflineDb()).count("records", setRange(scope, set));
}

function expired(at: unknown, now: number): boolean {
  const t = typeof at === "string" ? Date.parse(at) : NaN;
  return Number.isNaN(t) || now - t > MAX_AGE_MS;
}

export async function purgeResponses(now = Date.now()): Promise<void> {
  const db = await openOfflineDb();
  const tx = db.transaction("responses", "readwrite");
  for (let c = await tx.store.openCursor(); c; c = await c.continue()) if (expired(c.value.at, now)) await c.delete();
  await tx.done;
}

export async function purgeSent(now = Date.now()): Promise<void> {
  const db = await openOfflineDb();
  const tx = db.transaction("sent", "readwrite");
  for (let c = await tx.store.openCursor(); c; c = await c.continue()) if (expired(c.value.at, now)) await c.delete();
  await tx.done;
}

export async function getMeta(name: string): Promise<unknown> {
  return (await openOfflineDb()).get("meta", name);
}

export async function setMeta(name: string, value: unknown): Promise<void> {
  await (await openOfflineDb()).put("meta", value, name);
}

export async function getSentSale(id: string): Promise<SentSale | undefined> {
  return (await openOfflineDb()).get("sent", id);
}

/** The receipt of an issued sale printed: it is owed no more. */
export async function receiptPrinted(id: string): Promise<void> {
  const db = await openOfflineDb();
  const tx = db.transaction("sent", "readwrite");
  const sale = await tx.store.get(id);
  if (sale?.owed) await tx.store.put(without(sale, ["owed"]));
  await tx.done;
}

/** Issued sales of this user whose receipt never printed (the program stopped first), oldest first. */
export async function listOwedReceipts(uid: string): Promise<SentSale[]> {
  const all = await (await openOfflineDb()).getAll("sent");
  return all.filter((s) => s.owed && s.owed.uid === uid).sort((a, b) => (a.owed?.seq ?? 0) - (b.owed?.seq ?? 0));
}

// The outbox.

let pendingSaleCount = 0;

export function getPendingSaleCount(): number {
  return pendingSaleCount;
}

export async function refreshPendingSaleCount(): Promise<number> {
  const db = await openOfflineDb();
  pendingSaleCount = await db.countFromIndex("outbox", "kind", "invoice.emit");
  return pendingSaleCount;
}

// Whoever hears the outbox event rereads the whole queue (the chip, the synchronisation page, the
// record of what waits). A pass changes each of its rows, so telling every change would make a pass
// of N rows read N rows N times. A change is told at once when none was told in the last
// OUTBOX_NOTICE_MS; the changes after it are told together at the end of that time. While a pass
// walks the queue (`holdOutboxNotices`) that time is OUTBOX_PASS_NOTICE_MS, and what is left is told
// when it ends: the chip shows the pass, not its count, meanwhile.
export const OUTBOX_NOTICE_MS = 250;
export const OUTBOX_PASS_NOTICE_MS = 2000;
let lastNotice = -Infinity;
let noticeTimer: ReturnType<typeof setTimeout> | null = null;
let holds = 0;

/** Until the answer is called, outbox changes are told at most every OUTBOX_PASS_NOTICE_MS; the
 * call tells at once what is still untold. */
export function holdOutboxNotices(): () => Promise<void> {
  holds++;
  let released = false;
  return async () => {
    if (released) return;
    released = true;
    holds--;
    if (holds > 0 || noticeTimer === null) return;
    clearTimeout(noticeTimer);
    noticeTimer = null;
    await tellOutboxChanged();
  };
}

// Told after each coalesced change, so the record of what waits follows the outbox (waitingRecord.ts).
let afterChange: (() => Promise<void>) | null = null;

export function onOutboxChanged(hook: (() => Promise<void>) | null): void {
  afterChange = hook;
}

async function tellOutboxChanged(): Promise<void> {
  lastNotice = Date.now();
  try {
    await refreshPendingSaleCount();
    await afterChange?.().catch(() => undefined);
  } finally {
    if (typeof window !== "undefined") window.dispatchEvent(new Event(OUTBOX_EVENT));
  }
}

/** After a committed change of the outbox: recount the sales, then tell the page (coalesced). */
export async function outboxChanged(): Promise<void> {
  if (noticeTimer !== null) return;
  const wait = lastNotice + (holds > 0 ? OUTBOX_PASS_NOTICE_MS : OUTBOX_NOTICE_MS) - Date.now();
  if (wait <= 0) return tellOutboxChanged();
  noticeTimer = setTimeout(() => {
    noticeTimer = null;
    void tellOutboxChanged().catch(() => undefined);
  }, wait);
}

export async function listOutbox(): Promise<OutboxRow[]> {
  return (await openOfflineDb()).getAllFromIndex("outbox", "seq");
}

export async function getOutboxRow(id: string): Promise<OutboxRow | undefined> {
  return (await openOfflineDb()).get("outbox", id);
}

export async function listActiveRows(): Promise<OutboxRow[]> {
  const db = await openOfflineDb();
  const tx = db.transaction("outbox");
  const [pending, sending] = await Promise.all([tx.store.index("status").getAll("pending"), tx.store.index("status").getAll("sending")]);
  return [...pending, ...sending].sort((a, b) => a.seq - b.seq);
}

/** The active rows of one kind, through the kind index: cheap however long the queue is. */
export async function listActiveRowsOfKind(kind: OutboxRow["kind"]): Promise<OutboxRow[]> {
  const rows = await (await openOfflineDb()).getAllFromIndex("outbox", "kind", kind);
  return rows.filter((r) => r.status === "pending" || r.status === "sending").sort((a, b) => a.seq - b.seq);
}

function without<T extends object>(row: T, keys: readonly string[]): T {
  const copy = { ...row } as Record<string, unknown>;
  for (const k of keys) delete copy[k];
  return copy as T;
}

/** `durability` "relaxed" commits without waiting for the disk: the write survives the program being
 * killed, not a power cut. Only for writes whose loss a later pass repairs (see the pass). Answers
 * the row as written, or nothing for a row that is gone (it stays gone). */
export async function updateOutboxRow(
  id: string,
  patch: Partial<OutboxRow>,
  clearError = false,
  durability: IDBTransactionDurability = "default",
): Promise<OutboxRow | undefined> {
  const db = await openOfflineDb();
  const tx = db.transaction("outbox", "readwrite", { durability });
  const row = await tx.store.get(id);
  let written: OutboxRow | undefined;
  if (row) {
    const next = { ...row, ...patch };
    written = clearError ? without(next, ["error", "waitingFor"]) : next;
    await tx.store.put(written);
  }
  await tx.done;
  await outboxChanged();
  return written;
}

export async function retryOutboxRow(id: string, dropBase = false): Promise<boolean> {
  const db = await openOfflineDb();
  const tx = db.transaction("outbox", "readwrite");
  const row = await tx.store.get(id);
  if (!row) {
    await tx.done;
    return false;
  }
  await tx.store.put(without({ ...row, status: "pending" }, dropBase ? ["error", "waitingFor", "baseUpdatedAt"] : ["error", "waitingFor"]));
  for (const failed of await tx.store.index("status").getAll("failed")) {
    if (failed.waitingFor === id && failed.error?.code === "DEPENDS") {
      await tx.store.put(without({ ...failed, status: "pending" }, ["error", "waitingFor"]));
    }
  }
  await tx.done;
  await outboxChanged();
  return true;
}

export async function discardOutboxRow(id: string): Promise<boolean> {
  const db = await openOfflineDb();
  const tx = db.transaction(["outbox", "sent"], "readwrite");
  const row = await tx.objectStore("outbox").get(id);
  let deleted = false;
  if (row) {
    const issued = row.kind === "invoice.emit" && (row.status === "sending" || (await tx.objectStore("sent").get(id)) !== undefined);
    if (!issued) {
      await tx.objectStore("outbox").delete(id);
      deleted = true;
    }
  }
  await tx.done;
  if (deleted) await outboxChanged();
  return deleted;
}

type PassTx = IDBPTransaction<OfflineSchema, ["outbox", "sent"], "readwrite">;

// A sent row leaves the queue; a sale leaves its SentSale behind, owing its receipt when it has a number.
function recordSent(tx: PassTx, id: string, row: OutboxRow | undefined, invoiceNumber?: string): Promise<unknown>[] {
  const writes: Promise<unknown>[] = [];
  if (row?.kind === "invoice.emit") {
    const sale: SentSale = { id, invoiceNumber: invoiceNumber ?? "", at: new Date().toISOString() };
    if (invoiceNumber) sale.owed = row;
    writes.push(tx.objectStore("sent").put(sale));
  }
  writes.push(tx.objectStore("outbox").delete(id));
  return writes;
}

export async function markSent(id: string, invoiceNumber?: string, durability: IDBTransactionDurability = "default"): Promise<void> {
  await passStep({ sent: { id, invoiceNumber } }, durability);
}

export interface SentMark {
  id: string;
  invoiceNumber?: string;
  /** The row as stored, when the caller holds it (a row being sent changes no more), else it is read. */
  row?: OutboxRow;
}

export interface SendingMark {
  id: string;
  patch: Partial<OutboxRow>;
}

export interface PassStep {
  /** A row the service acknowledged: it leaves the queue as through `markSent`. */
  sent?: SentMark;
  /** The next row to send: written back with the patch, without `error` and `waitingFor`, only while
   * it is still stored and still "pending". */
  sending?: SendingMark;
}

/** One transaction for a pass's step from one row to the next. Answers the row as marked sending,
 * which is what goes, or nothing when it is gone from the store or moved on (discarded in another
 * window, forgotten at sign-out). */
export async function passStep(step: PassStep, durability: IDBTransactionDurability = "default"): Promise<OutboxRow | undefined> {
  const [marked] = await passSteps(step.sent ? [step.sent] : [], step.sending ? [step.sending] : [], durability);
  return marked;
}

/** `passStep` for several rows at once: the acknowledged rows leave the queue and the next ones are
 * marked in one transaction, so a pass commits once for a batch of rows. Answers each marked row
 * in the order asked, as `passStep` does. */
export async function passSteps(sent: readonly SentMark[], sending: readonly SendingMark[], durability: IDBTransactionDurability = "default"): Promise<(OutboxRow | undefined)[]> {
  const db = await openOfflineDb();
  const tx = db.transaction(["outbox", "sent"], "readwrite", { durability });
  const outbox = tx.objectStore("outbox");
  const [done, next] = await Promise.all([Promise.all(sent.map((s) => s.row ?? outbox.get(s.id))), Promise.all(sending.map((s) => outbox.get(s.id)))]);
  const writes = sent.flatMap((s, i) => recordSent(tx, s.id, done[i], s.invoiceNumber));
  const marked = sending.map((s, i) => {
    const row = next[i];
    return row?.status === "pending" ? without({ ...row, ...s.patch }, ["error", "waitingFor"]) : undefined;
  });
  for (const row of marked) if (row) writes.push(outbox.put(row));
  // Asked now, the commit does not wait for the writes' answers to come back first.
  tx.commit();
  await Promise.all(writes);
  await tx.done;
  await outboxChanged();
  return marked;
}

export async function forgetUserRows(uid: string): Promise<void> {
  if (!uid) return;
  const db = await openOfflineDb();
  const tx = db.transaction("outbox", "readwrite");
  for (let c = await tx.store.openCursor(); c; c = await c.continue()) {
    if (c.value.uid === uid && c.value.kind !== "invoice.emit") await c.delete();
  }
  await tx.done;
  await outboxChanged();
}

/** Rows a cut-off pass left "sending" go back to "pending"; one transaction. */
export async function resetSendingRows(): Promise<void> {
  const db = await openOfflineDb();
  const tx = db.transaction("outbox", "readwrite");
  const sending = await tx.store.index("status").getAll("sending");
  for (const row of sending) await tx.store.put({ ...row, status: "pending" });
  await tx.done;
  if (sending.length > 0) await outboxChanged();
}
