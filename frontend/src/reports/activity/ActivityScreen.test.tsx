// The activity page against a scripted service: offline entries, paging by cursor, and the till
// closed automatically that only the owner or a reader of reports may recount.
import "fake-indexeddb/auto";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AnswerOf, Schemas } from "../../core/api/contract";
import { answer, installFetch } from "../../core/api/testing";
import { cashSessionRecord } from "../../print/testRecords";
import { OWNER_ACCESS, type PermissionKey, type UserAccess } from "../../shell/access/rules";
import { formatDate, formatKz } from "../../domain/format";
import { freshScreenEachTest, showScreen, signIn } from "../../shell/screenTesting";
import ActivityScreen from "./ActivityScreen";


const saveFile = vi.fn<(blob: Blob, name: string) => Promise<boolean>>();
vi.mock("../../shell/bridge/files", async (original) => ({ ...(await original<typeof import("../../shell/bridge/files")>()), saveFile: (blob: Blob, name: string) => saveFile(blob, name) }));

const staff = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, role: "gerente", roleLabel: "Gerente", perms });

const META: AnswerOf<"/activity/meta", "get"> = { people: [{ uid: "u1", name: "Ana", active: true }], stores: [{ id: "s1", name: "Centro" }], postos: [{ id: "p1", name: "Caixa 1" }] };
const ENTRY: Schemas["ActivityEntry"] = { id: "e1", at: "2026-03-05T10:00:00Z", occurredAt: "2026-03-04T20:00:00Z", actor: { uid: "u1", name: "Ana", role: "gerente" }, storeId: "s1", postoId: "p1", kind: "sale", action: "issue", summary: "Emitiu FR 1", amount: 114 };
const TILL = cashSessionRecord({
  id: "cs1",
  name: "Bruno",
  storeId: "s1",
  postoId: "p1",
  openingFloat: 5000,
  openedAt: "2026-03-04T08:00:00Z",
  closedAt: "2026-03-04T23:00:00Z",
  status: "CLOSED",
  autoClosed: true,
  recountedAt: "2026-03-05T09:00:00Z",
  recountedByName: "Ana",
  expected: { TPA: 100, Dinheiro: 5000 },
  declared: { TPA: 100, Dinheiro: 4999.996 },
  difference: { TPA: 0, Dinheiro: -0.004 },
  sales: { count: 3, total: 342, refunds: 1, refundsTotal: 114, otherRefunds: 0, otherRefundsTotal: 0, byMethod: { Dinheiro: 228, TPA: 114 } },
  movements: [{ id: "mv1", type: "sangria", amount: 200, reason: "Troco", by: "Ana", at: "2026-03-04T12:00:00Z" }],
});

function service() {
  return installFetch((req) => {
    const url = new URL(req.url);
    if (url.pathname.endsWith("/activity/meta")) return answer("/activity/meta", "get", 200, META);
    if (url.pathname.endsWith("/activity"))
      return url.searchParams.get("after") === "c1" ? answer("/activity", "get", 200, { items: [{ ...ENTRY, id: "e2", occurredAt: undefined, summary: "Segunda página" }], next: null })
        : answer("/activity", "get", 200, { items: [ENTRY], next: "c1" });
    if (url.pathname.endsWith("/cash")) return answer("/cash", "get", 200, { items: [TILL], page: 1, pageSize: 40, total: 1, pages: 1 });
    return undefined;
  });
}

const show = (path: string) => showScreen(ActivityScreen, path);

freshScreenEachTest();

describe("activity page", { timeout: 30000 }, () => {
  it("shows an offline entry's real time with its sending time, and appends the next page", async () => {
    const fake = service();
    show("/app/actividade");
    expect(await screen.findByText("Emitiu FR 1")).toBeTruthy();
    expect(screen.getByText(formatDate(ENTRY.occurredAt, true))).toBeTruthy();
    expect(screen.getByText("sem internet, enviado " + formatDate(ENTRY.at, true))).toBeTruthy();
    expect(screen.getByText("Centro · Caixa 1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Carregar mais" }));
    expect(await screen.findByText("Segunda página")).toBeTruthy();
    expect(screen.getByText("Emitiu FR 1")).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole("button", { name: "Carregar mais" })).toBeNull());
    const first = fake.sent.find((r) => r.url.includes("/activity?"))!;
    expect(new URL(first.url).searchParams.has("limit")).toBe(false);
  });

  it.each([
    ["the owner", OWNER_ACCESS, true],
    ["a reader of reports", staff("activity", "reports"), true],
    ["someone with the log only", staff("activity"), false],
  ])("a till closed automatically and recounted: %s", async (_, access, canRecount) => {
    signIn(access);
    service();
    show("/app/actividade?tab=caixas");
    expect(await screen.findByText("Automático, contada")).toBeTruthy();
    fireEvent.click(screen.getByText("Bruno"));
    expect(await screen.findByText("Caixa de Bruno")).toBeTruthy();
    expect(screen.getByText("Contagem corrigida por Ana a " + formatDate(TILL.recountedAt, true))).toBeTruthy();
    expect(screen.getByText("Por: fecho automático (ninguém a fechou)")).toBeTruthy();
    expect(screen.getByText("3 venda(s) · " + formatKz(342) + " · 1 devolução(ões)")).toBeTruthy();
    expect(screen.getByText("-" + formatKz(200))).toBeTruthy();
    expect(!!screen.queryByRole("button", { name: "Corrigir contagem" })).toBe(canRecount);
  });

  it("the recount offers the expected methods and sends every field, an empty one as 0", async () => {
    const fake = service();
    show("/app/actividade?tab=caixas");
    fireEvent.click(await screen.findByText("Bruno"));
    // The till's dialog hides the page behind it a moment after it opens; a dialog opened on top
    // before that would be hidden with the page.
    await waitFor(() => expect(screen.queryByRole("tablist")).toBeNull());
    fireEvent.click(await screen.findByRole("button", { name: "Corrigir contagem" }));
    expect(await screen.findByText("Corrigir a contagem")).toBeTruthy();
    await waitFor(() => expect([...document.querySelectorAll("label")].map((l) => l.textContent)).toEqual(expect.arrayContaining(["TPA", "Dinheiro"])));
    fireEvent.click(await screen.findByRole("button", { name: "Guardar contagem" }));
    await waitFor(() => expect(fake.sent.some((r) => r.url.endsWith("/cash/cs1/recount"))).toBe(true));
    expect(fake.sent.find((r) => r.url.endsWith("/cash/cs1/recount"))?.json).toEqual({ declared: { TPA: 0, Dinheiro: 0 } });
  });
});

