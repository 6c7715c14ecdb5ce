// A small second record of what waits in the outbox: the id, label and time of each queued row and
// their count, kept in the host's storage, outside the web engine's databases. When the engine
// finds its offline database damaged it hands the page a new, empty one, and the queued sales in it
// would vanish without a word; a start that finds a new database while the record says rows were
// waiting tells the user which ones were lost. Whatever the database still holds is kept as it is.
import { formatDate } from "../../domain/format";
import { getSecret, loadSecrets, setSecret, WAITING_RECORD_KEY } from "../session/secrets";
import { getSentSale, listOutbox, offlineDbCreatedAfresh, onOutboxChanged } from "./db";
import type { OutboxRow } from "./rows";

export interface WaitingEntry {
  id: string;
  label: string;
  at: string;
  sale: boolean;
}

export interface WaitingRecord {
  count: number;
  entries: WaitingEntry[];
}

/** The record keeps at most this many entries (the count stays whole): it must stay small. */
export const MAX_WAITING_ENTRIES = 300;

export function recordOf(rows: OutboxRow[]): WaitingRecord {
  const entries = rows.map((r) => ({ id: r.id, label: r.label, at: r.createdAt, sale: r.kind === "invoice.emit" }));
  return { count: entries.length, entries: entries.slice(0, MAX_WAITING_ENTRIES) };
}

export function readWaitingRecord(): WaitingRecord | null {
  const text = getSecret(WAITING_RECORD_KEY);
  if (!text) return null;
  try {
    const parsed = JSON.parse(text) as Partial<WaitingRecord>;
    if (typeof parsed.count !== "number" || !Array.isArray(parsed.entries)) return null;
    return { count: parsed.count, entries: parsed.entries.filter((e): e is WaitingEntry => typeof e?.id === "string") };
  } catch {
    return null;
  }
}

let written = "";

async function writeRecord(): Promise<void> {
  const text = JSON.stringify(recordOf(await listOutbox()));
  if (text === written) return;
  written = text;
  setSecret(WAITING_RECORD_KEY, text);
}

export interface LostRows {
  count: number;
  sales: WaitingEntry[];
  others: WaitingEntry[];
}

/** What the record says waited and the database no longer holds (nor sent), when the database is new. */
export async function findLostRows(): Promise<LostRows | null> {
  await loadSecrets();
  const record = readWaitingRecord();
  const rows = await listOutbox();
  if (!record || record.count === 0 || !offlineDbCreatedAfresh()) return null;
  const held = new Set(rows.map((r) => r.id));
  const lost: WaitingEntry[] = [];
  for (const e of record.entries) if (!held.has(e.id) && !(e.sale && (await getSentSale(e.id)))) lost.push(e);
  const unlisted = Math.max(0, record.count - record.entries.length);
  if (lost.length === 0 && unlisted === 0) return null;
  return { count: lost.length + unlisted, sales: lost.filter((e) => e.sale), others: lost.filter((e) => !e.sale) };
}

export const LOST_ROWS_TITLE = "Perderam-se operações que esperavam neste computador";

export function lostRowsText(lost: LostRows): string {
  const n = lost.count;
  const what = n === 1 ? "perdeu-se 1 operação que esperava para ser enviada" : "perderam-se " + n + " operações que esperavam para ser enviadas";
  const sales = lost.sales.length === 0 ? "" : " Vendas perdidas: " + lost.sales.map((s) => s.label + " de " + formatDate(s.at, true)).join("; ") + ".";
  return (
    "Os dados deste computador estavam danificados e " +
    what +
    " ao servidor." +
    sales +
    " Confira-as e registe de novo o que faltar; o resto foi mantido."
  );
}

/** At start: compares the record with the database, then keeps the record following the outbox. The
 * record is rewritten only after the comparison, so a new, empty database never erases it first. */
export async function checkWaitingRecord(): Promise<LostRows | null> {
  try {
    return await findLostRows();
  } finally {
    onOutboxChanged(writeRecord);
    await writeRecord().catch(() => undefined);
  }
}

export function resetWaitingRecordForTests(): void {
  written = "";
  onOutboxChanged(null);
}
