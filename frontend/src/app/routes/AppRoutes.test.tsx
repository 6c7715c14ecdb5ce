import { cleanup, screen } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { answer, freshPage, installFetch, memorySecrets, on } from "../../core/api/testing";
import type { Tenant, UserAccess, UserProfile } from "../../core/session";
import { OWNER_ACCESS, type PermissionKey } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { AppRouteTree } from "./AppRoutes";
import { renderWithKit } from "../../shell/widgets/testKit";

function Where() {
  const location = useLocation();
  return <output data-testid="where" data-from={(location.state as { from?: string } | null)?.from ?? ""}>{location.pathname}</output>;
}

const OWNER_ACCOUNT = "Os seus dados de acesso ao Zuvarento.";
const STAFF_ACCOUNT = "O nome, o papel, as lojas e o PIN são definidos pelo responsável da empresa.";
const EDITOR = "Preencha à esquerda e veja o documento a ganhar forma à direita.";
const staff = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, perms });
const user = (access?: UserAccess): UserProfile => ({ uid: "u1", tenantId: "t1", name: "Ana", email: "", phone: "", avatarUrl: "", kind: access ? "member" : "owner", tourDoneAt: null, access });
const company = (active: boolean): Tenant => ({
  id: "t1",
  nif: "5000000000",
  taxpayerType: "colectiva",
  company: { name: "Loja da Ana", address: "", phone: "", email: "", iban: "", bankName: "" },
  hasLogo: false,
  logoUrl: null,
  fe: { configured: false, updatedAt: null },
  feMode: "interno",
  active,
});

function visit(path: string) {
  renderWithKit(
    <MemoryRouter initialEntries={[path]}>
      <Where />
      <AppRouteTree />
    </MemoryRouter>,
  );
}

const where = () => screen.getByTestId("where");
// The first visit loads the route modules: room for that on a busy machine.
const settle = (path: string) => expect.poll(() => where().textContent, { timeout: 15000 }).toBe(path);

beforeEach(() => {
  freshPage(memorySecrets());
  installFetch(on("/api/public/site", answer("/public/site", "get", 200, { maintenance: false, message: "" })), on("/api/team/stores", answer("/team/stores", "get", 200, { stores: [] })));
  useAuthStore.setState({ user: null, loading: false, offline: false });
  useTenant.setState({ tenant: null, loaded: false, error: null });
});

afterEach(cleanup);

describe("route tree", { timeout: 30000 }, () => {
  it.each<[string, string]>([
    ["/app/relatorios", "/app/relatorios"],
    ["/app/qualquer", "/app/qualquer"],
  ])("sends a visitor from %s to the sign-in, remembering it", async (path, from) => {
    visit(path);
    await settle("/entrar");
    expect(where().dataset.from).toBe(from);
  });

  it.each<[string, UserAccess | undefined, string, string, string]>([
    ["a path outside /app", undefined, "/nada", "/app", "Facturado este mês"],
    ["an unknown page under /app, for a cashier", staff("sell"), "/app/qualquer", "/app/documentos/novo", EDITOR],
    ["the root, for a company-only person", staff("company"), "/", "/app/conta", STAFF_ACCOUNT],
    ["the editor's static segment", staff("sell"), "/app/documentos/novo", "/app/documentos/novo", EDITOR],
    // the service of this test knows no document
    ["a document detail for reports only", staff("reports"), "/app/documentos/FR-1", "/app/documentos/FR-1", "Não encontrado."],
    ["the synchronisation page without any key", staff(), "/app/sincronizacao", "/app/sincronizacao", "Nada por sincronizar"],
  ])("%s ends at the right page", async (_name, access, path, expected, shown) => {
    useAuthStore.setState({ user: user(access) });
    useTenant.setState({ tenant: company(true), loaded: true });
    visit(path);
    await settle(expected);
    await screen.findByText(shown, undefined, { timeout: 15000 });
  });

  it("shows a suspended company on the layout's pages but opens the account page inside the layout", async () => {
    useAuthStore.setState({ user: user() });
    useTenant.setState({ tenant: company(false), loaded: true });
    visit("/app/balcao");
    await screen.findByText("Conta suspensa");
    expect(screen.queryByRole("navigation", { name: "Menu principal" })).toBeNull();
    cleanup();
    visit("/app/conta");
    await screen.findByText(OWNER_ACCOUNT);
    expect(screen.getAllByRole("navigation", { name: "Menu principal" }).length).toBeGreaterThan(0);
  });

  it("sends a person without a company from /app to the onboarding", async () => {
    useAuthStore.setState({ user: user() });
    useTenant.setState({ tenant: null, loaded: true });
    visit("/app");
    await settle("/app/comecar");
  });
});
