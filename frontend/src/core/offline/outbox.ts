// Adding rows to the outbox. A row is stored in one read-write transaction over the outbox and its
// sequence counter, so two windows queueing at once get different places, a merge never loses the
// other window's write, and a row is on disk whole, or not at all, before anyone is told.
import { newId } from "../api/helpers";
import { openOfflineDb, outboxChanged, sessionContext } from "./db";
import { buildRow, MERGING_KINDS, outboxTarget } from "./kinds";
import type { JsonObject, NewOutboxRow, OutboxKind, OutboxRow } from "./rows";

export function buildOutboxOperation(
  path: string,
  method: string,
  body: JsonObject | undefined,
  idempotencyKey?: string | null,
  baseUpdatedAt?: string | null,
): NewOutboxRow | null {
  return buildRow({ path, method, body, idempotencyKey, baseUpdatedAt }, sessionContext(), newId, new Date().toISOString());
}

const CREATE_OF: Partial<Record<OutboxKind, OutboxKind>> = {
  "customer.update": "customer.create",
  "product.update": "product.create",
  "stock.count.save": "stock.count.save",
};

/** Kinds of row a later queueing may merge into while the row was never tried. */
export const MERGED_INTO: ReadonlySet<OutboxKind> = new Set([...MERGING_KINDS, ...Object.values(CREATE_OF)]);

function without<T extends object>(row: T, key: string): T {
  const copy = { ...row } as Record<string, unknown>;
  delete copy[key];
  return copy as T;
}

/** The key a row travels with. The switch's row keeps one id per company across queueings, so each
 * queueing gets a key of its own: a later value must not be answered with an earlier one's replay. */
export function idempotencyKeyOf(row: Pick<OutboxRow, "id" | "kind" | "createdAt">): string {
  return row.kind === "settings.update" ? row.id + "_" + row.createdAt.replace(/[^0-9]/g, "") : row.id;
}

export async function enqueueOperation(row: NewOutboxRow): Promise<OutboxRow> {
  const target = row.target || outboxTarget(row);
  const db = await openOfflineDb();
  const tx = db.transaction(["outbox", "meta"], "readwrite");
  const outbox = tx.objectStore("outbox");
  let written: OutboxRow | null = null;
  let changed = true;

  const stored = await outbox.get(row.id);
  if (stored) {
    if (stored.status === "sending") {
      written = stored;
      changed = false;
    } else {
      const next: OutboxRow = { ...stored, ...row, id: stored.id, seq: stored.seq, target } as OutboxRow;
      if (stored.baseUpdatedAt) next.baseUpdatedAt = stored.baseUpdatedAt;
      written = row.error ? next : without(next, "error");
    }
  } else if (MERGING_KINDS.has(row.kind)) {
    // A row already put on the wire keeps its body: its key may be bound to it on the service.
    const candidates = (await outbox.index("status").getAll("pending")).filter((r) => r.target === target && !r.triedAt);
    const last = candidates.sort((a, b) => b.seq - a.seq)[0];
    if (last && last.kind === CREATE_OF[row.kind] && last.method === "POST") {
      const body = { ...last.body, ...row.body };
      if (last.body.id !== undefined) body.id = last.body.id;
      written = { ...last, body, label: row.label };
    } else if (last && last.kind === row.kind && last.method === row.method) {
      written = { ...last, body: row.body, label: row.label };
      if (!last.baseUpdatedAt && row.baseUpdatedAt) written.baseUpdatedAt = row.baseUpdatedAt;
    }
  }
  if (!written) {
    const seq = (Number(await tx.objectStore("meta").get("outboxSeq")) || 0) + 1;
    await tx.objectStore("meta").put(seq, "outboxSeq");
    written = { ...row, target, seq } as OutboxRow;
  }
  if (changed) await outbox.put(written);
  await tx.done;
  if (changed) await outboxChanged();
  return written;
}
