// Fills the offline store before the network goes: the company, the stores, the till, the first
// page of each main list and whole-list copies (data sets) of the records the offline screens search.
// One step at a time (but a whole copy reads the catalogue and the stock side by side, each asking
// its next page while it stores one); a step that fails for lack of network makes the run incomplete.
//
// A run belongs to the user and company it started for: when another signs in it stops at its next
// step and writes nothing more, and the new user's run starts at once. The catalogue, the customers
// and the stock of the warehouse are kept one record each; once copied whole they are brought up to
// date by the service's changes since the copy's cursor (`refreshCopy`), and they outlive a sign-out
// of their user.
import { cashApi, customersApi, expensesApi, invoicesApi, productsApi, purchasesApi, stockApi, suppliersApi, teamApi, tenantApi } from "../api/endpoints";
import { ApiError, isNetworkError } from "../api/errors";
import { apiFetchJson } from "../api/fetch";
import { isOnline } from "../network";
import { sessionGeneration } from "../session";
import { readStationDevice } from "../session/station";
import {
  applyDatasetChanges,
  COPY_PAGE_EVENT,
  datasetItems,
  datasetRecordsById,
  datasetScope,
  dropOtherRecords,
  getMeta,
  getResponse,
  listActiveRows,
  putDatasetRecords,
  putResponse,
  sessionContext,
  setMeta,
  type CopyPage,
  type DatasetChange,
} from "./db";
import { pageDataset } from "./overlay";
import type { SessionContext } from "./rows";
import { isObject, list, text } from "./rows";

export const PREFETCH_EVENT = "zuvarento-prefetch";
export const RUN_STALE_MS = 180_000;
const PAGE = 100;
const FIRST_PAGE = { page: 1, pageSize: 40 };

// The counter finds every scanned code and its stock in the copy: the catalogue and the stock of
// the warehouse are kept whole, read in the service's largest pages.
export const DATASET_LIMITS = {
  "/products": 200_000,
  "/customers": 5000,
  "/stock": 200_000,
  "/suppliers": 1000,
  "/categories": 500,
  "/documents": 200,
  "/expenses": 500,
  "/purchases": 200,
} as const;

type ListPath = keyof typeof DATASET_LIMITS;

const DATASET_PAGE: Partial<Record<ListPath, number>> = { "/products": 500, "/customers": 500, "/stock": 500 };
// Read page after page by the key of the last record (the service skips nothing to reach it).
const KEYSET: ReadonlySet<ListPath> = new Set<ListPath>(["/products", "/customers", "/stock"]);
// Stored one record each, and followed by the changes feed.
const BY_RECORD: ReadonlySet<ListPath> = new Set<ListPath>(["/products", "/customers", "/stock"]);

/** What a run changed of the copy, told with "zuvarento-prefetch": `whole` after a whole copy
 * (read it again), else the records changed and removed, for a held copy to take them. */
export interface PrefetchDetail {
  whole: boolean;
  changes: DatasetChange[];
  /** After a whole copy: each set stored by record, with the copy that wrote it and its count. */
  stored?: Record<string, StoredCopy>;
}

export interface StoredCopy {
  gen: number;
  count: number;
}

/** The user and company a run works for, and the sign-in it started in. */
interface RunScope {
  session: SessionContext;
  generation: number;
}

class RunEnded extends Error {}

function scopeName(s: Pick<SessionContext, "uid" | "tenantId">): string {
  return s.uid + "|" + s.tenantId;
}

function stillCurrent(run: RunScope): boolean {
  const now = sessionContext();
  return sessionGeneration() === run.generation && now.uid === run.session.uid && now.tenantId === run.session.tenantId && now.storeId === run.session.storeId;
}

function ensureCurrent(run: RunScope): void {
  if (!stillCurrent(run)) throw new RunEnded();
}

// Per user and company: the run under way, and whether the last one ended incomplete.
const running = new Map<string, { at: number; run: number }>();
const incomplete = new Map<string, { at: number; failures: number }>();
let runs = 0;

export const lastPrefetchName = (s: Pick<SessionContext, "uid" | "tenantId">) => "lastPrefetchAt|" + scopeName(s);
const cursorName = (s: Pick<SessionContext, "uid" | "tenantId" | "storeId">) => "changesCursor|" + datasetScope(s);

interface CopyCursor {
  cursor: number;
  warehouseId: string | null;
}

