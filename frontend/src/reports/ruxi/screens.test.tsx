import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RuxiAction } from "../../core/api/endpoints/ruxi";
import { answer, freshPage, installFetch, on, type FakeFetch } from "../../core/api/testing";
import { useAuthStore } from "../../shell/stores/auth";
import { renderWithKit } from "../../shell/widgets/testKit";
import Ruxi from "./Ruxi";
import { RuxiActionCard } from "./RuxiActionCard";
import RuxiButton from "./RuxiButton";
import RuxiLauncher from "./RuxiLauncher";
import { useRuxiStore } from "./store";

const card = { title: "Emitir pró-forma", lines: [{ label: "Cliente", value: "Kianda" }], items: [{ description: "Água", quantity: 2, unitPrice: 100, iva: 14 }], totals: { subtotal: 200, taxes: 28, discount: 0, total: 228 } };
const action = (status: RuxiAction["status"], extra: Partial<RuxiAction> = {}): RuxiAction => ({ id: "a1", status, card, ...extra });

beforeEach(() => {
  freshPage();
  useRuxiStore.getState().reset();
  useRuxiStore.setState({ open: false, listVersion: 0 });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the action card", () => {
  it.each<{ status: RuxiAction["status"]; badge: string | null; buttons: boolean }>([
    { status: "PENDING", badge: null, buttons: true },
    { status: "RUNNING", badge: "A executar…", buttons: true },
    { status: "DONE", badge: "Feito", buttons: false },
    { status: "FAILED", badge: "Falhou", buttons: false },
    { status: "CANCELLED", badge: "Cancelado", buttons: false },
    { status: "EXPIRED", badge: "Expirou", buttons: false },
  ])("$status", ({ status, badge, buttons }) => {
    renderWithKit(
      <MemoryRouter>
        <RuxiActionCard action={action(status)} onConfirm={() => undefined} onCancel={() => undefined} />
      </MemoryRouter>,
    );
    for (const b of ["A executar…", "Feito", "Falhou", "Cancelado", "Expirou"]) expect(screen.queryByText(b) !== null).toBe(b === badge);
    expect(screen.queryByRole("button", { name: "Confirmar" }) !== null).toBe(buttons);
    expect(screen.queryByText("A proposta expirou. Peça de novo ao Ruxi.") !== null).toBe(status === "EXPIRED");
    if (status === "RUNNING") expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the lines, items and totals, and what was done with its link", () => {
    renderWithKit(
      <MemoryRouter>
        <RuxiActionCard action={action("DONE", { result: { text: "Pró-forma PF 2026/1 emitida.", link: "/app/documentos/PF%202026%2F1" } })} onConfirm={() => undefined} onCancel={() => undefined} />
      </MemoryRouter>,
    );
    expect(screen.getByText("Kianda")).toBeTruthy();
    expect(screen.getByText(/2 × 100,00\sKz · IVA 14%/)).toBeTruthy();
    expect(screen.queryByText("Desconto")).toBeNull();
    expect(screen.getByText("Pró-forma PF 2026/1 emitida.")).toBeTruthy();
    expect(screen.getByRole("link", { name: /Abrir/ }).getAttribute("href")).toBe("/app/documentos/PF%202026%2F1");
  });
});