describe("activity page kind filter", { timeout: 60000 }, () => {
  // 260 till entries behind the filter: the list's pages of 50 and the export's pages of 200 both reach the end.
  const TILLS = Array.from({ length: 260 }, (_, i) => ({ ...ENTRY, id: "c" + i, occurredAt: undefined, kind: "cash", action: "cash.open", summary: "Caixa " + i, amount: null }));
  it("pages on to the end with Carregar mais, and the CSV holds every entry of the filter", async () => {
    const fake = installFetch((req) => {
      const url = new URL(req.url);
      if (url.pathname.endsWith("/activity/meta")) return answer("/activity/meta", "get", 200, META);
      if (!url.pathname.endsWith("/activity")) return undefined;
      if (url.searchParams.get("kind") !== "cash") return answer("/activity", "get", 200, { items: [ENTRY], next: "x" });
      const start = Number(url.searchParams.get("after") ?? 0);
      const size = Number(url.searchParams.get("limit") ?? 50);
      const end = Math.min(start + size, TILLS.length);
      return answer("/activity", "get", 200, { items: TILLS.slice(start, end), next: end < TILLS.length ? String(end) : null });
    });
    saveFile.mockResolvedValue(true);
    show("/app/actividade");
    await screen.findByText("Emitiu FR 1");
    fireEvent.click(screen.getByRole("combobox", { name: "Tipo" }));
    fireEvent.click(await screen.findByRole("option", { name: "Caixa" }));
    expect(await screen.findByText("Caixa 49")).toBeTruthy();
    for (let page = 1; page < 6; page++) {
      fireEvent.click(await screen.findByRole("button", { name: "Carregar mais" }));
      expect(await screen.findByText("Caixa " + (Math.min(260, (page + 1) * 50) - 1))).toBeTruthy();
    }
    await waitFor(() => expect(screen.queryByRole("button", { name: "Carregar mais" })).toBeNull());
    expect(screen.queryByText("Emitiu FR 1")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "CSV" }));
    await waitFor(() => expect(saveFile).toHaveBeenCalledTimes(1));
    const text = new TextDecoder().decode(await saveFile.mock.calls[0][0].arrayBuffer());
    const lines = text.split("\r\n").filter(Boolean);
    expect(lines).toHaveLength(1 + 260);
    expect(lines[260]).toContain("Caixa 259");
    const exportReads = fake.sent.filter((r) => new URL(r.url).searchParams.get("limit") === "200");
    expect(exportReads.map((r) => new URL(r.url).searchParams.get("kind"))).toEqual(["cash", "cash"]);
  });
});

describe("activity page store filter", { timeout: 30000 }, () => {
  const THREE = { ...META, stores: [{ id: "s1", name: "Centro" }, { id: "s2", name: "Miramar" }, { id: "s3", name: "Sul" }] };
  // The meta may list stores the member does not work in: the filter offers only theirs.
  it.each<[string, UserAccess, string | null, string[]]>([
    ["the owner picks among every store", OWNER_ACCESS, "Todas as lojas", []],
    ["a member of two stores picks between them", { ...staff("activity"), storeIds: ["s3", "s1"] }, "Centro, Sul", ["Centro, Sul", "Centro", "Sul"]],
    ["a member of one store has nothing to pick", { ...staff("activity"), storeIds: ["s2"] }, null, []],
  ])("%s", async (_, access, placeholder, offered) => {
    signIn(access);
    installFetch((req) => {
      const url = new URL(req.url);
      if (url.pathname.endsWith("/activity/meta")) return answer("/activity/meta", "get", 200, THREE);
      if (url.pathname.endsWith("/activity")) return answer("/activity", "get", 200, { items: [ENTRY], next: null });
      return undefined;
    });
    show("/app/actividade");
    // The entry names its store once the meta is in.
    await screen.findByText("Centro · Caixa 1");
    if (!placeholder) {
      expect(screen.queryByRole("combobox", { name: "Loja" })).toBeNull();
      return;
    }
    const picker = await screen.findByRole("combobox", { name: "Loja" });
    await waitFor(() => expect((picker as HTMLInputElement).value || picker.textContent).toBe(placeholder));
    if (!offered.length) return;
    fireEvent.click(picker);
    await waitFor(() => expect(screen.getAllByRole("option").length).toBeGreaterThan(0));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(offered);
  });
});