function pageQuery(path: ListPath, extra: string, page: number, size: number, after: string): string {
  const keyed = KEYSET.has(path) && after ? "&after=" + encodeURIComponent(after) : "";
  return `${path}?${extra ? extra + "&" : ""}page=${page}&pageSize=${size}${keyed}`;
}

/** Reads a data set page after page; each page goes to `onPage` as it comes (none is kept here
 * when a sink is given). Answers the records when no sink is given. */
export async function readDataset(path: ListPath, extra = "", onPage?: (items: unknown[]) => Promise<void>, live: () => boolean = () => true): Promise<unknown[]> {
  const limit = DATASET_LIMITS[path];
  const size = DATASET_PAGE[path] ?? PAGE;
  const records: unknown[] = [];
  let count = 0;
  const ask = (page: number, after: string) => apiFetchJson<Record<string, unknown>>(pageQuery(path, extra, page, size, after));
  let asked: Promise<Record<string, unknown>> | null = ask(1, "");
  for (let page = 1; asked && page <= Math.ceil(limit / size) && count < limit; page++) {
    const answer: Record<string, unknown> = await asked;
    asked = null;
    const got = list(path === "/documents" ? answer.documents : answer.items).slice(0, limit - count);
    count += got.length;
    const last = got[got.length - 1];
    const after = isObject(last) ? text(path === "/stock" ? last.productId : last.id) : "";
    const pages = typeof answer.pages === "number" ? answer.pages : 1;
    const more = page < pages && got.length > 0 && count < limit && page + 1 <= Math.ceil(limit / size);
    // By key, the next page is asked while this one is stored: the service's time and the
    // store's overlap. (Its failure, if this page's storing fails first, is nobody's.)
    if (more && KEYSET.has(path) && onPage && live()) {
      asked = ask(page + 1, after);
      asked.catch(() => undefined);
    }
    if (onPage) await onPage(got);
    else records.push(...got);
    if (more && !asked) asked = ask(page + 1, after);
  }
  return records;
}

async function storeDataset(run: RunScope, path: ListPath, extra = "", stored?: Record<string, StoredCopy>): Promise<void> {
  const set = "dataset:" + path + (extra ? "?" + extra : "");
  if (!BY_RECORD.has(path)) {
    const items = await readDataset(path, extra);
    ensureCurrent(run);
    await putResponse(set, { items }, "GET", run.session);
    return;
  }
  // Page by page into records of this copy; the records it did not meet go at its end.
  const scope = datasetScope(run.session);
  const gen = Date.now() * 1000 + (++runs % 1000);
  let count = 0;
  const written = new Set<string>();
  await readDataset(
    path,
    extra,
    async (items) => {
      ensureCurrent(run);
      await putDatasetRecords(scope, set, items, gen, written);
      count += items.length;
      window.dispatchEvent(new CustomEvent<CopyPage>(COPY_PAGE_EVENT, { detail: { scope, set, gen, items } }));
    },
    () => stillCurrent(run),
  );
  ensureCurrent(run);
  await dropOtherRecords(scope, set, written);
  await putResponse(set, { stored: "records", gen, count }, "GET", run.session);
  if (stored) stored[set] = { gen, count };
}

/** Whether a failed step leaves the run incomplete: a refusal (no permission) does not. */
function breaksRun(error: unknown): boolean {
  if (isNetworkError(error) || !(error instanceof ApiError)) return true;
  return error.status === 0 || error.status >= 500;
}

function warehouseOf(answer: unknown): string | null {
  if (!isObject(answer)) return null;
  if (text(answer.current)) return text(answer.current);
  const all = list(answer.warehouses).filter(isObject);
  const main = all.find((w) => w.main === true);
  return text(main?.id) || text(all[0]?.id) || null;
}

/** How long after an incomplete run the next whole one is tried: 30 s, doubling, at most hourly. */
export const RETRY_FIRST_MS = 30_000;
export const RETRY_LAST_MS = 3_600_000;

export function retryDelay(failures: number): number {
  return Math.min(RETRY_LAST_MS, RETRY_FIRST_MS * 2 ** Math.max(0, failures - 1));
}

/** Whether a whole run is due for this user and company: none ever completed here, or the last
 * one did not and its retry time has come (at once when the network has just returned). */
export async function prefetchWanted(networkBack = false, now = Date.now()): Promise<boolean> {
  const s = sessionContext();
  if (!s.uid || running.has(scopeName(s))) return false;
  const failed = incomplete.get(scopeName(s));
  if (failed) return networkBack || now - failed.at >= retryDelay(failed.failures);
  return (await getLastPrefetchAt()) === undefined;
}

