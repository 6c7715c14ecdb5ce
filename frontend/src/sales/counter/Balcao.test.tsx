// The counter page against a scripted service: opening the till, scans at scanner speed, the
// station's cart across a reload, the keyboard, payment with the sale's key, and the receipt.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, installFetch, refusal, type SentRequest } from "../../core/api/testing";
import { putResponse } from "../../core/offline/db";
import { freshOfflineStore, signInAs } from "../../core/offline/testing";
import { saveStationDevice } from "../../core/session/station";
import * as receipt from "../../print/receipt";
import * as updates from "../../shell/bridge/updates";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { toaster } from "../../shell/widgets/toaster";
import Balcao from "./Balcao";
import { RECEIPT_HANDOFF_MS } from "./useEmission";
import * as heldCopy from "./heldCopy";
import * as docs from "../../domain/vat";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { foundByKey, noneByKey, RECORDED_FR } from "../byKeyTesting";
import { cashSessionRecord, documentRecord, productRecord } from "../../print/testRecords";

// The reads of the held copy, watched: a test waits for them instead of a clock.
vi.mock("./heldCopy", async (actual) => {
  const m = await actual<typeof import("./heldCopy")>();
  return { ...m, holdCopy: vi.fn((warehouse: string | null) => m.holdCopy(warehouse)) };
});
// The price of a line as its row's cells compute it: one call is one row's cells rendered.
vi.mock("../../domain/vat", async (actual) => {
  const m = await actual<typeof import("../../domain/vat")>();
  return { ...m, grossUnitPrice: vi.fn(m.grossUnitPrice) };
});

const PRODUCTS: Record<string, Schemas["Product"]> = {
  "5601": productRecord({ id: "pd_agua", name: "Água 1,5 L", type: "fisico", price: 350, iva: 14, unit: "un", barcode: "5601", stock: 100 }),
  "5602": productRecord({ id: "pd_pao", name: "Pão", type: "fisico", price: 100, iva: 0, scheme: "M10", barcode: "5602", stock: 100 }),
  "5603": productRecord({ id: "pd_livro", name: "Livro", type: "servico", price: 1000, iva: 14, barcode: "5603" }),
};
const SESSION = cashSessionRecord({ openingFloat: 1000 });
const STORES = [{ id: "st_1", name: "Loja da Baixa", address: "", active: true, main: true, idleMinutes: 0, scale: { mode: "off" as const, prefixes: "" } }];
const NOT_FOUND = () => refusal(404, { success: false, error: "Não encontrado.", code: "NOT_FOUND" });
const UNAVAILABLE = () => refusal(503, { success: false, error: "Serviço indisponível. Tente mais tarde.", code: "UNAVAILABLE" });
/** The service's answer to a sale it issued. */
const sold = (invoiceNumber: string, change = 0) => answer("/invoices", "post", 201, { invoice: documentRecord({ invoiceNumber, change }) });

interface Script {
  session?: Schemas["CashSession"] | null;
  emit?: (req: SentRequest) => Response;
  byKey?: (key: string) => Response;
  slow?: Record<string, Promise<void>>;
}

function service(script: Script = {}) {
  let session = script.session === undefined ? SESSION : script.session;
  const handle = async (req: SentRequest): Promise<Response | undefined> => {
    const url = new URL(req.url, "http://localhost:3000");
    const p = url.pathname.replace(/^(\/api)+/, "");
    if (p === "/cash/current") return answer("/cash/current", "get", 200, { session, offlineQueue: false, allowNegative: false });
    if (p === "/cash/open") {
      session = { ...SESSION, openingFloat: (req.json as { openingFloat: number }).openingFloat };
      return answer("/cash/open", "post", 201, { session });
    }
    if (p === "/team/stores") return answer("/team/stores", "get", 200, { stores: STORES });
    if (p === "/stock/warehouses") return answer("/stock/warehouses", "get", 200, { warehouses: [], current: "st_1", settings: { allowNegative: false, offlineQueue: false } });
    if (p.startsWith("/stock/product/")) return answer("/stock/product/{id}", "get", 200, { levels: [{ productId: p.slice("/stock/product/".length), warehouseId: "st_1", qty: 100 }] });
    if (p === "/products/by-code") {
      const code = url.searchParams.get("code")!;
      await script.slow?.[code];
      return PRODUCTS[code] ? answer("/products/by-code", "get", 200, { item: PRODUCTS[code] }) : NOT_FOUND();
    }
    if (p === "/products") {
      const items = url.searchParams.get("q") === "arroz" ? [{ ...PRODUCTS["5602"], id: "pd_a1", name: "Arroz agulha" }, { ...PRODUCTS["5602"], id: "pd_a2", name: "Arroz carolino" }] : [];
      return answer("/products", "get", 200, { items, page: 1, pageSize: 8, total: items.length, pages: 1 });
    }
    if (p.startsWith("/invoices/by-key/") && script.byKey) return script.byKey(decodeURIComponent(p.slice("/invoices/by-key/".length)));
    if (p === "/invoices" && req.method === "POST") return script.emit ? script.emit(req) : sold("FR 2026/1");
    return undefined;
  };
  return installFetch((req) => async () => (await handle(req)) ?? NOT_FOUND());
}

