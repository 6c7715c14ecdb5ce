// The stock tab's PDF button and its list when there is no offline copy.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, installFetch, refusal, type SentRequest } from "../../core/api/testing";
import { markOffline } from "../../core/network";
import { OFFLINE_NO_DATA_TEXT } from "../../shell/widgets/notices";
import type { Tenant } from "../../core/session/types";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { renderWithKit } from "../../shell/widgets/testKit";
import { toaster } from "../../shell/widgets/toaster";
import { StockLevelsTab } from "./StockLevelsTab";
import { freshScreenEachTest } from "../../shell/screenTesting";

const printed = vi.hoisted(() => ({ layout: vi.fn() }));
vi.mock("../../print/printLayout", () => ({ printLayout: printed.layout }));

const LEVEL: Schemas["StockLevel"] = { id: "l1", productId: "p1", productName: "Óleo", code: "OL", barcode: "", unit: "un", qty: 3, alert: 5, low: true, cost: null, margin: null, value: null, warehouseId: "w1" };
const ROW = { productName: "Óleo", code: "OL", barcode: "", unit: "un", qty: 3, alert: 5, cost: null, value: null };

const route = (req: SentRequest) => req.path.split("?")[0];

function show(startLow: boolean, extra: (req: SentRequest) => Response | undefined = () => undefined, seeCost = false) {
  const fake = installFetch(
    (req) => extra(req),
    (req) => (route(req).endsWith("/stock/export") ? answer("/stock/export", "get", 200, { items: [ROW] }) : undefined),
    (req) =>
      route(req).endsWith("/stock") ? answer("/stock", "get", 200, { items: [LEVEL], page: 1, pageSize: 40, total: 1, pages: 1, summary: { value: 1850, products: 1, low: 1 } }) : undefined,
  );
  renderWithKit(
    <MemoryRouter>
      <StockLevelsTab warehouseId="w1" warehouseName="Loja Centro" canEdit={false} seeCost={seeCost} startLow={startLow} />
    </MemoryRouter>,
  );
  return fake;
}

freshScreenEachTest();
beforeEach(() => {
  useTenant.setState({ tenant: { nif: "5417000000", company: { name: "Loja" } } as Tenant, loaded: true });
  printed.layout.mockClear();
});
afterEach(() => {
  vi.restoreAllMocks();
  useAuthStore.setState({ user: null });
  useTenant.setState({ tenant: null, loaded: false });
});

describe("stock levels pages", { timeout: 30000 }, () => {
  it("the next page is asked after the product that ended the page before", async () => {
    const level = (n: number) => ({ ...LEVEL, id: "l" + n, productId: "p" + n, productName: "Produto " + n });
    const fake = show(false, (req) => {
      if (route(req).endsWith("/stock")) {
        const page = Number(new URL(req.url).searchParams.get("page") ?? 1);
        return answer("/stock", "get", 200, { items: [1, 2].map((i) => level(page * 2 + i - 2)), page, pageSize: 2, total: 6, pages: 3, summary: { value: 0, products: 6, low: 0 } });
      }
      return undefined;
    });
    await screen.findByText("Produto 2");
    fireEvent.click(screen.getByRole("button", { name: "Página seguinte" }));
    await screen.findByText("Produto 4");
    fireEvent.click(screen.getByRole("button", { name: "Página seguinte" }));
    await screen.findByText("Produto 6");
    const asked = fake.sent.filter((r) => route(r).endsWith("/stock")).map((r) => new URL(r.url).searchParams);
    expect(asked.map((q) => [q.get("page"), q.get("after")])).toEqual([
      ["1", null],
      ["2", "p2"],
      ["3", "p4"],
    ]);
  });
});

describe("stock levels summary", { timeout: 30000 }, () => {
  it.each([
    [true, true],
    [false, false],
  ])("with the cost permission %s the stock's cost value is shown: %s", async (seeCost, shown) => {
    show(false, undefined, seeCost);
    await screen.findByText("Produtos neste armazém");
    expect(screen.queryByText("Valor do stock (custo)") !== null).toBe(shown);
  });
});

describe("stock levels PDF", { timeout: 30000 }, () => {
  it.each([
    [false, "PDF do stock", /^\d{4}-\d\d-\d\d \d\dh\d\d Stock Loja Centro$/],
    [true, "PDF dos alertas", /^\d{4}-\d\d-\d\d \d\dh\d\d Stock em alerta Loja Centro$/],
  ])("alert switch %s: the button reads its name and prints the warehouse's export rows", async (startLow, label, title) => {
    useAuthStore.setState({ user: { uid: "u1", name: "", email: "ana@loja.ao" } as never });
    const fake = show(startLow);
    await screen.findByText("Óleo");
    fireEvent.click(screen.getByRole("button", { name: label }));
    await waitFor(() => expect(printed.layout).toHaveBeenCalledTimes(1));
    const [html, name] = printed.layout.mock.calls[0];
    expect(name).toMatch(title);
    expect(html).toContain("Emitido por ana@loja.ao");
    expect(fake.sent.find((r) => route(r).endsWith("/stock/export"))?.url).toContain("warehouseId=w1");
  });

  it("turning the switch on renames the button", async () => {
    show(false);
    await screen.findByText("Óleo");
    fireEvent.click(screen.getByRole("checkbox", { name: "Só em alerta" }));
    expect(await screen.findByRole("button", { name: "PDF dos alertas" })).toBeTruthy();
  });

  it("is disabled while the company record is not loaded", async () => {
    useTenant.setState({ tenant: null, loaded: false });
    show(false);
    await screen.findByText("Óleo");
    expect((screen.getByRole("button", { name: "PDF do stock" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a failed export shows the service's message and prints nothing", async () => {
    const toast = vi.spyOn(toaster, "create");
    const message = "Armazém desconhecido.";
    show(false, (req) => (route(req).endsWith("/stock/export") ? refusal(400, { success: false, error: message, code: "UNKNOWN_WAREHOUSE" }) : undefined));
    await screen.findByText("Óleo");
    fireEvent.click(screen.getByRole("button", { name: "PDF do stock" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "error", title: message }));
    expect(printed.layout).not.toHaveBeenCalled();
  });

  it("with no offline copy and no rows shows the no-copy notice instead of the table", async () => {
    markOffline();
    show(false);
    expect(await screen.findByText("Sem cópia neste aparelho")).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
    expect(screen.queryByText(OFFLINE_NO_DATA_TEXT)).toBeNull();
  });
});
