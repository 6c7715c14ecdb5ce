// The statement's print button: shown once the statement and the company are loaded, titled after the customer.
import { fireEvent, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnswerOf } from "../../core/api/contract";
import { answer, installFetch } from "../../core/api/testing";
import { customerRecord } from "../../print/testRecords";
import type { Tenant } from "../../core/session/types";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { renderWithKit } from "../../shell/widgets/testKit";
import { CustomerViewer } from "./CustomerViewer";
import { freshScreenEachTest } from "../../shell/screenTesting";

const printed = vi.hoisted(() => ({ layout: vi.fn() }));
vi.mock("../../print/printLayout", () => ({ printLayout: printed.layout }));

const ANA = customerRecord({ id: "cu_ana", name: "Ana Lda", nif: "5000000000", updatedAt: "2025-01-01T00:00:00Z" });
const STATEMENT: AnswerOf<"/customers/{id}/statement", "get"> = { customer: ANA, owed: 0, creditLimit: null, available: null, ageing: { upTo30: 0, upTo60: 0, upTo90: 0, over90: 0 }, open: [], documents: [] };
const TENANT = { nif: "5417000000", company: { name: "Loja" } } as Tenant;

function show() {
  const fake = installFetch((req) => (req.path.endsWith("/statement") ? answer("/customers/{id}/statement", "get", 200, STATEMENT) : undefined));
  renderWithKit(
    <MemoryRouter>
      <CustomerViewer item={ANA} onClose={() => undefined} onEdit={() => undefined} />
    </MemoryRouter>,
  );
  return fake;
}

freshScreenEachTest();
beforeEach(() => {
  useTenant.setState({ tenant: TENANT, loaded: true });
  printed.layout.mockClear();
});
afterEach(() => {
  useAuthStore.setState({ user: null });
  useTenant.setState({ tenant: null, loaded: false });
});

describe("customer viewer print", { timeout: 30000 }, () => {
  it("prints the statement titled Extracto and the customer's name", async () => {
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Imprimir extracto" }));
    expect(printed.layout).toHaveBeenCalledTimes(1);
    const [html, title] = printed.layout.mock.calls[0];
    expect(title).toMatch(/^\d{4}-\d\d-\d\d \d\dh\d\d Extracto Ana Lda$/);
    expect(html).toContain("Extracto de conta-corrente");
  });

  it("has no print button while the company record is not loaded", async () => {
    useTenant.setState({ tenant: null, loaded: false });
    show();
    expect(await screen.findByText("Nada em dívida.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Imprimir extracto" })).toBeNull();
  });

  it("a member without credit, reports or accounting fetches no statement and has no print button", async () => {
    useAuthStore.setState({ user: { uid: "u1", kind: "member", access: { owner: false, perms: ["sell"] } } as never });
    const fake = show();
    expect(await screen.findByRole("button", { name: "Editar" })).toBeTruthy();
    await new Promise((r) => setTimeout(r, 50));
    expect(fake.sent.some((r) => r.path.endsWith("/statement"))).toBe(false);
    expect(screen.queryByRole("button", { name: "Imprimir extracto" })).toBeNull();
  });
});