async function keptCursor(session: SessionContext): Promise<CopyCursor | null> {
  const kept = await getMeta(cursorName(session));
  if (!isObject(kept) || typeof kept.cursor !== "number") return null;
  return { cursor: kept.cursor, warehouseId: typeof kept.warehouseId === "string" ? kept.warehouseId : null };
}

const ids = (value: unknown) => list(value).filter((x): x is string => typeof x === "string");

/** The changes since the kept cursor, page after page, each with its cursor in one transaction. */
async function applyChangesSince(run: RunScope, kept: CopyCursor, told: DatasetChange[]): Promise<void> {
  const { warehouseId } = kept;
  let cursor = kept.cursor;
  for (let page = 0; page < CHANGES_PAGES; page++) {
    const answer = await apiFetchJson<Record<string, unknown>>("/changes?since=" + cursor + (warehouseId ? "&warehouseId=" + encodeURIComponent(warehouseId) : ""));
    ensureCurrent(run);
    const next = typeof answer.cursor === "number" ? answer.cursor : cursor;
    const changes: DatasetChange[] = [
      { set: "dataset:/products", put: list(answer.products), remove: ids(answer.removedProducts) },
      { set: "dataset:/customers", put: list(answer.customers), remove: ids(answer.removedCustomers) },
    ];
    if (warehouseId) changes.push({ set: "dataset:/stock?warehouseId=" + encodeURIComponent(warehouseId), put: list(answer.stock), remove: ids(answer.removedStock) });
    const some = changes.filter((c) => c.put.length > 0 || c.remove.length > 0);
    if (some.length > 0 || next !== cursor) {
      await applyDatasetChanges(run.session, some, cursorName(run.session), { cursor: next, warehouseId } satisfies CopyCursor);
      told.push(...some);
    }
    cursor = next;
    if (answer.more !== true) return;
  }
}

export const CHANGES_PAGES = 50;

export async function prefetch(): Promise<void> {
  const session = sessionContext();
  if (!isOnline() || !session.uid) return;
  const name = scopeName(session);
  const now = running.get(name);
  if (now && Date.now() - now.at < RUN_STALE_MS) return;
  const mine = { at: Date.now(), run: ++runs };
  running.set(name, mine);
  const run: RunScope = { session, generation: sessionGeneration() };
  let complete = true;
  let ended = false;
  const told: DatasetChange[] = [];
  const stored: Record<string, StoredCopy> = {};
  let whole = false;
  const step = async (work: () => Promise<unknown>) => {
    if (ended || !stillCurrent(run)) {
      ended = true;
      return;
    }
    try {
      await work();
    } catch (error) {
      if (error instanceof RunEnded) ended = true;
      else if (breaksRun(error)) complete = false;
    }
  };
  try {
    await step(() => tenantApi.get());
    await step(() => teamApi.stores());
    await step(() => cashApi.current(readStationDevice()?.postoId ?? null));
    await step(() => productsApi.list(FIRST_PAGE));
    await step(() => customersApi.list(FIRST_PAGE));
    let warehouse: string | null = null;
    await step(async () => {
      warehouse = warehouseOf(await stockApi.warehouses());
      if (warehouse) await stockApi.levels({ warehouseId: warehouse, ...FIRST_PAGE });
    });
    // A copy of the same warehouse with its cursor takes the changes since; else it is read whole,
    // the cursor asked before any record of it (a change made meanwhile comes again next time).
    const kept = await keptCursor(session).catch(() => null);
    // (The customers may be refused to this member: the catalogue's copy decides.)
    const catalogue = kept ? await getResponse("dataset:/products") : undefined;
    if (kept && kept.warehouseId === warehouse && isObject(catalogue?.data) && catalogue.data.stored === "records") {
      await step(() => applyChangesSince(run, kept, told));
    } else {
      let cursor: number | null = null;
      let copied = true;
      const copy = (work: () => Promise<unknown>) =>
        step(async () => {
          try {
            await work();
          } catch (error) {
            copied = false;
            throw error;
          }
        });
      await step(async () => {
        const answer = await apiFetchJson<Record<string, unknown>>("/changes/cursor");
        if (typeof answer.cursor === "number") cursor = answer.cursor;
      });
      whole = true;
      // The catalogue and the warehouse's stock side by side, both by product id: a counter open
      // meanwhile sells a product once both its pages are in.
      const stockOf: string | null = warehouse;
      await Promise.all([
        copy(() => storeDataset(run, "/products", "", stored)),
        stockOf ? copy(() => storeDataset(run, "/stock", "warehouseId=" + encodeURIComponent(stockOf), stored)) : undefined,
      ]);
      await copy(() => storeDataset(run, "/customers", "", stored));
      if (cursor !== null && copied && !ended && stillCurrent(run)) {
        await setMeta(cursorName(session), { cursor, warehouseId: warehouse } satisfies CopyCursor).catch(() => undefined);
      }
    }
    await step(() => suppliersApi.list(FIRST_PAGE));
    await step(() => storeDataset(run, "/suppliers"));
    await step(() => storeDataset(run, "/categories"));
    await step(() => invoicesApi.list(FIRST_PAGE));
    await step(() => storeDataset(run, "/documents"));
    await step(() => expensesApi.list(FIRST_PAGE));
    await step(() => storeDataset(run, "/expenses"));
    await step(() => purchasesApi.list(FIRST_PAGE));
    await step(() => storeDataset(run, "/purchases"));
    if (ended) return;
    if (complete) {
      incomplete.delete(name);
      await setMeta(lastPrefetchName(session), new Date().toISOString()).catch(() => undefined);
    } else {
      incomplete.set(name, { at: Date.now(), failures: (incomplete.get(name)?.failures ?? 0) + 1 });
    }
    tell(whole ? { whole: true, changes: [], stored } : { whole: false, changes: told });
  } finally {
    if (running.get(name) === mine) running.delete(name);
  }
}

