// The one road of every endpoint call. Online it asks the service and keeps copies of the answers
// screens must also open offline; without network it answers reads from those copies and the data
// sets, with the queued writes laid over them, and turns the writes that may wait into outbox rows
// answered at once. Everything else is refused with a fixed text.
import { ApiError, isNetworkError } from "../api/errors";
import { isOnline } from "../network";
import { readLocalJson } from "../session/local";
import { datasetItems, datasetRecordsByCode, datasetScope, getResponse, listActiveRowsOfKind, pathOnly, putResponse, responsesForPath, sessionContext } from "./db";
import { ensureLegacyMigrated } from "./legacy";
import { optimisticResult, rowsInScope, CASH_COPY_PREFIX } from "./optimistic";
import { buildOutboxOperation, enqueueOperation, idempotencyKeyOf } from "./outbox";
import { findOfflineByCode, pageDataset, applyOverlay } from "./overlay";
import { DEVICE_STORAGE_FULL_TEXT, isStorageFull, NEEDS_ONLINE_TEXT, OFFLINE_NO_DATA_TEXT, OFFLINE_QUEUE_OFF_TEXT } from "./policy";
import { isObject, type JsonObject, type NewOutboxRow } from "./rows";

export const CACHEABLE_PATHS: ReadonlySet<string> = new Set([
  "/tenant",
  "/team/stores",
  "/cash/current",
  "/customers",
  "/products",
  "/suppliers",
  "/categories",
  "/purchases",
  "/expenses",
  "/documents",
  "/documents/summary",
  "/stock",
  "/stock/warehouses",
  "/accounting/summary",
  "/reports/sales",
  "/products/by-code",
  "/notifications",
]);

const DATASET_LISTS = new Set(["/customers", "/products", "/suppliers", "/categories", "/expenses", "/purchases", "/documents"]);

export function isCacheablePath(path: string): boolean {
  const p = pathOnly(path);
  return CACHEABLE_PATHS.has(p) || /^\/(?:stock\/product|invoices)\/[^/]+$/.test(p);
}

export function datasetPathFor(path: string): string | null {
  const p = pathOnly(path);
  if (p === "/products/by-code") return "dataset:/products";
  if (p === "/stock") {
    const warehouse = new URLSearchParams(path.slice(p.length + 1)).get("warehouseId");
    return warehouse ? "dataset:/stock?warehouseId=" + encodeURIComponent(warehouse) : null;
  }
  return DATASET_LISTS.has(p) ? "dataset:" + p : null;
}

export const offlineNoData = () => new ApiError(OFFLINE_NO_DATA_TEXT, "OFFLINE_NO_DATA", 0);
const needsOnline = () => new ApiError(NEEDS_ONLINE_TEXT, "NEEDS_ONLINE", 0);
const queueOff = () => new ApiError(OFFLINE_QUEUE_OFF_TEXT, "OFFLINE_QUEUE_OFF", 0);

/** Whether the counter may sell offline: true, false, or undefined when nothing says. */
export async function offlineQueueEnabled(): Promise<boolean | undefined> {
  const { tenantId } = sessionContext();
  const switches = (await listActiveRowsOfKind("settings.update")).filter((r) => r.tenantId === tenantId);
  if (switches.length > 0) return switches[switches.length - 1].body.offlineQueue === true;
  const tills = (await responsesForPath("/cash/current")).sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
  for (const t of tills) if (isObject(t.data) && typeof t.data.offlineQueue === "boolean") return t.data.offlineQueue;
  const warehouses = await getResponse("/stock/warehouses");
  if (isObject(warehouses?.data) && isObject(warehouses.data.settings) && typeof warehouses.data.settings.offlineQueue === "boolean") {
    return warehouses.data.settings.offlineQueue;
  }
  const stored = readLocalJson(CASH_COPY_PREFIX + (sessionContext().postoId ?? "web"));
  if (isObject(stored) && typeof stored.offlineQueue === "boolean") return stored.offlineQueue;
  return undefined;
}

const EXTRA_SKIPPED = new Set(["items", "documents", "page", "pageSize", "total", "pages", "__offline"]);

export async function answerFromCache(path: string): Promise<unknown> {
  const datasetPath = datasetPathFor(path);
  const [exact, rows, dataset] = await Promise.all([getResponse(path), rowsInScope(), datasetPath ? getResponse(datasetPath) : Promise.resolve(undefined)]);
  const byCode = pathOnly(path) === "/products/by-code";
  const code = byCode && path.includes("?") ? (new URLSearchParams(path.slice(path.indexOf("?") + 1)).get("code") ?? "") : "";
  // A code is looked up in the code and barcode indexes first; the whole catalogue is read only
  // when neither holds it as typed.
  const hits = byCode && datasetPath && isObject(dataset?.data) && dataset.data.stored === "records" ? await datasetRecordsByCode(datasetScope(sessionContext()), datasetPath, code.trim()) : [];
  const items = dataset && datasetPath ? (hits.length > 0 ? hits : await datasetItems(dataset, datasetPath)) : null;
  if (dataset && items && (!exact || !(dataset.at < exact.at))) {
    const offline = { at: dataset.at };
    if (byCode) {
      const item = findOfflineByCode(code, items, rows) ?? (hits.length > 0 ? findOfflineByCode(code, (await datasetItems(dataset, datasetPath ?? "")) ?? [], rows) : undefined);
      if (!item) throw new ApiError("Produto não encontrado.", "NOT_FOUND", 404);
      return { item, __offline: offline };
    }
    const extra: JsonObject = {};
    if (isObject(exact?.data)) for (const [k, v] of Object.entries(exact.data)) if (!EXTRA_SKIPPED.has(k)) extra[k] = v;
    return { ...pageDataset(path, items, rows, extra), __offline: offline };
  }
  if (!exact) throw offlineNoData();
  const laid = applyOverlay(path, exact.data, rows);
  return isObject(laid) ? { ...laid, __offline: { at: exact.at } } : laid;
}

