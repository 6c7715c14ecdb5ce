// One synchronisation pass: the signed-in user's rows in queue order, each sent only when what it
// needs has reached the service. A failure that will pass stops the walk so that nothing overtakes
// it; a refusal fails the row and the walk goes on. A row is marked "sending" before it goes and
// leaves the queue after its answer, so a pass cut off at any point resumes from the outbox as it
// stands: what is still marked goes again under its own key.
import { ApiError, isNetworkError } from "../api/errors";
import { apiFetchJson } from "../api/fetch";
import { getOutboxRow, holdOutboxNotices, listOutbox, passSteps, resetSendingRows, sessionContext, updateOutboxRow, type SendingMark, type SentMark } from "../offline/db";
import { sessionGeneration } from "../session";
import { findBlocker, type Blocker } from "../offline/kinds";
import { idempotencyKeyOf, MERGED_INTO } from "../offline/outbox";
import { isObject, type OutboxError, type OutboxRow } from "../offline/rows";
import { sameValues } from "./sameValues";

export interface SyncResult {
  done: string[];
  failed: string[];
  conflict: string[];
  waiting: string[];
  stopped: boolean;
}

export const emptyResult = (stopped = false): SyncResult => ({ done: [], failed: [], conflict: [], waiting: [], stopped });

export const TIMEOUT_TEXT = "O pedido não teve resposta. A tentar de novo.";
export const SESSION_TEXT = "A sessão expirou. Entre outra vez para enviar o que está neste aparelho.";
export const NETWORK_RETRY_TEXT = "Sem ligação. A tentar de novo.";
export const SYNC_FAILED_TEXT = "Não foi possível sincronizar.";

/** How many sales next in line a pass marks at once. */
export const MARKED_AHEAD = 20;

export const timeoutError = () => new ApiError(TIMEOUT_TEXT, "TIMEOUT", 0);

export function waitingText(blocker: Blocker, row: OutboxRow): string {
  if (blocker.kind === "sales") {
    return "À espera de " + (blocker.count === 1 ? "1 operação" : blocker.count + " operações") + " desta caixa";
  }
  const other = blocker.row.uid !== row.uid && blocker.row.userName ? " (de " + blocker.row.userName + ")" : "";
  return "À espera de " + blocker.row.label + other;
}

type Outcome = { answer: unknown } | { error: unknown };

export interface PassHooks {
  signal: AbortSignal;
  deadline: number;
  /** Called once, when the pass finds rows to send. */
  onStart?: () => void;
  /** After the walk, when rows were sent. */
  onSent?: (rows: OutboxRow[]) => Promise<void>;
  /** A 401 on a row: automatic passes hold until the user acts. */
  onSessionLost?: () => void;
}

/** A failure that will pass: no network, time-out, expired session or trouble on the service. */
export function isRetried(error: unknown): boolean {
  if (isNetworkError(error)) return true;
  if (!(error instanceof ApiError)) return false;
  return error.status === 0 || error.status === 401 || error.status === 408 || error.status === 429 || error.status >= 500;
}

function retriedRecord(error: unknown): OutboxError {
  if (error instanceof ApiError) {
    if (error.code === "TIMEOUT") return { code: "TIMEOUT", message: TIMEOUT_TEXT };
    if (error.status === 401) return { code: "SESSION", message: SESSION_TEXT };
    return { code: error.code, message: error.message };
  }
  return { code: "NETWORK", message: NETWORK_RETRY_TEXT };
}

function sendRow(row: OutboxRow, signal: AbortSignal, onStatus?: (status: number) => void): Promise<unknown> {
  const headers: Record<string, string> = { "Idempotency-Key": idempotencyKeyOf(row) };
  if (row.storeId) headers["X-Store-Id"] = row.storeId;
  if (row.baseUpdatedAt && row.method !== "POST") headers["X-Base-Updated-At"] = row.baseUpdatedAt;
  return apiFetchJson(row.path, { method: row.method, body: JSON.stringify(row.body), headers, signal }, onStatus);
}

/** A row goes out only under a session of its own user: one signed out (and maybe another signed
 * in) since the pass began stops the pass before its next row. */
function sessionStill(uid: string, generation: number): boolean {
  return sessionGeneration() === generation && sessionContext().uid === uid;
}

