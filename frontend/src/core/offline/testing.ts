// Test helpers of the offline store: a fresh IndexedDB and a signed-in profile.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { CACHED_PROFILE_KEY } from "../session/session";
import { resetOfflineDbForTests } from "./db";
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