function header(init: RequestInit | undefined, name: string): string | null {
  return new Headers(init?.headers).get(name);
}

function jsonBody(init: RequestInit | undefined): JsonObject | undefined {
  if (typeof init?.body !== "string") return undefined;
  try {
    const parsed: unknown = JSON.parse(init.body);
    return isObject(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

async function queue(row: NewOutboxRow, tried = false): Promise<unknown> {
  // A write that went out online and lost its answer may be bound to its key on the service: its
  // row counts as tried, so no later edit is merged into it.
  if (tried && !row.triedAt) row = { ...row, triedAt: new Date().toISOString() };
  if (row.kind === "invoice.emit" && isObject(row.body.pos) && row.body.pos.soldOfflineAt === undefined) {
    const now = new Date().toISOString();
    row = { ...row, body: { ...row.body, pos: { ...row.body.pos, soldOfflineAt: now } }, createdAt: now };
  }
  let stored;
  try {
    stored = await enqueueOperation(row);
  } catch (error) {
    if (isStorageFull(error)) throw new ApiError(DEVICE_STORAGE_FULL_TEXT, "DEVICE_STORAGE_FULL", 507);
    throw error;
  }
  return optimisticResult(stored);
}

/** A write that could be queued carries its row's key and its row's body online too, so that an
 * answer lost on the way and the queued replay of it are one write, with one body, for the service. */
function withRowKey(init: RequestInit | undefined, row: NewOutboxRow | null): RequestInit | undefined {
  if (!row) return init;
  const headers = new Headers(init?.headers);
  if (!headers.has("Idempotency-Key")) headers.set("Idempotency-Key", idempotencyKeyOf(row));
  return { ...init, headers, ...(typeof init?.body === "string" ? { body: JSON.stringify(row.body) } : {}) };
}

/** The till copy follows a till write made online, so that a network lost right after it does not
 * show the till as it was before (closed, say, just after it was opened). */
async function keepTillCopy(row: NewOutboxRow, answer: unknown): Promise<void> {
  if (row.kind !== "cash.open" && row.kind !== "cash.movement" && row.kind !== "cash.close") return;
  const session = row.kind === "cash.close" ? null : isObject(answer) && isObject(answer.session) ? answer.session : undefined;
  if (session === undefined) return;
  const path = row.postoId ? "/cash/current?postoId=" + encodeURIComponent(row.postoId) : "/cash/current";
  const copy = await getResponse(path);
  await putResponse(path, { ...(isObject(copy?.data) ? copy.data : {}), session });
}

export type OnlineCall = <T>(path: string, init?: RequestInit) => Promise<T>;

export async function desktopRequest<T = unknown>(path: string, init: RequestInit | undefined, online: OnlineCall): Promise<T> {
  try {
    await ensureLegacyMigrated();
  } catch {
    if (isOnline()) return online<T>(path, init);
    throw offlineNoData();
  }
  const method = (init?.method ?? "GET").toUpperCase();
  const row = method === "GET" ? null : buildOutboxOperation(path, method, jsonBody(init), header(init, "Idempotency-Key"), header(init, "X-Base-Updated-At"));
  const cacheable = method === "GET" && isCacheablePath(path);

  if (!isOnline()) {
    if (method === "GET") {
      if (cacheable) return (await answerFromCache(path)) as T;
      throw offlineNoData();
    }
    if (!row) throw needsOnline();
    if (row.kind === "invoice.emit" && (await offlineQueueEnabled()) !== true) throw queueOff();
    return (await queue(row)) as T;
  }

  // An answer is kept in the scope it was asked in, and not at all when another user signed in
  // while it travelled.
  const scope = sessionContext();
  try {
    const answer = await online<T>(path, withRowKey(init, row));
    const now = sessionContext();
    if (cacheable && now.uid === scope.uid && now.tenantId === scope.tenantId) await putResponse(path, answer, "GET", scope).catch(() => undefined);
    if (row) await keepTillCopy(row, answer).catch(() => undefined);
    return answer;
  } catch (error) {
    if (!isNetworkError(error)) throw error;
    if (cacheable) return (await answerFromCache(path)) as T;
    if (!row || (row.kind === "invoice.emit" && (await offlineQueueEnabled()) !== true)) throw error;
    return (await queue(row, true)) as T;
  }
}