const OWNER = { uid: "u1", tenantId: "t1", name: "Ana", email: "ana@kianda.ao", phone: "", avatarUrl: "", kind: "owner", tourDoneAt: "x" };
const TENANT = { id: "t1", nif: "5000123456", taxpayerType: "colectiva", company: { name: "Kianda" }, hasLogo: false, logoUrl: null, fe: { configured: true, updatedAt: null }, feMode: "agt", active: true };

function show() {
  return renderWithKit(
    <MemoryRouter>
      <Balcao />
    </MemoryRouter>,
  );
}

const searchBox = () => screen.getByRole("textbox", { name: "Código ou nome do produto" }) as HTMLInputElement;
function scan(code: string) {
  const box = searchBox();
  fireEvent.change(box, { target: { value: code } });
  fireEvent.keyDown(box, { key: "Enter" });
}
const { RECEIPT_AGT_WAIT_MS } = receipt;
const cartRows = () => Array.from(document.querySelectorAll("[data-line]")).map((r) => r.textContent);

let printSpy: ReturnType<typeof vi.spyOn>;
let payingSpy: ReturnType<typeof vi.spyOn>;

freshScreenEachTest();
beforeEach(() => {
  useAuthStore.setState({ user: OWNER as never, loading: false, offline: false });
  useTenant.setState({ tenant: TENANT as never, loaded: true, error: null });
  printSpy = vi.spyOn(receipt, "startReceipt").mockResolvedValue({ sent: Promise.resolve(), ended: Promise.resolve("printed") });
  payingSpy = vi.spyOn(updates, "setDesktopPaying");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the counter", { timeout: 30000 }, () => {
  it("with the till closed offers the opening, which sends the float and shows the counter", async () => {
    const net = service({ session: null });
    show();
    expect(await screen.findByText("Abrir a caixa")).toBeTruthy();
    const float = screen.getByRole("textbox", { name: "Fundo de maneio (Kz)" });
    fireEvent.change(float, { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Abrir caixa" }));
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    const sent = net.to("/api/cash/open")[0].json as Record<string, unknown>;
    expect(sent.openingFloat).toBe(0);
    expect(sent).not.toHaveProperty("postoId");
    expect(String(sent.id)).toMatch(/^cs_/);
    expect(net.to("/api/cash/current")[0].url).not.toContain("postoId");
  });

  it("without the cash permission shows the closed-till notice", async () => {
    service({ session: null });
    useAuthStore.setState({ user: { ...OWNER, access: { owner: false, role: "caixa", roleLabel: "Caixa", perms: ["sell"], storeIds: null, discountLimit: 0, memberId: "m1", name: "Beto" } } as never });
    show();
    expect(await screen.findByText("A caixa deste posto está fechada. Peça a quem gere a caixa para a abrir.")).toBeTruthy();
  });

  it("scans in quick succession all land, in order, even when the first lookup answers last", async () => {
    let release!: () => void;
    service({ slow: { "5601": new Promise<void>((r) => (release = r)) } });
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("5601");
    scan("2*5602");
    scan("5603");
    expect(searchBox().value).toBe("");
    await new Promise((r) => setTimeout(r, 30));
    expect(cartRows()).toEqual([]);
    release();
    await waitFor(() => expect(cartRows().length).toBe(3));
    expect(cartRows()[0]).toContain("Água 1,5 L");
    expect(cartRows()[1]).toContain("Pão");
    expect(cartRows()[2]).toContain("Livro");
    // 399 + 2 × 100 + 1140
    expect(screen.getByTestId("sale-total").textContent?.replace(/\s/g, " ")).toContain("1 739,00 Kz");
  });


  it("the search button adds what the box holds, as an Enter in it does, once each", async () => {
    service();
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    fireEvent.change(searchBox(), { target: { value: "5601" } });
    fireEvent.click(screen.getByRole("button", { name: "Procurar" }));
    await waitFor(() => expect(cartRows().length).toBe(1));
    scan("5602");
    await waitFor(() => expect(cartRows().length).toBe(2));
    // 399 + 100: one of each
    await waitFor(() => expect(screen.getByTestId("sale-total").textContent?.replace(/\s/g, " ")).toContain("499,00 Kz"));
    expect(searchBox().value).toBe("");
  });
  it("a code of the held copy is drawn in the Enter's own task, and the service is asked only after", async () => {
    await freshOfflineStore();
    signInAs("u1");
    await putResponse("dataset:/products", { items: [PRODUCTS["5601"], PRODUCTS["5602"]] });
    await putResponse("dataset:/stock?warehouseId=st_1", {
      items: [
        { productId: "pd_agua", warehouseId: "st_1", qty: 10 },
        { productId: "pd_pao", warehouseId: "st_1", qty: 10 },
      ],
    });
    const never = new Promise<void>(() => undefined);
    const { sent } = service({ slow: { "5601": never } });
    vi.mocked(heldCopy.holdCopy).mockClear();
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    // The copy and the store's stock, once the counter has read them from the offline store.
    await waitFor(() => expect(vi.mocked(heldCopy.holdCopy)).toHaveBeenCalledWith("st_1"));
    await act(async () => {
      await vi.mocked(heldCopy.holdCopy).mock.results.at(-1)?.value.ready;
    });
    const askedBefore = sent.filter((r) => r.url.includes("/products/by-code")).length;
    let atLine = -1;
    const seen = new MutationObserver(() => {
      if (atLine < 0 && document.querySelector("[data-line]")) atLine = sent.filter((r) => r.url.includes("/products/by-code")).length;
    });
    seen.observe(document.body, { childList: true, subtree: true });
    scan("5601");
    // In the Enter's own call, before any await: the line is in.
    expect(cartRows()).toHaveLength(1);
    // Only the microtasks of the Enter's task have run: no request has left yet.
    await Promise.resolve().then(() => undefined);
    await new Promise<void>((r) => queueMicrotask(r));
    seen.disconnect();
    expect(cartRows()).toHaveLength(1);
    expect(atLine).toBe(askedBefore);
    // The service is asked after, and its silence never takes the line back.
    await waitFor(() => expect(sent.filter((r) => r.url.includes("/products/by-code")).length).toBe(askedBefore + 1));
    expect(cartRows()[0]).toContain("Água 1,5 L");
  });

  it("a scanned line renders its own row only, and a new selection renders no row's cells", async () => {
    service();
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    scan("5602");
    await waitFor(() => expect(cartRows().length).toBe(2));
    vi.mocked(docs.grossUnitPrice).mockClear();
    scan("5603");
    await waitFor(() => expect(cartRows().length).toBe(3));
    expect(vi.mocked(docs.grossUnitPrice)).toHaveBeenCalledTimes(1);
    expect(vi.mocked(docs.grossUnitPrice).mock.calls[0][0]).toMatchObject({ description: "Livro" });
    vi.mocked(docs.grossUnitPrice).mockClear();
    fireEvent.click(document.querySelector("[data-line]")!);
    await waitFor(() => expect(document.querySelector("[data-line]")!.getAttribute("aria-selected")).toBe("true"));
    expect(vi.mocked(docs.grossUnitPrice)).not.toHaveBeenCalled();
  });

  it("keeps the cart of the station across a reload, with the customer back to the final consumer", async () => {
    saveStationDevice({ tenantId: "t1", postoId: "pt_9", storeId: "st_1", storeName: "Loja da Baixa", postoName: "Caixa 2", secret: "s" });
    const net = service();
    const first = show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("3*5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    expect(JSON.parse(localStorage.getItem("zuvarento.balcao.pt_9")!)).toEqual([
      { productId: "pd_agua", type: "fisico", description: "Água 1,5 L", quantity: 3, unitPrice: 350, iva: 14, unit: "un", scheme: "" },
    ]);
    expect(localStorage.getItem("zuvarento.balcao.web")).toBeNull();
    expect(net.to("/api/cash/current?postoId=pt_9").length).toBe(1);
    first.unmount();
    show();
    await waitFor(() => expect(cartRows().length).toBe(1));
    expect(cartRows()[0]).toContain("3");
    expect(screen.getByTestId("sale-customer").textContent).toBe("Consumidor Final");
    expect(screen.getByText(/Loja da Baixa · Caixa 2 · caixa aberta por Ana · 0 vendas/)).toBeTruthy();
  });

  it("a name with two hits shows both and gives the text back to the box; Escape clears both", async () => {
    service();
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("arroz");
    expect(await screen.findByText("Arroz carolino")).toBeTruthy();
    expect(screen.getByText("Arroz agulha")).toBeTruthy();
    expect(searchBox().value).toBe("arroz");
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByText("Arroz carolino")).toBeNull());
    expect(searchBox().value).toBe("");
    expect(cartRows()).toEqual([]);
  });

  it("+ and - act on the selected line only with the search box empty and focused", async () => {
    service();
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    const box = searchBox();
    box.focus();
    fireEvent.keyDown(window, { key: "-" });
    await waitFor(() => expect(cartRows()[0]).toContain("0,001"));
    fireEvent.keyDown(window, { key: "+" });
    await waitFor(() => expect(cartRows()[0]).toContain("1,001"));
    fireEvent.change(box, { target: { value: "12" } });
    const typed = fireEvent.keyDown(window, { key: "+" });
    expect(typed).toBe(true);
    await new Promise((r) => setTimeout(r, 20));
    expect(cartRows()[0]).toContain("1,001");
  });

  it("a refused emission keeps the dialog, the cart and the key; a success prints and renews the key", async () => {
    const toast = vi.spyOn(toaster, "create");
    let refuse = true;
    const net = service({
      emit: () => {
        if (refuse) return refusal(409, { success: false, error: "Stock insuficiente.", code: "STOCK_SHORT" });
        return sold("FR 2026/7", 800);
      },
    });
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("12*5601"); // 12 × 399 = 4788
    await waitFor(() => expect(cartRows().length).toBe(1));
    fireEvent.keyDown(window, { key: "F4" });
    const dialog = await screen.findByRole("dialog");
    expect(payingSpy).toHaveBeenLastCalledWith(true);
    // the counter's keys are inert while paying
    fireEvent.keyDown(window, { key: "F8" });
    expect(screen.queryByText("Nome ou NIF do cliente")).toBeNull();
    const amount = within(dialog).getByRole("textbox", { name: "Valor entregue (Kz)" });
    fireEvent.change(amount, { target: { value: "5000" } });
    expect(within(dialog).getByText(/Troco 212,00/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "error", title: "Stock insuficiente." })));
    expect(screen.getByRole("dialog")).toBeTruthy();
    refuse = false;
    fireEvent.keyDown(within(dialog).getByRole("textbox", { name: "Valor entregue (Kz)" }), { key: "Enter" });
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "success", title: "FR 2026/7 emitida", description: expect.stringContaining("Troco 800,00") })));
    const [refused, issued] = net.to("/api/invoices");
    expect(issued.headers["idempotency-key"]).toBe(refused.headers["idempotency-key"]);
    const body = issued.json as { pos: { payments: unknown; cashSessionId: string }; paymentMethod: string };
    expect(body.pos).toEqual({ cashSessionId: "cs_1", payments: [{ method: "Dinheiro", amount: 5000 }] });
    expect(body.paymentMethod).toBe("Dinheiro");
    // Laid out from the issue's answer, without reading the document again.
    await waitFor(() =>
      expect(printSpy).toHaveBeenCalledWith("FR 2026/7", TENANT, { storeName: "Loja da Baixa", postoName: undefined }, RECEIPT_AGT_WAIT_MS, expect.objectContaining({
        invoiceNumber: "FR 2026/7",
        change: 800,
      })),
    );
    await waitFor(() => expect(cartRows()).toEqual([]));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(payingSpy).toHaveBeenLastCalledWith(false));

    scan("5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: "Pagar (F4)" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(net.to("/api/invoices").length).toBe(3));
    expect(net.to("/api/invoices")[2].headers["idempotency-key"]).not.toBe(issued.headers["idempotency-key"]);
  });

  it("after an emission whose outcome is unknown asks about the key: another cart is never answered with the earlier sale", async () => {
    const toast = vi.spyOn(toaster, "create");
    const bound = new Set<string>();
    let lose = true;
    const net = service({
      emit: (req) => {
        if (!lose) return sold("FR 2026/16");
        // Issued, and the answer lost on the way back.
        bound.add(req.headers["idempotency-key"]);
        return UNAVAILABLE();
      },
      byKey: (key) => (bound.has(key) ? foundByKey("invoiceReceipt") : noneByKey()),
    });
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    fireEvent.keyDown(window, { key: "F4" });
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "error", title: "Serviço indisponível. Tente mais tarde." })));
    lose = false;
    // The cashier adds a product and confirms again: that cart is another sale.
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Voltar" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    scan("5602");
    await waitFor(() => expect(cartRows().length).toBe(2));
    fireEvent.keyDown(window, { key: "F4" });
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title: "A " + RECORDED_FR + " já foi emitida" })));
    expect(net.to("/api/invoices")).toHaveLength(1);
    expect(cartRows().length).toBe(2);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "success", title: "FR 2026/16 emitida" })));
    const [lost, issued] = net.to("/api/invoices");
    expect(issued.headers["idempotency-key"]).not.toBe(lost.headers["idempotency-key"]);
  });

  // The page reloaded after a lost answer: the cart is back, and so is its key.
  it.each<{ name: string; byKey: "issued" | "none" | "unreachable"; posts: number; title: string; cartAfter: number }>([
    { name: "issued: the sale ends as issued, nothing sent", byKey: "issued", posts: 1, title: "A " + RECORDED_FR + " já foi emitida", cartAfter: 0 },
    { name: "nothing issued: sent once more under the same key", byKey: "none", posts: 2, title: "FR 2026/16 emitida", cartAfter: 0 },
    { name: "the service cannot be asked: nothing sent", byKey: "unreachable", posts: 1, title: "Não se sabe se a venda anterior foi emitida: verifique a ligação e tente de novo.", cartAfter: 1 },
  ])("the counter reloaded after a lost answer asks about the cart's key: $name", async ({ byKey, posts, title, cartAfter }) => {
    const toast = vi.spyOn(toaster, "create");
    let lose = true;
    const asked: string[] = [];
    const net = service({
      emit: () => (lose ? UNAVAILABLE() : sold("FR 2026/16")),
      byKey: (key) => {
        asked.push(key);
        if (byKey === "unreachable") return UNAVAILABLE();
        return byKey === "issued" ? foundByKey("invoiceReceipt") : noneByKey();
      },
    });
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    fireEvent.keyDown(window, { key: "F4" });
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "error", title: "Serviço indisponível. Tente mais tarde." })));
    const first = net.to("/api/invoices")[0].headers["idempotency-key"];
    lose = false;
    cleanup();
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    await waitFor(() => expect(cartRows().length).toBe(1));
    fireEvent.keyDown(window, { key: "F4" });
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title })));
    expect(asked).toEqual([first]);
    const sent = net.to("/api/invoices");
    expect(sent).toHaveLength(posts);
    for (const r of sent) expect(r.headers["idempotency-key"]).toBe(first);
    await waitFor(() => expect(cartRows().length).toBe(cartAfter));
  });

  it("two Enters in the payment dialog at once send one emission", async () => {
    let answer!: (r: Response) => void;
    const net = service({ emit: () => new Promise<Response>((r) => (answer = r)) as unknown as Response });
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: "Pagar (F4)" }));
    const amount = within(await screen.findByRole("dialog")).getByRole("textbox", { name: "Valor entregue (Kz)" });
    fireEvent.keyDown(amount, { key: "Enter" });
    fireEvent.keyDown(amount, { key: "Enter" });
    await waitFor(() => expect(net.to("/api/invoices").length).toBe(1));
    answer(sold("FR 2026/9"));
    await waitFor(() => expect(cartRows()).toEqual([]));
    expect(net.to("/api/invoices").length).toBe(1);
  });

  describe("the issued sale's dialog closes once its receipt has gone to the host", () => {
    async function issue() {
      service({ emit: () => sold("FR 2026/9") });
      show();
      await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
      scan("5601");
      await waitFor(() => expect(cartRows().length).toBe(1));
      fireEvent.click(screen.getByRole("button", { name: "Pagar (F4)" }));
      fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
      await waitFor(() => expect(printSpy).toHaveBeenCalled());
    }

    it("not before: the receipt's layout is not held up by the page's", async () => {
      let send = () => {};
      const sent = new Promise<void>((resolve) => (send = resolve));
      printSpy.mockResolvedValue({ sent, ended: new Promise(() => {}) });
      // The dialog's limit never runs out here: only the receipt's hand-off can close it.
      const timer = globalThis.setTimeout;
      vi.spyOn(globalThis, "setTimeout").mockImplementation(((fn: () => void, ms?: number, ...rest: unknown[]) =>
        ms === RECEIPT_HANDOFF_MS ? 0 : timer(fn, ms, ...rest)) as typeof setTimeout);
      await issue();
      await new Promise((r) => timer(r, 100));
      expect(screen.getByRole("dialog")).toBeTruthy();
      expect(cartRows().length).toBe(1);
      send();
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      expect(cartRows()).toEqual([]);
    });

    it.each([
      ["a receipt that never goes", () => ({ sent: new Promise<void>(() => {}), ended: new Promise(() => {}) })],
      ["a receipt still waiting for its document", () => new Promise(() => {})],
    ])("%s holds the dialog for a moment only", async (_n, started) => {
      printSpy.mockImplementation(started as never);
      vi.useFakeTimers({ shouldAdvanceTime: true });
      await issue();
      await act(async () => {
        vi.advanceTimersByTime(RECEIPT_HANDOFF_MS + 50);
      });
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      expect(cartRows()).toEqual([]);
    });

    it("a receipt that fails before it goes releases the dialog at once", async () => {
      printSpy.mockRejectedValue(new Error("Documento não encontrado."));
      await issue();
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    });
  });

  it("a receipt that never answers releases the counter after 25 seconds", async () => {
    printSpy.mockReturnValue(new Promise<void>(() => {}));
    service();
    show();
    await screen.findByPlaceholderText("Leia o código de barras ou escreva o nome (F2)");
    scan("5601");
    await waitFor(() => expect(cartRows().length).toBe(1));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.click(screen.getByRole("button", { name: "Pagar (F4)" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Emitir e imprimir" }));
    await waitFor(() => expect(printSpy).toHaveBeenCalled());
    await screen.findByText("A validar na AGT…");
    expect(payingSpy).toHaveBeenLastCalledWith(true);
    await act(async () => {
      vi.advanceTimersByTime(24_000);
    });
    expect(screen.queryByText("A validar na AGT…")).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1_100);
    });
    await waitFor(() => expect(screen.queryByText("A validar na AGT…")).toBeNull());
    expect(payingSpy).toHaveBeenLastCalledWith(false);
  });
});

describe("the counter's header", () => {
  const session = { id: "cs_1", openingFloat: 0, status: "OPEN", name: "Ana", sales: { count: 3, total: 1200, refunds: 2 } };
  it.each([
    ["store and station", { id: "s", name: "Baixa", active: true, main: true }, "Caixa 2", session, "Baixa · Caixa 2 · caixa aberta por Ana · 3 vendas · 2 devoluções (1 200,00 Kz)"],
    ["no store yet, no station, nobody named", null, null, { ...session, name: null, sales: { count: 0, total: 0 } }, "caixa aberta por — · 0 vendas (0,00 Kz)"],
    ["one sale and one refund: singular", null, null, { ...session, sales: { count: 1, total: 500, refunds: 1 } }, "caixa aberta por Ana · 1 venda · 1 devolução (500,00 Kz)"],
  ])("%s", async (_name, store, posto, s, text) => {
    const { counterDescription } = await import("./Balcao");
    expect(counterDescription(store, posto, s).replace(/[\u00a0\u202f]/g, " ")).toBe(text);
  });
});
