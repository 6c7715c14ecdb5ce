// The offline engine of the page: passes of the outbox (one at a time across windows, under the
// Web Lock, at most 75 s each), the timers and events that start them, the prefetch runs and the
// engine's part of signing out.
//
// Contract for callers: writes are queued by the endpoint clients through the gateway (never by
// hand); `runSync()` sends what waits and raises "zuvarento-sync-start"/"zuvarento-synced" around
// it, `runSync({ manual: true })` raises neither. Every row travels with `Idempotency-Key` = its
// row id (the offline-selling switch: its id and the time it was queued).
import { isOnline } from "../network";
import { listOutbox, purgeResponses, purgeSent, resetSendingRows, sessionContext, forgetUserRows, clearUserResponses } from "../offline/db";
import { prefetch, prefetchWanted, refreshCopy } from "../offline/prefetch";
import { checkWaitingRecord, LOST_ROWS_TITLE, lostRowsText, type LostRows } from "../offline/waitingRecord";
import type { OutboxRow } from "../offline/rows";
import { emptyResult, runPass, type SyncResult } from "./pass";
import { printOwedReceipts, resetReceiptsForTests } from "./receipt";
import { refreshAfterPass } from "./refresh";
import { setSyncPorts, syncPorts, type SyncPorts } from "./ports";

export { sameValues } from "./sameValues";
export { countSyncChip } from "./status";
export type { SyncPorts } from "./ports";
export { refreshItem } from "./refresh";
export { prefetch, getLastPrefetchAt, cachedStoreLevels } from "../offline/prefetch";
export { discardSale, type DiscardOutcome } from "./discard";
export type { SyncResult } from "./pass";

export const PASS_LIMIT_MS = 75_000;
export const SYNC_INTERVAL_MS = 20_000;
export const PREFETCH_INTERVAL_MS = 3_600_000;
/** While online the copy takes the service's changes this often, and a run that did not complete
 * is tried again when its retry time has come. */
export const COPY_INTERVAL_MS = 30_000;
export const SYNC_LOCK = "zuvarento-sync";

let running: Promise<SyncResult> | null = null;
let held = false;
let started = false;

export function clearSyncHold(): void {
  held = false;
}

function online(): boolean {
  try {
    return isOnline();
  } catch {
    return true;
  }
}

function withLock<T>(signal: AbortSignal, work: () => Promise<T>): Promise<T> {
  const locks = (globalThis.navigator as Navigator | undefined)?.locks;
  if (!locks?.request) return work();
  return locks.request(SYNC_LOCK, { mode: "exclusive", signal }, work) as Promise<T>;
}

function raise(name: string): void {
  window.dispatchEvent(new Event(name));
}

export function runSync(options?: { manual?: boolean }): Promise<SyncResult> {
  const manual = options?.manual === true;
  if (manual) held = false;
  if (!online() || (held && !manual)) return Promise.resolve(emptyResult(true));
  if (running) return running;

  const controller = new AbortController();
  const deadline = Date.now() + PASS_LIMIT_MS;
  const timer = setTimeout(() => controller.abort(), PASS_LIMIT_MS);
  const automatic = options === undefined;
  let announced = false;
  const pass = (async () => {
    try {
      return await withLock(controller.signal, () =>
        runPass(sessionContext().uid, {
          signal: controller.signal,
          deadline,
          onStart: () => {
            if (!automatic) return;
            announced = true;
            raise("zuvarento-sync-start");
          },
          onSent: refreshAfterPass,
          onSessionLost: () => {
            held = true;
          },
        }),
      );
    } catch (error) {
      if (controller.signal.aborted) return emptyResult(true);
      throw error;
    } finally {
      clearTimeout(timer);
      if (announced) raise("zuvarento-synced");
      // The receipts of the sales this pass issued print after it, so that printing them does not
      // slow the pass; with them those owed from before (a stopped program, a print that failed).
      void printOwedReceipts(sessionContext().uid).catch(() => undefined);
    }
  })();
  running = pass;
  void pass.then(
    () => {
      if (running === pass) running = null;
    },
    () => {
      if (running === pass) running = null;
    },
  );
  return pass;
}

