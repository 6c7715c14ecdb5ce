// The stock page when its warehouses cannot be read, and its tabs kept fresh.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AnswerOf, Schemas } from "../../core/api/contract";
import { answer, installFetch, refusal } from "../../core/api/testing";
import { markOffline } from "../../core/network";
import { OFFLINE_NO_DATA_TEXT } from "../../shell/widgets/notices";
import StockScreen from "./StockScreen";
import { freshScreenEachTest, showScreen } from "../../shell/screenTesting";

freshScreenEachTest();

describe("stock page load failure", { timeout: 30000 }, () => {
  it.each([
    ["no offline copy", OFFLINE_NO_DATA_TEXT, "Sem cópia neste aparelho"],
    ["another failure", "Serviço parado.", "Não foi possível abrir o stock"],
  ])("%s shows %s", async (_, error, heading) => {
    // Without network and without a copy on this computer; else the service's own refusal.
    if (error === OFFLINE_NO_DATA_TEXT) markOffline();
    installFetch(() => refusal(500, { success: false, error, code: "INTERNAL" }));
    showScreen(StockScreen, "/");
    expect(await screen.findByText(heading)).toBeTruthy();
  });
});

describe("stock page tabs", { timeout: 30000 }, () => {
  const WAREHOUSES: AnswerOf<"/stock/warehouses", "get"> = { warehouses: [{ id: "w1", name: "Loja Centro", main: true, active: true }], current: "w1", settings: { allowNegative: false, offlineQueue: false } };
  const level = (qty: number): Schemas["StockLevel"] => ({ id: "l1", productId: "p1", productName: "Óleo", code: "OL", barcode: "", unit: "un", qty, alert: null, low: false, cost: null, margin: null, value: null, warehouseId: "w1" });
  const move = (balance: number) => ({ id: "m" + balance, at: "2026-12-16T10:00:00Z", productId: "p1", productName: "Óleo", kind: "count", qty: -1, balance, warehouseId: "w1" });
  

  it("the levels and the moves are asked again when their tab comes back into view", async () => {
    // What the warehouse holds changes while the other tabs are in view (a count applied there).
    let held = 5;
    installFetch((req) => {
      const route = req.path.split("?")[0];
      if (route.endsWith("/stock/warehouses")) return answer("/stock/warehouses", "get", 200, WAREHOUSES);
      if (route.endsWith("/stock/moves")) return answer("/stock/moves", "get", 200, { items: [move(held)], page: 1, pageSize: 40, total: 1, pages: 1 });
      if (route.endsWith("/stock/counts")) return answer("/stock/counts", "get", 200, { items: [], page: 1, pageSize: 40, total: 0, pages: 0 });
      if (route.endsWith("/stock")) return answer("/stock", "get", 200, { items: [level(held)], page: 1, pageSize: 40, total: 1, pages: 1, summary: { value: null, products: 1, low: 0 } });
      return undefined;
    });
    showScreen(StockScreen, "/");
    // Only the tab in view: the others stay mounted, hidden.
    const cells = () => screen.queryAllByRole("cell").map((c) => c.textContent?.trim());
    const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
    // A busy machine takes longer than the default second to lay a tab out.
    const shows = (cell: string) => waitFor(() => expect(cells()).toContain(cell), { timeout: 10000 });
    await shows("5 un");
    tab("Movimentos");
    await shows("5");
    held = 2;
    tab("Stock");
    await shows("2 un");
    held = 1;
    tab("Inventário");
    tab("Movimentos");
    await shows("1");
  });
});
