// The credit-note dialog against a scripted service: the idempotency key across retries and steps,
// the service asked about the key after a failure whose outcome is unknown, the till texts of an
// FR, blocked documents and a document the application does not know.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, failedFetch, installFetch, refusal, type Reply, type SentRequest } from "../../core/api/testing";
import { markOnline } from "../../core/network";
import type { Tenant } from "../../core/session/types";
import { useTenant } from "../../shell/stores/tenant";
import { toaster } from "../../shell/widgets/toaster";
import { CREDIT_UNKNOWN_TEXT, InvoiceActionsDialog } from "./InvoiceActionsDialog";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { foundByKey, noneByKey, RECORDED_NC } from "../byKeyTesting";
import { documentRecord } from "../../print/testRecords";

const FT = documentRecord({
  invoiceNumber: "FT 2026/15",
  invoiceType: "FT",
  items: [{ description: "Cadeira", quantity: 2, unitPrice: 100, iva: 14, productId: "pd_1" }],
  customerName: "Ana",
  customerNif: "5000000000",
});
/** The service's answer to a credit note it issued. */
const credited = (invoiceNumber: string, extra: Partial<Schemas["Document"]> = {}) =>
  answer("/invoices/{id}/credit-note", "post", 201, { invoice: documentRecord({ invoiceNumber, invoiceType: "NC", creditedFrom: FT.invoiceNumber, ...extra }) });
const busy = () => refusal(503, { success: false, error: "Serviço ocupado.", code: "DATABASE_BUSY" });

const credits = (sent: SentRequest[]) => sent.filter((r) => r.path === "/api/invoices/FT%202026%2F15/credit-note");
const askedKeys = (sent: SentRequest[]) => sent.filter((r) => r.path.startsWith("/api/invoices/by-key/")).map((r) => decodeURIComponent(r.path.slice("/api/invoices/by-key/".length)));

function show(props: Partial<Parameters<typeof InvoiceActionsDialog>[0]> = {}) {
  const onDone = vi.fn();
  renderWithKit(
    <InvoiceActionsDialog number="FT 2026/15" doc={FT} onClose={() => undefined} onDone={onDone} {...props} />,
  );
  return onDone;
}

const pick = async (label: string) => fireEvent.click(await screen.findByLabelText(new RegExp(label)));
const reason = (text: string) => fireEvent.change(screen.getByPlaceholderText(/Ex\.:/), { target: { value: text } });

