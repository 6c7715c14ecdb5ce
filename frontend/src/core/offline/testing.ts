// Test helpers of the offline store: a fresh IndexedDB and a signed-in profile.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { answer, type SentRequest } from "../api/testing";
import { pageOf, tenantRecord } from "../api/testRecords";
import { CACHED_PROFILE_KEY } from "../session/session";
import { resetOfflineDbForTests } from "./db";
import type { OutboxRow } from "./rows";
import { resetLegacyForTests } from "./legacy";
import { resetPrefetchForTests } from "./prefetch";

export async function freshOfflineStore(): Promise<void> {
  await resetOfflineDbForTests();
  resetLegacyForTests();
  resetPrefetchForTests();
  globalThis.indexedDB = new IDBFactory();
}

export function signInAs(uid: string, extra: { tenantId?: string; name?: string } = {}): void {
  localStorage.setItem(CACHED_PROFILE_KEY, JSON.stringify({ uid, tenantId: extra.tenantId ?? "t1", name: extra.name ?? "Ana" }));
}

/** A queued sale of user `uid`, as the pass holds it while sending. */
export function sendingSale(id: string, seq: number, uid = "u1"): OutboxRow {
  return {
    id,
    kind: "invoice.emit",
    body: {},
    path: "/invoices",
    method: "POST",
    uid,
    tenantId: "t1",
    storeId: null,
    postoId: null,
    createdAt: "2026-12-15T10:00:00.000Z",
    status: "sending",
    label: "Venda",
    seq,
    target: "sale:" + id,
  };
}

/** The service's answer to a read of the offline copy's run when the company has nothing there yet. */
export function emptyRead(req: SentRequest): Response | undefined {
  if (req.method !== "GET") return undefined;
  const [path] = new URL(req.url).pathname.replace(/^(\/api)+/, "").split("?");
  switch (path) {
    case "/tenant":
      return answer("/tenant", "get", 200, { tenant: tenantRecord("t1") });
    case "/team/stores":
      return answer("/team/stores", "get", 200, { stores: [] });
    case "/cash/current":
      return answer("/cash/current", "get", 200, { session: null, offlineQueue: false, allowNegative: false });
    case "/documents":
      return answer("/documents", "get", 200, { documents: [], fiscalTotal: 0, page: 1, pageSize: 40, total: 0, pages: 1 });
    case "/changes":
      return answer("/changes", "get", 200, { cursor: 0, more: false, products: [], removedProducts: [], customers: [], removedCustomers: [], stock: [], removedStock: [] });
    case "/categories":
      return answer("/categories", "get", 200, pageOf([]));
    case "/customers":
      return answer("/customers", "get", 200, pageOf([]));
    case "/suppliers":
      return answer("/suppliers", "get", 200, pageOf([]));
    case "/expenses":
      return answer("/expenses", "get", 200, pageOf([]));
    case "/purchases":
      return answer("/purchases", "get", 200, pageOf([]));
  }
  return undefined;
}
