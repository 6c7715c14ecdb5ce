// The generic catalogue page through the customers screen: empty state, submit order, update base
// time, refusals shown where they belong.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, installFetch, refusal, type SentRequest } from "../../core/api/testing";
import { markOffline } from "../../core/network";
import { customerRecord } from "../../print/testRecords";
import { OFFLINE_NO_DATA_TEXT } from "../../shell/widgets/notices";
import { toaster } from "../../shell/widgets/toaster";
import CustomersScreen from "./CustomersScreen";
import { freshScreenEachTest, showScreen } from "../../shell/screenTesting";

const ANA = customerRecord({ id: "cu_ana", name: "Ana Lda", nif: "5000000000", phone: "+244 923 456 789", email: "", address: "Rua 1", creditLimit: null, updatedAt: "2025-01-01T00:00:00Z" });

function service(rows: Schemas["Customer"][], extra: (req: SentRequest) => Response | undefined = () => undefined) {
  return installFetch((req) => {
    const other = extra(req);
    if (other) return other;
    const url = new URL(req.url);
    if (req.method === "GET" && url.pathname.endsWith("/customers")) {
      const q = url.searchParams.get("q");
      const items = q ? rows.filter((r) => JSON.stringify(r).includes(q)) : rows;
      return answer("/customers", "get", 200, { items, page: 1, pageSize: 40, total: items.length, pages: 1 });
    }
    return undefined;
  });
}

function show() {
  showScreen(CustomersScreen, "/");
}

const input = (label: RegExp) => screen.getByLabelText(label, { selector: "input" });

freshScreenEachTest();
afterEach(() => {
  vi.restoreAllMocks();
});

