import { describe, expect, it, vi } from "vitest";
import { luandaDateTime } from "../../print/reportText";
import type { ActivityEntry, ActivityMeta } from "../reportTypes";
import { activityCsv, activityQuery, CSV_TRUNCATED_NOTE, closeBadge, collectActivity, defaultActivityFilters, differenceIsZero, kindBadge, recountMethods, roleText, tillMethodRows, tillSums, whereText, type ActivityPage } from "./activity";

const entry = (i: number): ActivityEntry => ({ id: "e" + i, at: "2026-03-01T10:00:00Z", kind: "sale", action: "issue", summary: "FR " + i, amount: i });

/** A log of `total` entries served in pages of the asked size, with a cursor while more remain. */
function log(total: number) {
  return vi.fn(async (q: Record<string, string | number>): Promise<ActivityPage> => {
    const start = q.after ? Number(q.after) : 0;
    const size = Number(q.limit);
    const items = Array.from({ length: Math.max(0, Math.min(size, total - start)) }, (_, i) => entry(start + i));
    const end = start + items.length;
    return { items, next: end < total ? String(end) : null };
  });
}

const filters = { from: "2026-03-01", to: "2026-03-07", kind: "", actorUid: "", storeId: "" };

describe("collecting the whole log", () => {
  it.each([
    ["4500 entries export the first 4000, truncated", 4500, 4000, true, 20],
    ["exactly 4000 on 20 full pages without a next is whole", 4000, 4000, false, 20],
    ["4001 entries are truncated", 4001, 4000, true, 20],
    ["a short log is one page", 150, 150, false, 1],
    ["an empty log", 0, 0, false, 1],
  ])("%s", async (_, total, count, truncated, pages) => {
    const list = log(total);
    const out = await collectActivity(filters, list);
    expect(out.entries).toHaveLength(count);
    expect(out.truncated).toBe(truncated);
    expect(list).toHaveBeenCalledTimes(pages);
    expect(list.mock.calls[0][0]).toEqual({ from: "2026-03-01", to: "2026-03-07", limit: 200 });
    if (pages > 1) expect(list.mock.calls[1][0].after).toBe("200");
  });

  it("sends no empty filter", () => {
    expect(activityQuery({ ...filters, from: "", kind: "cash" }, "c1")).toEqual({ to: "2026-03-07", kind: "cash", after: "c1" });
  });
});

describe("the page's defaults and texts", () => {
  it.each([
    ["late evening UTC is already tomorrow in Luanda", "2026-03-31T23:30:00Z", "2026-03-26", "2026-04-01"],
    ["midday", "2026-03-05T12:00:00Z", "2026-02-27", "2026-03-05"],
  ])("seven days ending today: %s", (_, now, from, to) => expect(defaultActivityFilters(new Date(now))).toMatchObject({ from, to }));

  const meta: ActivityMeta = { people: [], stores: [{ id: "s1", name: "Centro" }], postos: [{ id: "p1", name: "Caixa 1" }] };
  it.each([
    ["s1", "p1", "Centro · Caixa 1"],
    ["s1", null, "Centro"],
    ["x", "p1", "Caixa 1"],
    [null, null, "—"],
  ])("where %s %s", (store, posto, text) => expect(whereText(store, posto, meta)).toBe(text));

  it("capitalises role words and shows unknown kinds as their key", () => {
    expect(roleText("gerente")).toBe("Gerente");
    expect(roleText("chefe de loja")).toBe("Chefe De Loja");
    expect(kindBadge("sale")).toEqual({ label: "Venda", colour: "green" });
    expect(kindBadge("novo")).toEqual({ label: "novo", colour: "gray" });
  });

  it("writes the recording time as Data and the real time of an offline entry as Hora real, in Luanda", () => {
    const e: ActivityEntry = { ...entry(1), occurredAt: "2026-03-01T08:00:00Z", actor: { uid: "u", name: "Ana", role: "caixa" }, storeId: "s1", amount: 1234.5 };
    const [head, row] = activityCsv([e, { ...entry(2), amount: null }], meta);
    expect(head).toEqual(["Data", "Hora real", "Pessoa", "Papel", "Loja/posto", "Tipo", "Acção", "Descrição", "Valor"]);
    expect(row).toEqual([luandaDateTime(e.at), "01/03/2026 09:00", "Ana", "caixa", "Centro", "Vendas e documentos", "issue", "FR 1", 1234.5]);
    expect(activityCsv([{ ...entry(2), amount: null }], null)[1]).toEqual([luandaDateTime(entry(2).at), "", "", "", "—", "Vendas e documentos", "issue", "FR 2", ""]);
  });

  it.each([
    ["a whole log ends with its last entry", 150, false],
    ["a cut log says so on its last row", 4500, true],
  ])("%s", async (_, total, cut) => {
    const all = await collectActivity({ ...filters, kind: "cash" }, log(total));
    const rows = activityCsv(all.entries, meta, all.truncated);
    expect(rows).toHaveLength(1 + Math.min(total, 4000) + (cut ? 1 : 0));
    expect(rows[rows.length - 1]).toEqual(cut ? [CSV_TRUNCATED_NOTE] : activityCsv([entry(total - 1)], meta)[1]);
    if (cut) expect(CSV_TRUNCATED_NOTE).toContain("os primeiros 4000");
  });
});

describe("till sessions", () => {
  it("sums every method, reading anything else as 0, and differences within a cent count as none", () => {
    const s = { declared: { Dinheiro: 100, TPA: "x" as unknown as number }, expected: { Dinheiro: 99.996, TPA: 0 }, difference: { Dinheiro: 0.002, TPA: 0.002 } };
    expect(tillSums(s)).toEqual({ declared: 100, expected: 99.996, difference: 0.004 });
    expect(differenceIsZero(0.004)).toBe(true);
    expect(differenceIsZero(-0.01)).toBe(false);
  });

  it("lists the expected methods first, each once", () => {
    const rows = tillMethodRows({ expected: { TPA: 50, Dinheiro: 10 }, declared: { Dinheiro: 10, "E-Kwanza": 5 } });
    expect(rows.map((r) => r.method)).toEqual(["TPA", "Dinheiro", "E-Kwanza"]);
    expect(rows[2]).toEqual({ method: "E-Kwanza", declared: 5, expected: 0, difference: 0 });
  });

  it.each([
    ["TPA and cash expected", { TPA: 5, Dinheiro: 10 }, ["TPA", "Dinheiro"]],
    ["nothing expected", {}, ["Dinheiro"]],
    ["an unknown method is left out", { Cheque: 5 }, ["Dinheiro"]],
  ])("recount fields: %s", (_, expected, methods) => expect(recountMethods({ expected })).toEqual(methods));

  it.each([
    ["open", { status: "OPEN" }, null],
    ["closed by a person", { status: "CLOSED", autoClosed: false }, null],
    ["closed automatically", { status: "CLOSED", autoClosed: true }, "Fechada automaticamente"],
    ["closed automatically and counted later", { status: "CLOSED", autoClosed: true, recountedAt: "2026-03-02T09:00:00Z" }, "Automático, contada"],
  ])("close badge: %s", (_, s, text) => expect(closeBadge(s)?.text ?? null).toBe(text));
});
