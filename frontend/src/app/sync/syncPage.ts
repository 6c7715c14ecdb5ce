// What the synchronisation page shows: this user's rows by state, and the rows of other people and
// other accounts on this computer, grouped by user.
import type { OutboxRow, OutboxStatus } from "../../core/offline/rows";

export const STATUS_LABELS: Readonly<Record<OutboxStatus, string>> = {
  pending: "Por sincronizar",
  sending: "A sincronizar",
  failed: "Falhou",
  conflict: "Por rever",
};

export interface UserGroup {
  uid: string;
  name: string;
  rows: OutboxRow[];
  sales: number;
}

export interface SyncPageData {
  mine: OutboxRow[];
  groups: { title: string; rows: OutboxRow[] }[];
  otherPeople: UserGroup[];
  otherAccounts: UserGroup[];
}

function byUser(rows: readonly OutboxRow[], fallback: string): UserGroup[] {
  const groups = new Map<string, UserGroup>();
  for (const row of rows) {
    let group = groups.get(row.uid);
    if (!group) {
      group = { uid: row.uid, name: row.userName || fallback, rows: [], sales: 0 };
      groups.set(row.uid, group);
    }
    group.rows.push(row);
    if (row.kind === "invoice.emit") group.sales++;
  }
  return [...groups.values()];
}

export function syncPageData(all: readonly OutboxRow[], uid: string, tenantId: string): SyncPageData {
  const rows = [...all].sort((a, b) => a.seq - b.seq);
  const mine = uid ? rows.filter((r) => r.uid === uid) : [];
  const others = rows.filter((r) => r.uid !== uid);
  return {
    mine,
    groups: [
      { title: "Por rever", rows: mine.filter((r) => r.status === "conflict") },
      { title: "Falhou", rows: mine.filter((r) => r.status === "failed") },
      { title: "Por sincronizar", rows: mine.filter((r) => r.status === "pending" || r.status === "sending") },
    ].filter((g) => g.rows.length > 0),
    otherPeople: uid ? byUser(others.filter((r) => r.tenantId === tenantId), "Outra pessoa") : [],
    otherAccounts: uid ? byUser(others.filter((r) => r.tenantId !== tenantId), "Outra conta") : [],
  };
}

export const countText = (n: number, one: string, many: string) => (n === 1 ? "1 " + one : n + " " + many);

/** "05/03 09:07" (pt-PT); the raw text when it is no time. */
export function rowTime(at: string): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return at;
  return d.toLocaleString("pt-PT", { day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit" });
}

/** The lines of one side of the differences dialog. */
export function differenceLines(value: unknown): [string, string][] {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return [["valor", value === undefined || value === null ? "—" : String(value)]];
  return Object.entries(value as Record<string, unknown>)
    .filter(([k]) => k !== "keywords")
    .map(([k, v]) => [k, v === undefined || v === null ? "—" : typeof v === "object" ? JSON.stringify(v) : String(v)]);
}
