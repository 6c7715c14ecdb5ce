import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, failedFetch, installFetch, refusal, type SentRequest } from "../../core/api/testing";
import { markOffline, markOnline, resetNetworkForTests } from "../../core/network";
import type { Tenant, UserAccess } from "../../core/session/types";
import { OWNER_ACCESS, type PermissionKey } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { toaster } from "../../shell/widgets/toaster";
import NewDocument from "./NewDocument";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { foundByKey, noneByKey, RECORDED_FR } from "../byKeyTesting";
import { ISSUE_KEY_PREFIX } from "../issueKey";
import { customerRecord, documentRecord, productRecord } from "../../print/testRecords";
import { freshOfflineStore, signInAs } from "../../core/offline/testing";

const tenant = (patch: Partial<Tenant> = {}): Tenant => ({
  id: "t1",
  nif: "5417000000",
  taxpayerType: "colectiva",
  company: { name: "Kianda Comércio, Lda", address: "Talatona", phone: "", email: "", iban: "", bankName: "" },
  hasLogo: false,
  logoUrl: null,
  fe: { configured: true, updatedAt: null },
  feMode: "agt",
  active: true,
  ...patch,
});

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname}</p>;
}

function open() {
  renderWithKit(
    <MemoryRouter initialEntries={["/app/documentos", "/app/documentos/novo"]} initialIndex={1}>
      <Routes>
        <Route path="/app/documentos/novo" element={<NewDocument />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

type Reply = Response | Error | (() => Promise<Response>);

/** The service as the editor sees it; `issue` answers the POSTs of /invoices in turn. */
function service({
  issue = [] as Reply[],
  customers = [] as Schemas["Customer"][],
  products = [] as Schemas["Product"][],
  offlineQueue = false,
  byKey = (_key: string): Reply => noneByKey(),
} = {}) {
  let n = 0;
  return installFetch((req: SentRequest) => {
    const url = new URL(req.url);
    const p = url.pathname.replace(/^(\/api)+/, "");
    if (p.startsWith("/invoices/by-key/") && req.method === "GET") return byKey(decodeURIComponent(p.slice("/invoices/by-key/".length)));
    if (p === "/invoices" && req.method === "POST") {
      const reply = issue[Math.min(n++, issue.length - 1)];
      return typeof reply === "function" ? reply : reply instanceof Response ? reply.clone() : reply;
    }
    if (p === "/stock/warehouses") return answer("/stock/warehouses", "get", 200, { warehouses: [], current: "w1", settings: { allowNegative: false, offlineQueue } });
    if (p === "/customers" && req.method === "GET") return answer("/customers", "get", 200, { items: customers, page: 1, pageSize: 5, total: customers.length, pages: 1 });
    if (p === "/customers") return answer("/customers", "post", 201, { item: customerRecord({ ...(req.json as object), id: "cu_new" }) });
    if (p === "/tenant") return answer("/tenant", "get", 200, { tenant: tenant() });
    if (p === "/products") return answer("/products", "get", 200, { items: products, page: 1, pageSize: 40, total: products.length, pages: 1 });
    if (p === "/categories") return answer("/categories", "get", 200, { items: [], page: 1, pageSize: 500, total: 0, pages: 1 });
    if (p.startsWith("/stock/product/")) return answer("/stock/product/{id}", "get", 200, { levels: [{ productId: p.slice("/stock/product/".length), warehouseId: "w1", qty: 5 }] });
    return undefined;
  });
}

// The kit renders slowly on a busy machine; the timing is not what is tested.
const SLOW = { timeout: 8000 };
const issued = (number: string, invoiceType: Schemas["Document"]["invoiceType"] = "FR") => answer("/invoices", "post", 201, { invoice: documentRecord({ invoiceNumber: number, invoiceType }) });
const stockShort = refusal(409, { success: false, error: "Falta: só há 2 de Água nesta loja.", code: "STOCK_SHORT" });

function type(label: string | RegExp, value: string) {
  const field = screen.getByRole(/Nome|Descrição/.test(String(label)) ? "combobox" : "textbox", { name: label });
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value } });
  fireEvent.blur(field);
}

function fill({ nif = "5000123987" } = {}) {
  fireEvent.change(screen.getByPlaceholderText("Escreva para procurar ou criar"), { target: { value: "Hotel Baía Azul" } });
  fireEvent.change(screen.getByPlaceholderText("5000000000"), { target: { value: nif } });
  type("Descrição (linha 1)", "Água");
  type("Preço (Kz) (linha 1)", "100");
}