describe("catalogue page (customers)", { timeout: 30000 }, () => {
  it("with no records shows the empty state instead of the search box", async () => {
    service([]);
    show();
    expect(await screen.findByText("Ainda não tem clientes")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Adicionar o primeiro/ })).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: /Procurar/ })).toBeNull();
  });

  it.each([
    [OFFLINE_NO_DATA_TEXT, true],
    ["Erro interno do serviço.", false],
  ])("a failed first read (%s) shows the no-copy state in place of the list: %s", async (error, noCopy) => {
    // Without network and without a copy on this computer; else the service's own refusal.
    if (noCopy) markOffline();
    service([], (req) =>
      req.method === "GET" && new URL(req.url).pathname.endsWith("/customers") ? refusal(500, { success: false, error, code: "INTERNAL" }) : undefined,
    );
    show();
    if (noCopy) {
      expect(await screen.findByText("Sem cópia neste aparelho")).toBeTruthy();
      expect(screen.queryByText(error)).toBeNull();
      expect(screen.queryByRole("table")).toBeNull();
    } else {
      expect(await screen.findByText(error)).toBeTruthy();
      expect(screen.queryByText("Sem cópia neste aparelho")).toBeNull();
    }
  });

  it("a search that finds nothing shows the table with its line", async () => {
    service([ANA]);
    show();
    await screen.findByText("Ana Lda");
    fireEvent.change(screen.getByRole("textbox", { name: /Procurar/ }), { target: { value: "zzz" } });
    expect(await screen.findByText("Sem resultados para esta pesquisa.", undefined, { timeout: 8000 })).toBeTruthy();
  });

  it("reports only the first failing field on submit, then sends the body with a client id", async () => {
    const toast = vi.spyOn(toaster, "create");
    const net = service([ANA], (req) => (req.method === "POST" ? answer("/customers", "post", 201, { item: { ...ANA, id: "cu_new" } }) : undefined));
    show();
    await screen.findByText("Ana Lda");
    fireEvent.click(screen.getByRole("button", { name: /Adicionar$/ }));
    const panel = await screen.findByRole("dialog");
    expect(within(panel).getByText("Novo cliente")).toBeTruthy();
    fireEvent.change(input(/Nome ou denominação/), { target: { value: " Beto " } });
    fireEvent.change(input(/^NIF/), { target: { value: "123" } });
    fireEvent.change(input(/Telefone/), { target: { value: "812" } });
    fireEvent.change(input(/Limite de crédito/), { target: { value: "1500,5" } });
    fireEvent.submit(panel.querySelector("form")!);
    await within(panel).findByRole("alert");
    expect(within(panel).getByRole("alert").textContent).toContain("NIF inválido");
    expect(net.sent.filter((r) => r.method === "POST")).toHaveLength(0);

    fireEvent.change(input(/^NIF/), { target: { value: "999999999" } });
    fireEvent.change(input(/Telefone/), { target: { value: "00244923000111" } });
    fireEvent.submit(panel.querySelector("form")!);
    await waitFor(() => expect(net.sent.filter((r) => r.method === "POST")).toHaveLength(1));
    const body = net.sent.find((r) => r.method === "POST")!.json as Record<string, unknown>;
    expect(body).toMatchObject({ name: "Beto", nif: "999999999", phone: "+244 923 000 111", creditLimit: 1500.5, email: "", address: "" });
    expect(body.id).toMatch(/^cu_[0-9a-f]{32}$/);
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "success", title: "Cliente adicionado" })));
  });

  it("an update carries the copy's base time; the service's refusal stays in the open panel", async () => {
    const net = service([ANA], (req) =>
      req.method === "PUT" ? refusal(409, { success: false, error: "O registo foi alterado por outra pessoa.", code: "CONFLICT", current: ANA }) : undefined,
    );
    show();
    await screen.findByText("Ana Lda");
    // the row's actions name the customer they act on
    fireEvent.click(screen.getByRole("button", { name: "Editar: Ana Lda" }));
    const panel = await screen.findByRole("dialog");
    expect(within(panel).getByText("Editar cliente")).toBeTruthy();
    expect((input(/Telefone/) as HTMLInputElement).value).toBe("923456789");
    fireEvent.change(input(/Morada/), { target: { value: "Rua 2" } });
    fireEvent.submit(panel.querySelector("form")!);
    expect((await within(panel).findByRole("alert")).textContent).toContain("O registo foi alterado por outra pessoa.");
    const put = net.sent.find((r) => r.method === "PUT")!;
    expect(put.path).toBe("/api/customers/cu_ana");
    expect(put.headers["x-base-updated-at"]).toBe(ANA.updatedAt);
    expect((input(/Morada/) as HTMLInputElement).value).toBe("Rua 2");
  });

  it("a refused delete says so in a toast with the service's message", async () => {
    const toast = vi.spyOn(toaster, "create");
    service([ANA], (req) => (req.method === "DELETE" ? refusal(409, { success: false, error: "Cliente com documentos.", code: "CONFLICT" }) : undefined));
    show();
    await screen.findByText("Ana Lda");
    fireEvent.click(screen.getByRole("button", { name: "Apagar: Ana Lda" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("Apagar cliente?")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Apagar" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "error", title: "Não foi possível apagar", description: "Cliente com documentos." }));
  });

  it("a click in the action cell never opens the viewer; elsewhere on the row it does", async () => {
    service([ANA], (req) => (req.path.endsWith("/statement") ? answer("/customers/{id}/statement", "get", 200, { customer: ANA, owed: 0, creditLimit: null, available: null, ageing: { upTo30: 0, upTo60: 0, upTo90: 0, over90: 0 }, open: [], documents: [] }) : undefined));
    show();
    await screen.findByText("Ana Lda");
    fireEvent.click(screen.getByRole("button", { name: "Editar: Ana Lda" }).closest("td")!);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByText("Ana Lda"));
    const viewer = await screen.findByRole("dialog");
    expect(await within(viewer).findByText("Nada em dívida.")).toBeTruthy();
    expect(within(viewer).getAllByText("Sem limite")).toHaveLength(2);
  });
});
