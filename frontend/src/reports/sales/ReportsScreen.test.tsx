// The reports page against a scripted service: the figures by permission, the truncation warning,
// the article opened from the address and the unsold list read only when asked.
import "fake-indexeddb/auto";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AnswerOf } from "../../core/api/contract";
import { answer, installFetch } from "../../core/api/testing";
import { OWNER_ACCESS, type UserAccess } from "../../shell/access/rules";
import { freshScreenEachTest, showScreen, signIn } from "../../shell/screenTesting";
import ReportsScreen from "./ReportsScreen";



const REPORT: AnswerOf<"/reports/sales", "get"> = {
  period: { from: "2026-03-05", to: "2026-03-05" },
  totals: { total: 114, base: 100, taxes: 14, sales: 1, average: 114, cost: 60, costCoverage: 100, profit: 40, margin: 40, profitPct: 40 },
  byHour: Array.from({ length: 24 }, (_, hour) => ({ hour, count: hour === 9 ? 1 : 0, total: hour === 9 ? 114 : 0 })),
  byDay: [{ key: "2026-03-05", total: 114 }],
  byMonth: [],
  byPayment: [],
  byType: [],
  byStore: [],
  byPerson: [],
  byCategory: [],
  products: [
    { key: "p1", productId: "p1", description: "Água", categoryId: null, qty: 2, base: 100, total: 114 },
    { key: "typed", description: "Frete", categoryId: null, qty: 1, base: 10, total: 11.4 },
  ],
};
const PRODUCT: AnswerOf<"/reports/product/{id}", "get"> = {
  product: { name: "Água Kianda", code: "AG1", type: "fisico", categoryId: null, price: 50, stock: 7, unit: "un" },
  totals: { qty: 2, documents: 1, total: 114, base: 100 },
  period: { from: "2026-03-05", to: "2026-03-05", by: "day" },
  series: [{ key: "2026-03-05", qty: 2, total: 114 }],
  byStore: [],
  byPerson: [],
  stock: [],
  recent: [],
};

function service() {
  return installFetch((req) => {
    const url = new URL(req.url);
    if (url.pathname.endsWith("/reports/sales")) return answer("/reports/sales", "get", 200, url.searchParams.get("unsold") === "1" ? { ...REPORT, unsold: [{ productId: "p9", name: "Sal", code: "SAL", categoryId: null, type: "fisico", stock: 4 }] } : REPORT);
    if (url.pathname.includes("/reports/product/")) return answer("/reports/product/{id}", "get", 200, PRODUCT);
    if (url.pathname.endsWith("/team/stores")) return answer("/team/stores", "get", 200, { stores: [] });
    if (url.pathname.endsWith("/categories")) return answer("/categories", "get", 200, { items: [], page: 1, pageSize: 500, total: 0, pages: 1 });
    return undefined;
  });
}

const show = (path: string = "/app/relatorios") => showScreen(ReportsScreen, path);

freshScreenEachTest();

describe("reports page", { timeout: 30000 }, () => {
  it.each([
    ["with costs", OWNER_ACCESS, ["Custo", "Lucro"], ["Hora com mais venda"]],
    ["without costs", { ...OWNER_ACCESS, owner: false, perms: ["reports"] } as UserAccess, ["Hora com mais venda"], ["Custo", "Lucro"]],
  ])("%s", async (_, access, shown, hidden) => {
    signIn(access);
    service();
    show();
    expect(await screen.findByText("Total de vendas")).toBeTruthy();
    for (const label of shown) expect(screen.getByText(label)).toBeTruthy();
    for (const label of hidden) expect(screen.queryByText(label)).toBeNull();
    if (hidden.includes("Custo")) expect(screen.getByText("09h")).toBeTruthy();
  });

  it("opens the article tab with the product of the address", async () => {
    const fake = service();
    show("/app/relatorios?produto=p1");
    expect(await screen.findByText("Água Kianda")).toBeTruthy();
    expect(screen.getByText("AG1 · preço 50,00 Kz sem IVA")).toBeTruthy();
    expect(fake.sent.some((r) => r.url.includes("/reports/product/p1?"))).toBe(true);
  });

  it("marks a line typed outside the catalogue and reads the unsold list only for the least sold", async () => {
    const fake = service();
    show();
    fireEvent.click(await screen.findByRole("tab", { name: "Produtos" }));
    expect(await screen.findByText("fora do catálogo")).toBeTruthy();
    expect(screen.getByText("Frete").closest("tr")?.getAttribute("title")).toBeNull();
    expect(screen.getByText("Água").closest("tr")?.getAttribute("title")).toBe("Ver o relatório deste artigo");
    expect(fake.sent.filter((r) => r.url.includes("unsold=1"))).toHaveLength(0);
    fireEvent.click(screen.getByText("Menos vendidos"));
    expect(await screen.findByText("Sem vendas no período (1)")).toBeTruthy();
    expect(screen.getByText(/4 em stock/)).toBeTruthy();
    await waitFor(() => expect(fake.sent.filter((r) => r.url.includes("unsold=1"))).toHaveLength(1));
  });
});

describe("reports page store filter", { timeout: 30000 }, () => {
  const store = { id: "", name: "", address: "", active: true, main: false, idleMinutes: 0, scale: { mode: "off" as const, prefixes: "" } };
  const STORES = [
    { ...store, id: "s1", name: "Loja Centro", main: true },
    { ...store, id: "s2", name: "Loja Miramar" },
    { ...store, id: "s3", name: "Loja Sul" },
  ];
  const member = (storeIds: string[] | null) => ({ ...OWNER_ACCESS, owner: false, perms: ["reports"], storeIds }) as UserAccess;

  // The service may list stores the member does not work in: the filter offers only theirs.
  it.each<[string, UserAccess, string | null, string[]]>([
    ["the owner picks among every store", OWNER_ACCESS, "Todas as lojas", ["Loja Centro", "Loja Miramar", "Loja Sul"]],
    ["a member of two stores picks between them", member(["s1", "s3"]), "Loja Centro, Loja Sul", ["Loja Centro", "Loja Sul"]],
    ["a member of one store has nothing to pick", member(["s2"]), null, []],
  ])("%s", async (_, access, placeholder, offered) => {
    signIn(access);
    const fake = installFetch((req) => {
      const url = new URL(req.url);
      if (url.pathname.endsWith("/reports/sales")) return answer("/reports/sales", "get", 200, REPORT);
      if (url.pathname.endsWith("/team/stores")) return answer("/team/stores", "get", 200, { stores: STORES });
      if (url.pathname.endsWith("/categories")) return answer("/categories", "get", 200, { items: [], page: 1, pageSize: 500, total: 0, pages: 1 });
      return undefined;
    });
    show();
    expect(await screen.findByText("Total de vendas")).toBeTruthy();
    await waitFor(() => expect(fake.sent.some((r) => r.url.includes("/team/stores"))).toBe(true));
    if (!placeholder) {
      await screen.findByRole("combobox", { name: "Vendas" });
      expect(screen.queryByRole("combobox", { name: "Loja" })).toBeNull();
      return;
    }
    const picker = await screen.findByRole("combobox", { name: "Loja" });
    expect(picker.textContent).toBe(placeholder);
    fireEvent.click(picker);
    await waitFor(() => expect(screen.getAllByRole("option").length).toBeGreaterThan(0));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(offered);
  });
});