const issueButton = () => screen.getByRole("button", { name: /Emitir / }) as HTMLButtonElement;
const invoicePosts = (net: ReturnType<typeof installFetch>) => net.sent.filter((r) => r.method === "POST" && r.url.endsWith("/invoices"));
const staff = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, role: "caixa", roleLabel: "Caixa", perms });

freshScreenEachTest();
beforeEach(() => {
  useTenant.setState({ tenant: tenant(), loaded: true, error: null });
  useAuthStore.setState({ user: null, loading: false });
});
afterEach(() => {
  resetNetworkForTests();
  vi.restoreAllMocks();
});

describe("NewDocument", { timeout: 30000 }, () => {
  it("keeps the key after a refusal and a lost answer, shows the service's text, then saves the customer and opens the issued document", async () => {
    const net = service({ issue: [stockShort, failedFetch(), issued("FR 2026/1")] });
    const toast = vi.spyOn(toaster, "create");
    open();
    fill();
    expect(screen.getByText("Emitir Factura-Recibo · 114,00 Kz")).toBeTruthy();
    fireEvent.click(await screen.findByRole("checkbox", { name: "Guardar este cliente para a próxima", hidden: true }));
    fireEvent.click(issueButton());
    expect(await screen.findByText("Falta: só há 2 de Água nesta loja.", undefined, SLOW)).toBeTruthy();
    expect((screen.getByPlaceholderText("5000000000") as HTMLInputElement).value).toBe("5000123987");
    fireEvent.click(issueButton());
    expect(await screen.findByText("Sem ligação. Verifique a internet e tente de novo.", undefined, SLOW)).toBeTruthy();
    // the health probe finds the service again
    act(() => markOnline());
    fireEvent.click(issueButton());
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/FR%202026%2F1"), SLOW);

    const keys = invoicePosts(net).map((r) => r.headers["idempotency-key"]);
    expect(keys).toHaveLength(3);
    expect(new Set(keys).size).toBe(1);
    expect(keys[0]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(invoicePosts(net)[2].json).toEqual({
      invoiceType: "FR",
      customer: { name: "Hotel Baía Azul", nif: "5000123987" },
      items: [{ description: "Água", quantity: 1, unitPrice: 100, iva: 14 }],
      paymentMethod: "TPA",
      format: "A4",
    });
    const saved = net.sent.find((r) => r.method === "POST" && r.url.endsWith("/customers"));
    expect(saved?.json).toMatchObject({ name: "Hotel Baía Azul", nif: "5000123987", address: "", phone: "" });
    expect(toast).toHaveBeenCalledWith({ type: "success", title: "Factura-Recibo emitida", description: "FR 2026/1" });
    await waitFor(() => expect(net.sent.some((r) => r.url.endsWith("/tenant"))).toBe(true), SLOW);
  });

  it("after a lost answer asks about the key: a changed form is not answered with the earlier document", async () => {
    // The first FR was issued and its answer lost; the user then corrects the price.
    const bound = new Set<string>();
    const net = service({
      issue: [failedFetch(), issued("FR 2026/16")],
      byKey: (key) => (bound.has(key) ? foundByKey("invoiceReceipt") : noneByKey()),
    });
    open();
    fill();
    fireEvent.click(issueButton());
    expect(await screen.findByText("Sem ligação. Verifique a internet e tente de novo.", undefined, SLOW)).toBeTruthy();
    const first = invoicePosts(net)[0].headers["idempotency-key"];
    bound.add(first);
    act(() => markOnline());
    type("Preço (Kz) (linha 1)", "250");
    fireEvent.click(issueButton());
    expect(await screen.findByText(new RegExp("A " + RECORDED_FR + " já foi emitida"), undefined, SLOW)).toBeTruthy();
    expect(invoicePosts(net)).toHaveLength(1);
    expect(screen.queryByTestId("where")).toBeNull();
    // Issued again, the corrected form is a new request under a new key.
    fireEvent.click(issueButton());
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/FR%202026%2F16"), SLOW);
    const posts = invoicePosts(net);
    expect(posts).toHaveLength(2);
    expect(posts[1].headers["idempotency-key"]).not.toBe(first);
    expect((posts[1].json as { items: { unitPrice: number }[] }).items[0].unitPrice).toBe(250);
  });

  it("after a lost answer, the same form already issued opens that document and sends nothing", async () => {
    const bound = new Set<string>();
    const net = service({
      issue: [failedFetch()],
      byKey: (key) => (bound.has(key) ? foundByKey("invoiceReceipt") : noneByKey()),
    });
    open();
    fill();
    fireEvent.click(issueButton());
    expect(await screen.findByText("Sem ligação. Verifique a internet e tente de novo.", undefined, SLOW)).toBeTruthy();
    bound.add(invoicePosts(net)[0].headers["idempotency-key"]);
    act(() => markOnline());
    fireEvent.click(issueButton());
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/" + encodeURIComponent(RECORDED_FR)), SLOW);
    expect(invoicePosts(net)).toHaveLength(1);
  });

  // The page left (or reloaded) after a lost answer: the draft's key is still asked about.
  it.each<{ name: string; change: boolean; byKey: "issued" | "none" | "unreachable"; shown: RegExp | null; posts: number; opened: string | null; newKey: boolean }>([
    { name: "issued, same form: the issued document opens, nothing sent", change: false, byKey: "issued", shown: null, posts: 1, opened: RECORDED_FR, newKey: false },
    { name: "issued, changed form: said so, nothing sent", change: true, byKey: "issued", shown: new RegExp("^A " + RECORDED_FR + " já foi emitida"), posts: 1, opened: null, newKey: false },
    { name: "nothing issued, changed form: sent once under a new key", change: true, byKey: "none", shown: null, posts: 2, opened: "FR 2026/16", newKey: true },
    { name: "nothing issued, same form: sent once under the same key", change: false, byKey: "none", shown: null, posts: 2, opened: "FR 2026/16", newKey: false },
    { name: "the service cannot be asked: nothing sent", change: false, byKey: "unreachable", shown: /^Não se sabe se o documento anterior foi emitido/, posts: 1, opened: null, newKey: false },
  ])("the page opened again after a lost answer asks about the old key: $name", async ({ change, byKey, shown, posts, opened, newKey }) => {
    const asked: string[] = [];
    const net = service({
      issue: [failedFetch(), issued("FR 2026/16")],
      byKey: (key) => {
        asked.push(key);
        if (byKey === "unreachable") return failedFetch();
        return byKey === "issued" ? foundByKey("invoiceReceipt") : noneByKey();
      },
    });
    open();
    fill();
    fireEvent.click(issueButton());
    expect(await screen.findByText("Sem ligação. Verifique a internet e tente de novo.", undefined, SLOW)).toBeTruthy();
    const first = invoicePosts(net)[0].headers["idempotency-key"];
    cleanup();
    act(() => markOnline());
    open();
    fill();
    if (change) type("Preço (Kz) (linha 1)", "250");
    fireEvent.click(issueButton());
    if (shown) expect(await screen.findByText(shown, undefined, SLOW)).toBeTruthy();
    if (opened) await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/" + encodeURIComponent(opened)), SLOW);
    await waitFor(() => expect(asked).toEqual([first]), SLOW);
    expect(invoicePosts(net)).toHaveLength(posts);
    if (posts === 2) expect(invoicePosts(net)[1].headers["idempotency-key"] !== first).toBe(newKey);
    // Answered for: nothing of the key is left on this computer.
    const kept = Object.keys(localStorage).filter((k) => k.startsWith(ISSUE_KEY_PREFIX));
    expect(kept).toHaveLength(byKey === "unreachable" ? 1 : 0);
  });

  it("runs one request for two clicks on the same attempt", async () => {
    let answer: (r: Response) => void = () => {};
    const net = service({ issue: [() => new Promise<Response>((r) => (answer = r))] });
    open();
    fill();
    const button = issueButton();
    fireEvent.click(button);
    fireEvent.click(button);
    expect(await screen.findByText("A emitir…")).toBeTruthy();
    // The button shows its wait before the request leaves: answered only once it has.
    await waitFor(() => expect(invoicePosts(net)).toHaveLength(1), SLOW);
    await act(async () => answer(issued("FR 2026/2")));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/FR%202026%2F2"), SLOW);
    expect(invoicePosts(net)).toHaveLength(1);
  });

  it("a sale the queue kept instead of issuing opens the list, not a page for an empty number", async () => {
    // The network goes as it is sent, with the offline queue on: this computer keeps the sale.
    await freshOfflineStore();
    signInAs("u1", { tenantId: "t1" });
    const net = service({ issue: [failedFetch()], offlineQueue: true });
    const toast = vi.spyOn(toaster, "create");
    open();
    fill();
    await waitFor(() => expect(net.sent.some((r) => r.url.endsWith("/stock/warehouses"))).toBe(true), SLOW);
    fireEvent.click(issueButton());
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos"), SLOW);
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "info", title: "Factura-Recibo por emitir" }));
  });

  it("hosts the product picker: the chosen products become lines, and mixed exemption codes are warned about", async () => {
    const books = [
      productRecord({ id: "pd_1", name: "Livro escolar", type: "fisico", price: 1000, iva: 0, scheme: "M10" }),
      productRecord({ id: "pd_2", name: "Caderno", type: "fisico", price: 200, iva: 0, scheme: "M12" }),
    ];
    service({ products: books });
    const toast = vi.spyOn(toaster, "create");
    open();
    fireEvent.click(screen.getByRole("button", { name: "Escolher produtos" }));
    await screen.findByText("Livro escolar", undefined, SLOW);
    await waitFor(() => expect(screen.getAllByText("Nesta loja 5")).toHaveLength(2), SLOW);
    fireEvent.click(screen.getByText("Livro escolar"));
    fireEvent.click(screen.getByText("Caderno"));
    fireEvent.click(screen.getByRole("button", { name: "Adicionar à factura" }));
    await waitFor(() => expect((screen.getByRole("combobox", { name: "Descrição (linha 2)" }) as HTMLInputElement).value).toBe("Caderno"), SLOW);
    expect((screen.getByRole("combobox", { name: "Descrição (linha 1)" }) as HTMLInputElement).value).toBe("Livro escolar");
    expect(toast).toHaveBeenCalledWith({
      type: "warning",
      title: "Motivos de isenção diferentes",
      description: "Há linhas com M10, M12, mas o documento leva um só. Ficou M10: confirme-o.",
    });
    expect(screen.getByText("Obrigatório quando há linhas com IVA 0%. Confirme o código com o seu contabilista.")).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Motivo de isenção" }) as HTMLInputElement).value).toBe("M10");
  });

  it("on the 80 mm paper sends A4 and opens the receipt page", async () => {
    const net = service({ issue: [issued("FR 2026/3")] });
    open();
    fill();
    fireEvent.click(screen.getByText("Talão 80 mm (C7)"));
    await waitFor(() => expect(screen.getByTestId("receipt-preview").textContent).toContain("FR-·····"), SLOW);
    fireEvent.click(issueButton());
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/FR%202026%2F3/talao"), SLOW);
    expect(invoicePosts(net)[0].json).toMatchObject({ format: "A4" });
  });

  it("without a key in mode agt starts on the pro-forma with FR and FT off and the way to activate them", async () => {
    useTenant.setState({ tenant: tenant({ fe: { configured: false, updatedAt: null } }) });
    const net = service({ issue: [issued("PF 2026/1", "PROFORMA")] });
    open();
    expect(screen.getByRole("radio", { name: "Pró-forma" }).getAttribute("aria-checked")).toBe("true");
    expect((screen.getByRole("radio", { name: "Factura-Recibo" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("radio", { name: "Factura" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("link", { name: "Activar agora" }).getAttribute("href")).toBe("/app/empresa");
    expect(screen.getByText("Orçamento sem valor fiscal. Não é comunicado à AGT.")).toBeTruthy();
    expect(screen.queryByText("Formato do PDF")).toBeNull();
    fill();
    fireEvent.click(issueButton());
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/PF%202026%2F1"), SLOW);
    expect(invoicePosts(net)[0].json).toMatchObject({ invoiceType: "PROFORMA", validityDays: 30 });
    expect(net.sent.some((r) => r.url.endsWith("/tenant"))).toBe(false);
  });

  it.each([
    ["in internal mode without a key it starts on FR, and without the permission credit FT stays off", tenant({ fe: { configured: false, updatedAt: null }, feMode: "interno" }), ["sell"] as PermissionKey[], false],
    ["with the permission credit FT is on", tenant(), ["sell", "credit"] as PermissionKey[], true],
  ])("%s", (_n, company, perms, ftOn) => {
    useTenant.setState({ tenant: company });
    useAuthStore.setState({ user: { uid: "u1", tenantId: "t1", name: "", email: "", phone: "", avatarUrl: "", kind: "member", tourDoneAt: null, access: staff(...perms) } });
    service();
    open();
    expect(screen.getByRole("radio", { name: "Factura-Recibo" }).getAttribute("aria-checked")).toBe("true");
    expect((screen.getByRole("radio", { name: "Factura" }) as HTMLButtonElement).disabled).toBe(!ftOn);
  });

  it("lists what is missing and keeps the button off until the form is complete", () => {
    service();
    open();
    expect(screen.getByTestId("missing").textContent).toBe("Falta: indique o cliente, indique o NIF do cliente, adicione pelo menos uma linha.");
    expect(issueButton().disabled).toBe(true);
    // the page opens on its first field, and the button is read with why it is off
    expect(document.activeElement).toBe(screen.getByPlaceholderText("Escreva para procurar ou criar"));
    expect(issueButton().getAttribute("aria-describedby")).toBe(screen.getByTestId("missing").id);
    fill({ nif: "12345" });
    expect(screen.getByText("10 dígitos, BI (ex.: 000000000LA000) ou 999999999.")).toBeTruthy();
    // the error that appears is read with its field
    const nifField = screen.getByPlaceholderText("5000000000");
    expect(nifField.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(nifField.getAttribute("aria-describedby") ?? "")?.textContent).toBe("10 dígitos, BI (ex.: 000000000LA000) ou 999999999.");
    expect(screen.getByTestId("missing").textContent).toBe("Falta: NIF do cliente inválido (10 dígitos, BI ou 999999999).");
    fireEvent.change(screen.getByPlaceholderText("5000000000"), { target: { value: "500-012 3987" } });
    expect(screen.queryByTestId("missing")).toBeNull();
    expect(nifField.hasAttribute("aria-describedby")).toBe(false);
    expect(issueButton().disabled).toBe(false);
    expect(issueButton().hasAttribute("aria-describedby")).toBe(false);
    const phone = document.querySelector<HTMLInputElement>('input[name="customerPhone"]')!;
    fireEvent.change(phone, { target: { value: "812" } });
    expect(phone.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(phone.getAttribute("aria-describedby") ?? "")?.textContent).toBe("9 dígitos a começar por 9.");
  });

  it.each([
    ["a discount above the total", () => type(/^Desconto/, "500"), () => document.querySelector<HTMLInputElement>('input[name="discount"]')!],
    ["a quantity of 0", () => type("Qtd (linha 1)", "0"), () => screen.getByRole("textbox", { name: "Qtd (linha 1)" })],
  ])("%s marks its field and ties it to what is missing", (_name, act, field) => {
    service();
    open();
    fill();
    expect(field().hasAttribute("aria-invalid")).toBe(false);
    act();
    expect(field().getAttribute("aria-invalid")).toBe("true");
    expect(field().getAttribute("aria-describedby")).toBe(screen.getByTestId("missing").id);
  });

  it("offline keeps the button off with the reason", () => {
    service();
    open();
    fill();
    act(() => markOffline());
    expect(issueButton().disabled).toBe(true);
    expect(issueButton().title).toBe("Precisa de internet");
  });

  it("offers no save for a customer the catalogue has, nor after the final consumer was put in", async () => {
    const net = service({ customers: [customerRecord({ name: "Hotel Baía Azul", nif: "5000 123 987" })], issue: [issued("FR 2026/4")] });
    open();
    fill();
    await waitFor(() => expect(net.sent.some((r) => r.url.includes("q=5000123987") && r.url.includes("pageSize=5"))).toBe(true), SLOW);
    await waitFor(() => expect(screen.queryByText("Guardar este cliente para a próxima")).toBeNull(), SLOW);

    fireEvent.change(screen.getByPlaceholderText("5000000000"), { target: { value: "5417999999" } });
    fireEvent.click(await screen.findByRole("checkbox", { name: "Guardar este cliente para a próxima", hidden: true }));
    fireEvent.click(screen.getByRole("button", { name: "Consumidor final" }));
    expect((screen.getByPlaceholderText("Escreva para procurar ou criar") as HTMLInputElement).value).toBe("Consumidor Final");
    fireEvent.click(issueButton());
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/documentos/FR%202026%2F4"), SLOW);
    expect(net.sent.some((r) => r.method === "POST" && r.url.endsWith("/customers"))).toBe(false);
  });
});
