// The counter selling without network: the sale is kept on this computer before the counter says
// so, the waiting-sales panel lists it, and a refused sale offers "Tentar de novo" and "Descartar".
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, failedFetch, freshPage, installFetch, memorySecrets, refusal, type FakeFetch, type SentRequest } from "../../core/api/testing";
import { markOnline } from "../../core/network";
import { getOutboxRow, listOutbox } from "../../core/offline/db";
import { freshOfflineStore, signInAs } from "../../core/offline/testing";
import { useQueryCache } from "../../core/queryCache";
import { resetEngineForTests } from "../../core/sync/engine";
import * as receipt from "../../print/receipt";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { toaster } from "../../shell/widgets/toaster";
import Balcao from "./Balcao";
import { SELLING_OFFLINE_TEXT } from "./OfflineSalesPanel";
import { showScreen } from "../../shell/screenTesting";
import { cashSessionRecord, documentRecord, productRecord } from "../../print/testRecords";

const PRODUCT = productRecord({ id: "pd_agua", name: "Água 1,5 L", type: "servico", price: 0.99, iva: 14, barcode: "5601" });
const SESSION = cashSessionRecord();
const STORE = { id: "st_1", name: "Loja", address: "", active: true, main: true, idleMinutes: 0, scale: { mode: "off" as const, prefixes: "" } };
const sold = () => answer("/invoices", "post", 201, { invoice: documentRecord({ invoiceNumber: "FR 2026/9" }) });
const OWNER = { uid: "u1", tenantId: "t1", name: "Ana", email: "a@k.ao", phone: "", avatarUrl: "", kind: "owner", tourDoneAt: "x" };
const TENANT = { id: "t1", nif: "5000123456", company: { name: "Kianda" }, feMode: "agt", active: true };

let cut = false;
let emit: (req: SentRequest) => Response = sold;
let byKey: (key: string) => Response | undefined = () => undefined;

function service(): FakeFetch {
  return installFetch((req) => {
    const p = new URL(req.url).pathname.replace(/^(\/api)+/, "");
    if (cut && p !== "/health") return failedFetch();
    if (p === "/cash/current") return answer("/cash/current", "get", 200, { session: SESSION, offlineQueue: true, allowNegative: true });
    if (p === "/team/stores") return answer("/team/stores", "get", 200, { stores: [STORE] });
    if (p === "/products/by-code") return answer("/products/by-code", "get", 200, { item: PRODUCT });
    if (p === "/invoices" && req.method === "POST") return emit(req);
    if (p.startsWith("/invoices/by-key/")) return byKey(decodeURIComponent(p.slice("/invoices/by-key/".length)));
    return undefined;
  });
}

function show() {
  showScreen(Balcao, "/");
}

async function sellOne(): Promise<void> {
  const box = (await screen.findByRole("textbox", { name: "Código ou nome do produto" })) as HTMLInputElement;
  fireEvent.change(box, { target: { value: "3*5601" } });
  fireEvent.submit(box.closest("form")!);
  await waitFor(() => expect(document.querySelectorAll("[data-line]").length).toBe(1));
  fireEvent.click(screen.getByRole("button", { name: "Pagar (F4)" }));
  const dialog = await screen.findByRole("dialog");
  // The network goes while the payment dialog is open.
  cut = true;
  fireEvent.click(within(dialog).getByRole("button", { name: /Emitir e imprimir|Guardar venda/ }));
}

let printSpy: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  freshPage(memorySecrets());
  await freshOfflineStore();
  resetEngineForTests();
  signInAs("u1", { tenantId: "t1" });
  cut = false;
  emit = sold;
  byKey = () => undefined;
  useQueryCache.getState().clear();
  useAuthStore.setState({ user: OWNER as never, loading: false, offline: false });
  useTenant.setState({ tenant: TENANT as never, loaded: true, error: null });
  printSpy = vi.spyOn(receipt, "startReceipt").mockResolvedValue({ sent: Promise.resolve(), ended: Promise.resolve("printed") });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("selling without network", { timeout: 30000 }, () => {
  it("keeps the sale on this computer before saying so, and lists it as waiting", async () => {
    service();
    const toast = vi.spyOn(toaster, "create");
    show();
    await sellOne();
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title: "Sem internet: venda guardada neste aparelho" })));
    // Said only after the row was committed: it is there now.
    const [row] = await listOutbox();
    expect(row).toMatchObject({ kind: "invoice.emit", status: "pending", label: "Venda 3,39 Kz" });
    const panel = await screen.findByTestId("offline-sales");
    expect(panel.textContent).toContain("Vendas por emitir neste aparelho (1)");
    expect(within(panel).getByText("Por emitir")).toBeTruthy();
    expect(panel.textContent).toContain("3,39 Kz");
    expect(screen.getByText(SELLING_OFFLINE_TEXT)).toBeTruthy();
    expect(document.querySelectorAll("[data-line]").length).toBe(0);
    expect(printSpy).not.toHaveBeenCalled();
  });

  it("a sale the service refuses shows its error with Tentar de novo and Descartar", async () => {
    service();
    show();
    await sellOne();
    await screen.findByTestId("offline-sales");
    cut = false;
    markOnline();
    emit = () => refusal(400, { success: false, error: "Cliente inválido.", code: "INVALID_DOCUMENT" });
    await waitFor(() => expect((screen.getByRole("button", { name: "Emitir agora" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Emitir agora" }));
    const panel = await screen.findByTestId("offline-sales");
    await waitFor(() => expect(within(panel).getByText("Cliente inválido.")).toBeTruthy());
    expect(within(panel).getByRole("button", { name: "Tentar de novo" })).toBeTruthy();

    // Once sent, it is not dropped before the service says it never got it.
    const confirm = vi.fn(() => true);
    vi.stubGlobal("confirm", confirm);
    const [row] = await listOutbox();
    let asked = 0;
    byKey = (key) => {
      if (key !== row.id) return undefined;
      asked++;
      return refusal(404, { success: false, error: "Não há.", code: "NOT_FOUND" });
    };
    fireEvent.click(within(panel).getByRole("button", { name: "Descartar" }));
    expect(confirm).toHaveBeenCalledWith("Descartar esta venda? Não fica emitida.");
    await waitFor(() => expect(screen.queryByTestId("offline-sales")).toBeNull());
    expect(asked).toBe(1);
    expect(await getOutboxRow(row.id)).toBeUndefined();
  });
});