export async function runPass(uid: string, hooks: PassHooks): Promise<SyncResult> {
  const result = emptyResult();
  if (!uid) return result;
  const generation = sessionGeneration();
  const all = await listOutbox();
  if (!all.some((r) => r.uid === uid && (r.status === "pending" || r.status === "sending"))) return result;
  hooks.onStart?.();

  await resetSendingRows();
  // In queue order (the outbox is read by `seq`); a Map keeps that order through updates and removals.
  const working = new Map((await listOutbox()).map((r) => [r.id, r]));
  const mine = [...working.values()].filter((r) => r.uid === uid).sort((a, b) => a.seq - b.seq);
  const sent: OutboxRow[] = [];

  // The pass's writes of a row commit relaxed: waiting for the disk on every row would cost more
  // than the send. Lost to a power cut or a kill, a sent mark only leaves the row "sending", and the
  // next pass sends it again under the same key, which the service answers from its record. So no
  // row waits for the mark of the one before: acknowledged rows leave the queue together, in the
  // transaction that marks the next rows (or alone, when none is marked), and the pass waits for all
  // its marks at the end. After a cut-off pass, the rows acknowledged since the last of those
  // transactions go again, each under its own key.
  let acknowledged: SentMark[] = [];
  const marks: Promise<unknown>[] = [];
  const step = (sending: SendingMark[], durability: IDBTransactionDurability) => {
    const done = acknowledged;
    acknowledged = [];
    const written = passSteps(done, sending, durability);
    if (done.length > 0) {
      // Waited for at the end; a failure meanwhile is not left unhandled.
      marks.push(written);
      written.catch(() => undefined);
    }
    return written;
  };
  const flush = () => {
    if (acknowledged.length > 0) void step([], "relaxed");
  };
  const finish = async (row: OutboxRow, invoiceNumber?: string, answer?: unknown) => {
    acknowledged.push({ id: row.id, invoiceNumber, row });
    working.delete(row.id);
    sent.push(row);
    result.done.push(row.id);
    await rebase(row, answer);
  };
  // The user's later edits of the record this row wrote were made on top of it (also when its
  // answer was lost and the screen still showed the version before): they now stand on the version
  // it made, so the service does not take the user's own edit for a change made meanwhile.
  const rebase = async (row: OutboxRow, answer: unknown) => {
    const record = isObject(answer) ? (isObject(answer.item) ? answer.item : answer) : null;
    const made = record && typeof record.updatedAt === "string" ? record.updatedAt : "";
    if (!made || !row.target) return;
    for (const later of [...working.values()]) {
      if (later.seq <= row.seq || later.uid !== row.uid || later.target !== row.target || later.status !== "pending" || !later.baseUpdatedAt) continue;
      if (later.baseUpdatedAt !== made) await update(later.id, { baseUpdatedAt: made });
    }
  };
  // A row's new state, as the store now holds it; a row gone meanwhile stays gone and leaves the
  // working set, so nothing waits for it or depends on it. Answers whether the row is still there.
  const update = async (id: string, patch: Partial<OutboxRow>) => {
    flush();
    const written = await updateOutboxRow(id, patch);
    if (written) working.set(id, written);
    else working.delete(id);
    return written !== undefined;
  };
  // A row is marked "sending" in the same transaction that finds it still stored and pending, so one
  // discarded meanwhile in another window is not sent, and one being sent cannot be discarded.
  const sendingPatch = (row: OutboxRow): SendingMark => {
    const patch: Partial<OutboxRow> = { status: "sending" };
    if (!row.triedAt) patch.triedAt = new Date().toISOString();
    return { id: row.id, patch };
  };
  const markSending = async (row: OutboxRow) => {
    // A row a later edit could merge into keeps its first try on disk before it leaves, or the merged
    // edit would go under a key the service already bound to the old body.
    const [marked] = await step([sendingPatch(row)], MERGED_INTO.has(row.kind) && !row.triedAt ? "default" : "relaxed");
    return marked;
  };
  // The sales next in line are marked together while this row is on the wire, as long as nothing
  // they wait for is queued but this row: whatever the answer, they go next, in order (or back to
  // "pending" if the walk stops first). Only sales: once marked nothing but its send changes one (a
  // discard waits for the pass and refuses it, sign-out keeps it, no edit merges into it), so marking
  // them early takes nothing from another window.
  const ahead = new Map<string, Promise<OutboxRow | undefined>>();
  const markAhead = (at: number) => {
    const rows = [...working.values()];
    const next: OutboxRow[] = [];
    for (let j = at + 1; j < mine.length && next.length < MARKED_AHEAD; j++) {
      const row = working.get(mine[j].id);
      if (row?.kind !== "invoice.emit" || row.status !== "pending" || findBlocker(row, rows)) break;
      next.push(row);
    }
    if (next.length === 0) return flush();
    const written = step(next.map(sendingPatch), "relaxed");
    next.forEach((row, i) => {
      const marked = written.then((all) => all[i]);
      marked.catch(() => undefined);
      ahead.set(row.id, marked);
    });
  };

  // What a sent row's answer makes of it; "stop" ends the walk. Rows are settled in the order sent.
  const settle = async (row: OutboxRow, marked: OutboxRow, outcome: Outcome): Promise<"stop" | "go"> => {
    if ("answer" in outcome) {
      const answer = outcome.answer;
      const invoice = isObject(answer) && isObject(answer.invoice) ? answer.invoice : null;
      const number = row.kind === "invoice.emit" && typeof invoice?.invoiceNumber === "string" ? invoice.invoiceNumber : "";
      await finish(marked, row.kind === "invoice.emit" ? number : undefined, answer);
      return "go";
    }
    const caught = outcome.error;
    const error = hooks.signal.aborted && !(caught instanceof ApiError && caught.status > 0) ? timeoutError() : caught;
    if (isRetried(error)) {
      const record = retriedRecord(error);
      await update(row.id, { status: "pending", error: record });
      if (record.code === "SESSION") hooks.onSessionLost?.();
      result.stopped = true;
      return "stop";
    }
    if (error instanceof ApiError && error.status === 409 && error.code === "CONFLICT") {
      const current = error.body?.current;
      if (sameValues(marked.body, current)) {
        await finish(marked, undefined, current);
        return "go";
      }
      const record: OutboxError = { code: "CONFLICT", message: error.message, current };
      if (await update(row.id, { status: "conflict", error: record })) result.conflict.push(row.id);
      return "go";
    }
    const record: OutboxError = error instanceof ApiError ? { code: error.code, message: error.message } : { code: "FAILED", message: SYNC_FAILED_TEXT };
    if (await update(row.id, { status: "failed", error: record })) result.failed.push(row.id);
    return "go";
  };
  // The sales whose bodies are still on their way, settled in turn.
  let later: Promise<void> = Promise.resolve();
  let stop = false;

  // The walk's changes are told in batches, not row by row.
  const release = holdOutboxNotices();
  try {
    for (let at = 0; at < mine.length; at++) {
      // Only a sale marked ahead goes before the answers on their way are settled.
      if (!ahead.has(mine[at].id)) await later;
      if (stop) break;
      const row = working.get(mine[at].id);
      if (!row || row.status !== "pending") continue;
      const blocker = findBlocker(row, [...working.values()]);
      if (blocker && blocker.kind === "parent" && (blocker.row.status === "failed" || blocker.row.status === "conflict")) {
        const error = { code: "DEPENDS", message: "depende de " + blocker.row.label };
        if (await update(row.id, { status: "failed", error, waitingFor: blocker.row.id })) result.failed.push(row.id);
        continue;
      }
      if (blocker) {
        const message = waitingText(blocker, row);
        if (row.waitingFor !== blocker.row.id || row.error?.message !== message) {
          await update(row.id, { error: { code: "WAITING", message }, waitingFor: blocker.row.id });
        }
        result.waiting.push(row.id);
        continue;
      }

      if (!sessionStill(uid, generation)) {
        result.stopped = true;
        break;
      }
      const markedEarly = ahead.get(row.id);
      ahead.delete(row.id);
      const marked = await (markedEarly ?? markSending(row));
      if (!marked) {
        // Gone from the store or no longer pending since the listing (discarded in another window,
        // forgotten at sign-out): not this pass's to send.
        const now = await getOutboxRow(row.id);
        if (now) working.set(row.id, now);
        else working.delete(row.id);
        continue;
      }
      if (ahead.size === 0) markAhead(at);
      // A sale the service took (its answer's status says so) lets the next marked sale go while its
      // answer's body comes: the service holds the order already, and the body's number reaches the
      // sale's sent mark in turn. A body that does not come stops the walk with the sale to send again.
      let taken!: () => void;
      const statusIn = new Promise<null>((resolve) => (taken = () => resolve(null)));
      const answering: Promise<Outcome> = (async () => {
        if (Date.now() >= hooks.deadline || hooks.signal.aborted) throw timeoutError();
        if (!sessionStill(uid, generation)) throw new ApiError(SESSION_TEXT, "UNAUTHENTICATED", 401);
        return sendRow(marked, hooks.signal, (status) => status >= 200 && status < 300 && taken());
      })().then(
        (answer) => ({ answer }),
        (error: unknown) => ({ error }),
      );
      const early = row.kind === "invoice.emit" && ahead.size > 0;
      const first = await (early ? Promise.race([answering, statusIn]) : answering);
      if (first === null) {
        later = later.then(async () => {
          if ((await settle(row, marked, await answering)) === "stop") stop = true;
        });
        later.catch(() => undefined);
        continue;
      }
      await later;
      if ((await settle(row, marked, first)) === "stop" || stop) break;
    }
    await later;
  } finally {
    // Settled before the marks are written: a walk cut short by a fault still records what came.
    await later.catch(() => undefined);
    flush();
    try {
      // The walk stopped with rows marked ahead: they wait again for the next pass.
      for (const [id, marked] of ahead) if (await marked.catch(() => undefined)) await updateOutboxRow(id, { status: "pending" });
      await Promise.all(marks);
    } finally {
      await release();
    }
  }

  if (sent.length > 0) await hooks.onSent?.(sent).catch(() => undefined);
  return result;
}