/** Starts the engine once, with what it needs from the page around it. */
export function startOffline(ports: SyncPorts): void {
  if (started || typeof window === "undefined") return;
  started = true;
  setSyncPorts(ports);
  void purgeResponses().catch(() => undefined);
  void purgeSent().catch(() => undefined);
  window.addEventListener("online", () => {
    void runSync().catch(() => undefined);
    void keepCopyCurrent(true);
  });
  setInterval(() => {
    if (online()) void runSync().catch(() => undefined);
  }, SYNC_INTERVAL_MS);
  setInterval(() => void keepCopyCurrent(), COPY_INTERVAL_MS);
  setInterval(() => {
    if (online()) void prefetch();
  }, PREFETCH_INTERVAL_MS);
  void checkWaitingRecord()
    .then(tellLostRows, () => undefined)
    .then(() => resetSendingRows())
    .catch(() => undefined)
    .then(() => {
      if (online() && sessionContext().uid) {
        void printOwedReceipts(sessionContext().uid).catch(() => undefined);
        void prefetch();
        void runSync().catch(() => undefined);
      }
    });
  followUser();
}

/** A whole run when one is due (none completed for this user, or the last failed and its retry
 * time came; at once when the network has just returned), else the copy takes the changes. */
export async function keepCopyCurrent(networkBack = false): Promise<void> {
  if (!online()) return;
  try {
    if (await prefetchWanted(networkBack)) await prefetch();
    else await refreshCopy();
  } catch {
    // The next tick tries again.
  }
}

/** How long the notice of rows lost with a damaged offline database stays up: it must be read. */
export const LOST_ROWS_TOAST_MS = 24 * 3_600_000;

function tellLostRows(lost: LostRows | null): void {
  if (!lost) return;
  syncPorts().notify({ type: "error", title: LOST_ROWS_TITLE, description: lostRowsText(lost), duration: LOST_ROWS_TOAST_MS, closable: true });
}

function followUser(): void {
  syncPorts().followSession({
    // A receipt needs the company: owed ones wait for it when the page starts without it.
    companyArrived: () => void printOwedReceipts(sessionContext().uid).catch(() => undefined),
    userChanged: (uid) => {
      if (!online()) return;
      clearSyncHold();
      void printOwedReceipts(uid).catch(() => undefined);
      void prefetch();
      void runSync().catch(() => undefined);
    },
  });
}

async function userRows(uid: string): Promise<OutboxRow[]> {
  return (await listOutbox()).filter((r) => r.uid === uid);
}

export async function flushBeforeLeave(): Promise<void> {
  if (online()) await runSync().catch(() => undefined);
  const { uid, userName } = sessionContext();
  if (!uid) return;
  const rows = await userRows(uid);
  if (rows.length === 0) return;
  const sales = rows.filter((r) => r.kind === "invoice.emit").length;
  if (!online() && sales > 0) {
    const title =
      (sales === 1 ? "A venda fica" : "As " + sales + " vendas ficam") +
      " neste aparelho e " +
      (sales === 1 ? "sai" : "saem") +
      " quando " +
      (userName || "esta pessoa") +
      " voltar a entrar com internet.";
    syncPorts().notify({ type: "warning", title });
  } else {
    syncPorts().notify({ type: "warning", title: "Há " + rows.length + " operações por sincronizar neste aparelho." });
  }
}

export async function forgetOnSignOut(): Promise<void> {
  const { uid } = sessionContext();
  if (!uid) return;
  const rows = await userRows(uid);
  if (rows.some((r) => r.kind !== "invoice.emit") && window.confirm("Há operações por sincronizar que não são vendas. Apagá-las deste aparelho? As vendas ficam.")) {
    await forgetUserRows(uid);
  }
  await clearUserResponses(uid);
}

/** Test hook: a fresh page's engine. */
export function resetEngineForTests(): void {
  running = null;
  held = false;
  resetReceiptsForTests();
}
