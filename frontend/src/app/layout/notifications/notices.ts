// The rules of the header's bell: the notice this computer makes about old queued sales, what
// counts as unseen, which ids opening the bell marks, and the texts of the button and the list.
import type { SyncChipState } from "../syncChip";

export type NotificationKind = "fe_missing" | "stock_low" | "agt_rejected" | "overdue" | "till_auto_closed" | "purchase_draft" | "backup_failed" | "local_queue";

export type Severity = "danger" | "warning" | "info";

export interface Notification {
  id: string;
  kind: NotificationKind | string;
  severity: Severity | string;
  title: string;
  body: string;
  link: string;
  at: string | null;
  seen: boolean;
  count?: number;
}

export const SEEN_BATCH = 100;

export const LOCAL_QUEUE_TITLE = "Vendas por enviar há mais de 24 horas neste aparelho";

/** Present only while sales older than 24 hours wait in this computer's queue. */
export function staleQueueNotice(s: Pick<SyncChipState, "staleSales" | "staleOther">): Notification | null {
  if (s.staleSales <= 0 && s.staleOther <= 0) return null;
  return {
    id: `local_stale:${s.staleSales}:${s.staleOther}`,
    kind: "local_queue",
    severity: "danger",
    title: LOCAL_QUEUE_TITLE,
    body:
      s.staleSales <= 0
        ? "São de outra conta: só saem quando essa pessoa voltar a entrar com internet."
        : "Ligue o aparelho à internet para as enviar à AGT.",
    link: "/app/sincronizacao",
    at: null,
    seen: false,
    count: s.staleSales + s.staleOther,
  };
}

const isLocal = (n: Notification) => n.kind === "local_queue";

/** The local notice first, then the service's in its order, each marked here counted as seen. */
export function shownNotices(local: Notification | null, service: readonly Notification[], marked: ReadonlySet<string>): Notification[] {
  const items = service.map((n) => (!n.seen && marked.has(n.id) ? { ...n, seen: true } : n));
  return local ? [local, ...items] : items;
}

/** A local notice always counts; a service notice counts until seen. */
export function unseenCount(items: readonly Notification[]): number {
  return items.filter((n) => isLocal(n) || !n.seen).length;
}

/** The ids that opening the bell marks: the service's unseen notices not marked here yet. */
export function idsToMark(items: readonly Notification[], marked: ReadonlySet<string>): string[] {
  return items.filter((n) => !isLocal(n) && !n.seen && !marked.has(n.id)).map((n) => n.id);
}

export function bellLabel(unseen: number): string {
  return unseen > 0 ? `Notificações, ${unseen} ${unseen === 1 ? "nova" : "novas"}` : "Notificações";
}

export const badgeText = (unseen: number) => (unseen > 9 ? "9+" : String(unseen));

export function countText(n: number): string {
  return n === 0 ? "" : `${n} ${n === 1 ? "aviso" : "avisos"}`;
}

const dayMonth = new Intl.DateTimeFormat("pt-PT", { timeZone: "Africa/Luanda", day: "2-digit", month: "2-digit" });

/** "05/03" in Luanda time; null without a valid date. */
export function noticeDay(at: string | null | undefined): string | null {
  if (!at) return null;
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? null : dayMonth.format(d);
}

/** Only the kinds the list knows; anything else falls back to the plain notice shape. */
export function asNotifications(items: readonly unknown[] | null | undefined): Notification[] {
  return (items ?? []).filter((n): n is Notification => typeof n === "object" && n !== null && typeof (n as Notification).id === "string");
}
