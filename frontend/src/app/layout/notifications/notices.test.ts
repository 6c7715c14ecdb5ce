import { describe, expect, it } from "vitest";
import { badgeText, bellLabel, idsToMark, noticeDay, shownNotices, staleQueueNotice, unseenCount, type Notification } from "./notices";

const notice = (id: string, seen = false): Notification => ({ id, kind: "stock_low", severity: "warning", title: id, body: "", link: "/app/stock", at: null, seen });

describe("stale-queue notice", () => {
  it.each([
    ["nothing stale", 0, 0, null, null],
    ["this user's sales", 2, 0, "local_stale:2:0", "Ligue o aparelho à internet para as enviar à AGT."],
    ["only other users' sales", 0, 3, "local_stale:0:3", "São de outra conta: só saem quando essa pessoa voltar a entrar com internet."],
    ["both", 1, 1, "local_stale:1:1", "Ligue o aparelho à internet para as enviar à AGT."],
  ])("%s", (_, staleSales, staleOther, id, body) => {
    const n = staleQueueNotice({ staleSales, staleOther });
    expect(n?.id ?? null).toBe(id);
    expect(n?.body ?? null).toBe(body);
    if (n) expect(n).toMatchObject({ kind: "local_queue", severity: "danger", link: "/app/sincronizacao", at: null, count: staleSales + staleOther });
  });

  it("always counts as unseen and is never marked", () => {
    const local = staleQueueNotice({ staleSales: 1, staleOther: 0 });
    const items = shownNotices(local, [notice("a", true)], new Set());
    expect(items[0]).toBe(local);
    expect(unseenCount(items)).toBe(1);
    expect(idsToMark(items, new Set())).toEqual([]);
  });
});

describe("marking seen", () => {
  it("with 150 unseen notices marks all of them here at once", () => {
    const service = Array.from({ length: 150 }, (_, i) => notice("n" + i));
    const before = shownNotices(null, service, new Set());
    expect(unseenCount(before)).toBe(150);
    const ids = idsToMark(before, new Set());
    expect(ids).toHaveLength(150);
    const after = shownNotices(null, service, new Set(ids));
    expect(unseenCount(after)).toBe(0);
    expect(idsToMark(after, new Set(ids))).toEqual([]);
  });

  it("has nothing to mark when everything is seen", () => {
    expect(idsToMark(shownNotices(null, [notice("a", true)], new Set()), new Set())).toEqual([]);
  });
});

describe("bell texts", () => {
  it.each([
    [0, "Notificações", "0"],
    [1, "Notificações, 1 nova", "1"],
    [9, "Notificações, 9 novas", "9"],
    [10, "Notificações, 10 novas", "9+"],
  ])("%d unseen", (n, label, badge) => {
    expect(bellLabel(n)).toBe(label);
    expect(badgeText(n)).toBe(badge);
  });

  it.each([
    ["late evening UTC is the next day in Luanda", "2025-03-04T23:30:00Z", "05/03"],
    ["no date", null, null],
    ["not a date", "ontem", null],
  ])("%s", (_, at, day) => expect(noticeDay(at)).toBe(day));
});
