// The bell's data: the service's notices through the answer cache, reloaded every five minutes and
// when the window regains focus, with this computer's stale-queue notice in front. Read and mark
// failures are silent: the bell keeps what it last had.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { notificationsApi } from "../../../core/api/endpoints";
import { useCachedQuery } from "../../../shell/widgets/hooks";
import { subscribeSyncChip } from "../syncChip";
import { asNotifications, idsToMark, SEEN_BATCH, shownNotices, staleQueueNotice, unseenCount, type Notification } from "./notices";

export const NOTIFICATIONS_RELOAD_MS = 300_000;

const readNotices = async () => asNotifications((await notificationsApi.list()).items);

export function useNotifications() {
  const query = useCachedQuery<Notification[]>(readNotices, "notifications");
  const { reload } = query;
  const [local, setLocal] = useState<Notification | null>(null);
  // Ids marked on this screen; kept for the header's life, so notices beyond the first batch sent
  // stay marked here until the page reloads.
  const [marked, setMarked] = useState<ReadonlySet<string>>(() => new Set());
  const markedRef = useRef(marked);
  markedRef.current = marked;

  useEffect(() => subscribeSyncChip((s) => setLocal((prev) => {
    const next = staleQueueNotice(s);
    return prev?.id === next?.id ? prev : next;
  })), []);

  useEffect(() => {
    const timer = setInterval(reload, NOTIFICATIONS_RELOAD_MS);
    window.addEventListener("focus", reload);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", reload);
    };
  }, [reload]);

  const items = useMemo(() => shownNotices(local, query.data ?? [], marked), [local, query.data, marked]);
  const itemsRef = useRef(items);
  itemsRef.current = items;

  const markSeen = useCallback(() => {
    const ids = idsToMark(itemsRef.current, markedRef.current);
    if (ids.length === 0) return;
    const next = new Set(markedRef.current);
    for (const id of ids) next.add(id);
    markedRef.current = next;
    setMarked(next);
    notificationsApi.seen(ids.slice(0, SEEN_BATCH)).catch(() => undefined);
  }, []);

  return { items, unseen: unseenCount(items), markSeen, reload };
}