function tell(detail: PrefetchDetail): void {
  window.dispatchEvent(new CustomEvent<PrefetchDetail>(PREFETCH_EVENT, { detail }));
}

/** The detail of a "zuvarento-prefetch" event, or a whole copy for an event without one. */
export function prefetchDetail(event: Event): PrefetchDetail {
  const detail = (event as CustomEvent<PrefetchDetail | undefined>).detail;
  return detail && Array.isArray(detail.changes) ? detail : { whole: true, changes: [] };
}

/** A short run while online: the copy of this user and company takes the service's changes since
 * its cursor. Answers false when there is no copy to bring up to date or the network failed. */
export async function refreshCopy(): Promise<boolean> {
  const session = sessionContext();
  if (!isOnline() || !session.uid) return false;
  const name = scopeName(session);
  if (running.has(name)) return true;
  const kept = await keptCursor(session);
  if (!kept) return false;
  const run: RunScope = { session, generation: sessionGeneration() };
  const mine = { at: Date.now(), run: ++runs };
  running.set(name, mine);
  const told: DatasetChange[] = [];
  try {
    await applyChangesSince(run, kept, told);
    return true;
  } catch (error) {
    if (error instanceof RunEnded) return true;
    return error instanceof ApiError && !breaksRun(error);
  } finally {
    if (running.get(name) === mine) running.delete(name);
    if (told.length > 0 && stillCurrent(run)) tell({ whole: false, changes: told });
  }
}

/** When the last complete run of this user and company ended. */
export async function getLastPrefetchAt(): Promise<string | undefined> {
  const s = sessionContext();
  if (!s.uid) return undefined;
  const at = await getMeta(lastPrefetchName(s));
  return typeof at === "string" ? at : undefined;
}

/** The offline stock of a warehouse with the queued rows laid over it: product id → quantity; of
 * the products given only, read by their keys, when `productIds` is given. */
export async function cachedStoreLevels(warehouseId: string, productIds?: readonly string[]): Promise<Map<string, number>> {
  const levels = new Map<string, number>();
  const set = "dataset:/stock?warehouseId=" + encodeURIComponent(warehouseId);
  const marker = await getResponse(set);
  const byRecord = productIds && isObject(marker?.data) && marker.data.stored === "records";
  const items = byRecord ? await datasetRecordsById(datasetScope(sessionContext()), set, productIds.map((id) => warehouseId + ":" + id)) : await datasetItems(marker, set);
  if (!items) return levels;
  const s = sessionContext();
  const rows = (await listActiveRows()).filter((r) => r.uid === s.uid && r.tenantId === s.tenantId);
  const all = DATASET_LIMITS["/stock"];
  const paged = pageDataset("/stock?warehouseId=" + encodeURIComponent(warehouseId) + "&pageSize=" + all, items, rows, {}, all);
  for (const r of list(paged.items).filter(isObject)) {
    if (typeof r.productId === "string" && typeof r.qty === "number") levels.set(r.productId, r.qty);
  }
  return levels;
}

/** Test hook. */
export function resetPrefetchForTests(): void {
  running.clear();
  incomplete.clear();
}
