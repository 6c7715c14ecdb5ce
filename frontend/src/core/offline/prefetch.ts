// Fills the offline store before the network goes: the company, the stores, the till, the first
// page of each main list and whole-list copies (data sets) of the records the offline screens search.
// One request at a time; a step that fails for lack of network makes the run incomplete.
import { cashApi, customersApi, expensesApi, invoicesApi, productsApi, purchasesApi, stockApi, suppliersApi, teamApi, tenantApi } from "../api/endpoints";
import { ApiError, isNetworkError } from "../api/errors";
import { apiFetchJson } from "../api/fetch";
import { isOnline } from "../network";
import { readStationDevice } from "../session/station";
import { getMeta, getResponse, listActiveRows, putResponse, sessionContext, setMeta } from "./db";
import { pageDataset } from "./overlay";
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

const DATASET_PAGE: Partial<Record<ListPath, number>> = { "/products": 500, "/stock": 500 };

let running: { at: number; run: number } | null = null;
let runs = 0;

export async function readDataset(path: ListPath, extra = ""): Promise<unknown[]> {
  const limit = DATASET_LIMITS[path];
  const size = DATASET_PAGE[path] ?? PAGE;
  const records: unknown[] = [];
  for (let page = 1; page <= Math.ceil(limit / size) && records.length < limit; page++) {
    const answer = await apiFetchJson<Record<string, unknown>>(`${path}?${extra ? extra + "&" : ""}page=${page}&pageSize=${size}`);
    const got = list(path === "/documents" ? answer.documents : answer.items);
    records.push(...got);
    const pages = typeof answer.pages === "number" ? answer.pages : 1;
    if (page >= pages || got.length === 0) break;
  }
  return records.slice(0, limit);
}

async function storeDataset(path: ListPath, extra = ""): Promise<void> {
  const items = await readDataset(path, extra);
  await putResponse("dataset:" + path + (extra ? "?" + extra : ""), { items });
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

export async function prefetch(): Promise<void> {
  if (!isOnline() || !sessionContext().uid) return;
  if (running && Date.now() - running.at < RUN_STALE_MS) return;
  const mine = { at: Date.now(), run: ++runs };
  running = mine;
  let complete = true;
  const step = async (work: () => Promise<unknown>) => {
    try {
      await work();
    } catch (error) {
      if (breaksRun(error)) complete = false;
    }
  };
  try {
    await step(() => tenantApi.get());
    await step(() => teamApi.stores());
    await step(() => cashApi.current(readStationDevice()?.postoId ?? null));
    await step(() => productsApi.list(FIRST_PAGE));
    await step(() => storeDataset("/products"));
    await step(() => customersApi.list(FIRST_PAGE));
    await step(() => storeDataset("/customers"));
    await step(async () => {
      const warehouse = warehouseOf(await stockApi.warehouses());
      if (!warehouse) return;
      await stockApi.levels({ warehouseId: warehouse, ...FIRST_PAGE });
      await storeDataset("/stock", "warehouseId=" + encodeURIComponent(warehouse));
    });
    await step(() => suppliersApi.list(FIRST_PAGE));
    await step(() => storeDataset("/suppliers"));
    await step(() => storeDataset("/categories"));
    await step(() => invoicesApi.list(FIRST_PAGE));
    await step(() => storeDataset("/documents"));
    await step(() => expensesApi.list(FIRST_PAGE));
    await step(() => storeDataset("/expenses"));
    await step(() => purchasesApi.list(FIRST_PAGE));
    await step(() => storeDataset("/purchases"));
    if (complete) await setMeta("lastPrefetchAt", new Date().toISOString()).catch(() => undefined);
    window.dispatchEvent(new Event(PREFETCH_EVENT));
  } finally {
    if (running === mine) running = null;
  }
}

export async function getLastPrefetchAt(): Promise<string | undefined> {
  const at = await getMeta("lastPrefetchAt");
  return typeof at === "string" ? at : undefined;
}

/** The offline stock of a warehouse with the queued rows laid over it: product id → quantity. */
export async function cachedStoreLevels(warehouseId: string): Promise<Map<string, number>> {
  const levels = new Map<string, number>();
  const copy = await getResponse("dataset:/stock?warehouseId=" + encodeURIComponent(warehouseId));
  if (!isObject(copy?.data) || !Array.isArray(copy.data.items)) return levels;
  const s = sessionContext();
  const rows = (await listActiveRows()).filter((r) => r.uid === s.uid && r.tenantId === s.tenantId);
  const all = DATASET_LIMITS["/stock"];
  const paged = pageDataset("/stock?warehouseId=" + encodeURIComponent(warehouseId) + "&pageSize=" + all, copy.data.items, rows, {}, all);
  for (const r of list(paged.items).filter(isObject)) {
    if (typeof r.productId === "string" && typeof r.qty === "number") levels.set(r.productId, r.qty);
  }
  return levels;
}

/** Test hook. */
export function resetPrefetchForTests(): void {
  running = null;
}