describe("where the launcher and the header button show", () => {
  const owner = { uid: "u1", tenantId: "t1", name: "Ana", email: "", phone: "", avatarUrl: "", kind: "owner", tourDoneAt: null };
  const draw = (path: string, ui: React.ReactNode) =>
    renderWithKit(<MemoryRouter initialEntries={[path]}>{ui}</MemoryRouter>);

  beforeEach(() => {
    installFetch(on("/api/public/site", answer("/public/site", "get", 200, { maintenance: false, message: "" })));
    useAuthStore.setState({ user: owner as never, loading: false });
  });

  it.each([
    ["/app/ruxi", false],
    ["/app/ruxi/outra", false],
    ["/posto", false],
    ["/app/clientes", true],
  ])("open on %s: shown %s", async (path, shown) => {
    useRuxiStore.setState({ open: true });
    draw(path, <RuxiLauncher />);
    await act(async () => {});
    expect(screen.queryByRole("dialog", { name: "Ruxi, assistente do Zuvarento" }) !== null).toBe(shown);
  });

  it("Escape anywhere closes the open panel", async () => {
    useRuxiStore.setState({ open: true });
    draw("/app", <RuxiLauncher />);
    await screen.findByRole("dialog", { name: "Ruxi, assistente do Zuvarento" });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useRuxiStore.getState().open).toBe(false);
  });

  it("the panel hides during maintenance", async () => {
    installFetch(on("/api/public/site", answer("/public/site", "get", 200, { maintenance: true, message: "" })));
    useRuxiStore.setState({ open: true });
    draw("/app", <RuxiLauncher />);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("the button toggles the panel, and hides on the page, in maintenance and without the permission", () => {
    // named by the label it shows, explained by the longer text (the host's axe run checks the name)
    const name = /Pergunte ao Ruxi|Abrir o Ruxi, assistente do Zuvarento/;
    const first = draw("/app", <RuxiButton maintenance={false} />);
    const button = screen.getByRole("button", { name });
    expect(button.getAttribute("title")).toBe("Abrir o Ruxi, assistente do Zuvarento");
    expect(button.hasAttribute("aria-label")).toBe(false);
    expect(button.textContent).toBe("Pergunte ao Ruxi");
    expect(button.getAttribute("data-tour")).toBe("header-ruxi");
    fireEvent.click(button);
    expect(useRuxiStore.getState().open).toBe(true);
    expect(screen.getByRole("button", { name }).getAttribute("aria-expanded")).toBe("true");
    first.unmount();

    draw("/app/ruxi", <RuxiButton maintenance={false} />).unmount();
    expect(screen.queryByRole("button", { name })).toBeNull();
    draw("/app", <RuxiButton maintenance />).unmount();
    useAuthStore.setState({ user: { ...owner, kind: "member", access: { owner: false, role: "caixa", roleLabel: "Caixa", perms: ["sell"], storeIds: null, discountLimit: 0, memberId: "m1", name: "" } } as never });
    draw("/app", <RuxiButton maintenance={false} />);
    expect(screen.queryByRole("button", { name })).toBeNull();
  });
});

describe("the assistant's page", () => {
  let fake: FakeFetch;
  const list = [
    { id: "c1", title: "Vendas de Dezembro", updatedAt: "2026-12-15T10:00:00.000Z" },
    { id: "c2", title: "Clientes", updatedAt: "2026-12-14T10:00:00.000Z" },
  ];
  beforeEach(() => {
    fake = installFetch(
      on("/api/ruxi/conversations", answer("/ruxi/conversations", "get", 200, { conversations: list })),
      on("/api/ruxi/conversations/c1", answer("/ruxi/conversations/{id}", "delete", 200, { success: true })),
    );
  });
  const draw = () => renderWithKit(<MemoryRouter initialEntries={["/app/ruxi"]}><Ruxi /></MemoryRouter>);

  it("closes the floating panel and lists the conversations", async () => {
    useRuxiStore.setState({ open: true });
    draw();
    // The first drawing of the page loads its modules: give it more than the default second.
    expect((await screen.findAllByText("Vendas de Dezembro", undefined, { timeout: 8000 })).length).toBeGreaterThan(0);
    expect(useRuxiStore.getState().open).toBe(false);
  });

  it("a blank title leaves the field open and sends nothing; Escape restores the row without a call", async () => {
    draw();
    await screen.findAllByText("Vendas de Dezembro", undefined, { timeout: 8000 });
    fireEvent.click(screen.getAllByRole("button", { name: "Mudar o nome" })[0]);
    const field = screen.getAllByRole("textbox", { name: "Nome da conversa" })[0];
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getAllByRole("textbox", { name: "Nome da conversa" }).length).toBeGreaterThan(0);
    fireEvent.keyDown(screen.getAllByRole("textbox", { name: "Nome da conversa" })[0], { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "Nome da conversa" })).toBeNull();
    expect(fake.sent.filter((r) => r.method === "PATCH")).toHaveLength(0);
  });

  it("deleting the open conversation empties the chat", async () => {
    useRuxiStore.setState({ conversationId: "c1", mode: "owner", messages: [{ id: "m1", role: "user", content: "da conversa um" }] });
    installFetch(
      on("/api/ruxi/conversations", answer("/ruxi/conversations", "get", 200, { conversations: list })),
      (req) => (req.method === "DELETE" && req.path === "/api/ruxi/conversations/c1" ? answer("/ruxi/conversations/{id}", "delete", 200, { success: true }) : undefined),
    );
    draw();
    await screen.findAllByText("Vendas de Dezembro", undefined, { timeout: 8000 });
    fireEvent.click(screen.getAllByRole("button", { name: "Apagar conversa" })[0]);
    expect(await screen.findByText('A conversa "Vendas de Dezembro" é apagada de vez. Os documentos e registos criados não mudam.')).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Apagar" }));
    await waitFor(() => expect(useRuxiStore.getState().messages).toEqual([]));
    expect(useRuxiStore.getState().conversationId).toBeNull();
  });
});
