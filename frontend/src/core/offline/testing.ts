// Test helpers of the offline store: a fresh IndexedDB and a signed-in profile.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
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