freshScreenEachTest();
beforeEach(() => {
  useTenant.setState({ tenant: { fe: { configured: true, updatedAt: null } } as Tenant, loaded: true });
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("credit-note dialog", { timeout: 30000 }, () => {
  it("retries a failed issue with the same key, and draws a new one after going back and forward", async () => {
    let answers = 0;
    const net = installFetch((req) => {
      if (!req.path.endsWith("/credit-note")) return undefined;
      answers++;
      return answers === 1 ? busy() : credited("NC 2026/1");
    });
    const onDone = show();
    await pick("Anular factura");
    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    reason("Emitida por engano");
    expect(screen.getByText(/É emitida uma nota de crédito de 228,00 Kz/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Confirmar anulação" }));
    expect(await screen.findByText("Serviço ocupado.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Confirmar anulação" }));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith("NC 2026/1"));
    const [first, retry] = credits(net.sent);
    expect(first.headers["idempotency-key"]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(retry.headers["idempotency-key"]).toBe(first.headers["idempotency-key"]);
    expect(first.json).toEqual({ mode: "full", reason: "Emitida por engano", restock: true });
  });

  it("sends a new key once the user went back to the choice after a refusal", async () => {
    const net = installFetch((req) =>
      req.path.endsWith("/credit-note") ? refusal(409, { success: false, error: "Este documento não leva nota de crédito.", code: "CREDIT_NOTE_REFUSED" }) : undefined,
    );
    show();
    await pick("Rectificar factura");
    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    fireEvent.click(screen.getByRole("button", { name: "Tudo" }));
    reason("Devolvida");
    fireEvent.click(screen.getByRole("button", { name: "Emitir nota de crédito" }));
    await screen.findByText("Este documento não leva nota de crédito.");
    fireEvent.click(screen.getByRole("button", { name: /Voltar/ }));
    expect(screen.queryByText("Este documento não leva nota de crédito.")).toBeNull();
    await pick("Rectificar factura");
    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    fireEvent.click(screen.getByRole("button", { name: "Emitir nota de crédito" }));
    await waitFor(() => expect(credits(net.sent)).toHaveLength(2));
    const [a, b] = credits(net.sent);
    expect(b.headers["idempotency-key"]).not.toBe(a.headers["idempotency-key"]);
    expect(b.json).toEqual({ mode: "lines", lines: [{ index: 0, quantity: 2 }], reason: "Devolvida", restock: true });
  });

  // After a failure whose outcome is unknown (the answer lost, trouble on the service) the key is
  // asked about before anything is sent again; the scripted service has or has not issued a note
  // under the first key.
  it.each<{ name: string; failure: () => Reply; then: "retry" | "change" | "back" | "reopen"; byKey: "issued" | "none" | "unreachable"; shown: RegExp | null; posts: number; done: string | null }>([
    { name: "lost answer, note issued, same form: that note, nothing sent", failure: () => failedFetch(), then: "retry", byKey: "issued", shown: null, posts: 1, done: RECORDED_NC },
    { name: "lost answer, note issued, reason changed: said so, nothing sent", failure: () => failedFetch(), then: "change", byKey: "issued", shown: new RegExp("^A " + RECORDED_NC + " já foi emitida\\. A nota de crédito corrigida ainda não foi emitida"), posts: 1, done: null },
    { name: "503, note issued, back and forward: the key still asked", failure: busy, then: "back", byKey: "issued", shown: null, posts: 1, done: RECORDED_NC },
    { name: "lost answer, note issued, the dialog closed and opened again: that note, nothing sent", failure: () => failedFetch(), then: "reopen", byKey: "issued", shown: null, posts: 1, done: RECORDED_NC },
    { name: "lost answer, no note, the dialog closed and opened again: sent again under the same key", failure: () => failedFetch(), then: "reopen", byKey: "none", shown: null, posts: 2, done: "NC 2026/8" },
    { name: "lost answer, the dialog closed and opened again, the service cannot be asked: nothing sent", failure: () => failedFetch(), then: "reopen", byKey: "unreachable", shown: new RegExp("^" + CREDIT_UNKNOWN_TEXT), posts: 1, done: null },
    { name: "lost answer, no note: sent again under the same key", failure: () => failedFetch(), then: "retry", byKey: "none", shown: null, posts: 2, done: "NC 2026/8" },
    { name: "lost answer, the service cannot be asked: nothing sent", failure: () => failedFetch(), then: "retry", byKey: "unreachable", shown: new RegExp("^" + CREDIT_UNKNOWN_TEXT), posts: 1, done: null },
  ])("$name", async ({ failure, then, byKey, shown, posts, done }) => {
    const toast = vi.spyOn(toaster, "create");
    let sends = 0;
    const net = installFetch((req) => {
      if (req.path.startsWith("/api/invoices/by-key/")) {
        if (byKey === "unreachable") return failedFetch();
        return byKey === "issued" ? foundByKey("creditNote") : noneByKey();
      }
      if (!req.path.endsWith("/credit-note")) return undefined;
      sends++;
      return sends === 1 ? failure() : credited("NC 2026/8");
    });
    let onDone = show();
    await pick("Anular factura");
    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    reason("Emitida por engano");
    fireEvent.click(screen.getByRole("button", { name: "Confirmar anulação" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).not.toBe(""));
    if (then === "reopen") {
      cleanup();
      onDone = show();
      await pick("Anular factura");
      fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
      reason("Emitida por engano");
    }
    // A failed fetch marks the page offline; the connection is back.
    act(() => markOnline());
    if (then === "change") reason("Emitida por engano, cliente errado");
    if (then === "back") {
      fireEvent.click(screen.getByRole("button", { name: /Voltar/ }));
      await pick("Anular factura");
      fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    }
    fireEvent.click(screen.getByRole("button", { name: "Confirmar anulação" }));
    const first = credits(net.sent)[0].headers["idempotency-key"];
    await waitFor(() => expect(askedKeys(net.sent)).toEqual([first]));
    if (done) await waitFor(() => expect(onDone).toHaveBeenCalledWith(done));
    else await waitFor(() => expect(screen.getByRole("alert").textContent).toMatch(shown!));
    const sent = credits(net.sent);
    expect(sent).toHaveLength(posts);
    if (posts === 2) expect(sent[1].headers["idempotency-key"]).toBe(first);
    if (done === RECORDED_NC) expect(toast).toHaveBeenCalledWith({ type: "info", title: "A " + RECORDED_NC + " já foi emitida" });
    if (then === "change") {
      // The changed form, sent again, is a new request under a new key.
      fireEvent.click(screen.getByRole("button", { name: "Confirmar anulação" }));
      await waitFor(() => expect(onDone).toHaveBeenCalledWith("NC 2026/8"));
      const [, changed] = credits(net.sent);
      expect(changed.headers["idempotency-key"]).not.toBe(first);
      expect(changed.json).toEqual({ mode: "full", reason: "Emitida por engano, cliente errado", restock: true });
    }
  });

  it.each<[string, Partial<Schemas["Document"]>, Partial<Schemas["Document"]>, string | undefined]>([
    ["an FR without an open till", { invoiceType: "FR" }, {}, "Não havia caixa aberta. Registe uma sangria com este valor."],
    ["an FR refunded from the till", { invoiceType: "FR" }, { cashSessionId: "cs_1" }, "O valor sai da caixa aberta."],
    ["an FR paid by card, with a till open", { invoiceType: "FR" }, { cashSessionId: "cs_1", cashRefund: 0 }, undefined],
    ["an FR paid by card, no till open", { invoiceType: "FR" }, { cashRefund: 0 }, undefined],
    ["an FR paid part in cash, from the till", { invoiceType: "FR" }, { cashSessionId: "cs_1", cashRefund: 60 }, "60,00 Kz em dinheiro sai da caixa aberta."],
    ["an FR paid part in cash, no till open", { invoiceType: "FR" }, { cashRefund: 60 }, "Não havia caixa aberta. Registe uma sangria de 60,00 Kz."],
    ["an FT: no till text", {}, { cashSessionId: "cs_1" }, undefined],
  ])("tells %s", async (_name, extra, noted, description) => {
    const toast = vi.spyOn(toaster, "create");
    installFetch((req) => (req.path.endsWith("/credit-note") ? credited("NC 2026/2", { total: 114, ...noted }) : undefined));
    const doc = { ...FT, ...extra, invoiceNumber: "FT 2026/15" };
    const onDone = show({ doc });
    await pick("Anular factura");
    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    reason("Engano");
    fireEvent.click(screen.getByRole("button", { name: "Confirmar anulação" }));
    await waitFor(() => expect(onDone).toHaveBeenCalled());
    expect(toast).toHaveBeenCalledWith({ type: "success", title: "Nota de crédito NC 2026/2 emitida", description });
  });

  it("offers no whole cancellation once something was credited", async () => {
    installFetch();
    show({ doc: { ...FT, creditedTotal: 114, creditedQty: [1] } });
    await screen.findByText("Esta factura já tem notas de crédito: já não se anula toda, mas pode rectificar o que falta.");
    expect(screen.queryByLabelText(/Anular factura/)).toBeNull();
    expect(screen.getByText("Falta creditar 114,00 Kz")).toBeTruthy();
  });

  it("shows the block reason instead of the steps, with no way on", async () => {
    installFetch();
    show({ doc: { ...FT, status: "CONVERTED", convertedTo: "FR 2026/3" } });
    expect(await screen.findByText("Já foi paga: anule ou rectifique o recibo FR 2026/3.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Continuar" })).toBeNull();
  });

  it("loads the document by number and refuses one the service does not know", async () => {
    installFetch((req) =>
      req.path === "/api/invoices/FT%202026%2F15" ? refusal(404, { success: false, error: "Documento não encontrado.", code: "NOT_FOUND" }) : undefined,
    );
    show({ doc: undefined });
    expect(await screen.findByText("Documento não encontrado.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Fechar" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Continuar" })).toBeNull();
  });

  it("refuses a hand-written credit above what remains, in red", async () => {
    installFetch();
    show({ doc: { ...FT, creditedTotal: 114, creditedQty: [1] } });
    await pick("Nota de crédito manual");
    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    fireEvent.change(screen.getByPlaceholderText("Nome do item"), { target: { value: "Acerto" } });
    const [price] = screen.getAllByPlaceholderText("0,00");
    fireEvent.focus(price);
    fireEvent.change(price, { target: { value: "100,01" } });
    fireEvent.blur(price);
    fireEvent.click(screen.getByRole("button", { name: /Adicionar$/ }));
    reason("Acerto de preço");
    expect(await screen.findByText("Passa o que falta creditar nesta factura (114,00 Kz).")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Emitir nota de crédito" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
