import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage, memorySecrets } from "../../core/api/testing";
import { saveStationDevice, type Tenant, type UserAccess, type UserProfile } from "../../core/session";
import { signOutSettled, useAuthStore } from "../stores/auth";
import { useTenant } from "../stores/tenant";
import { GuestOnly, RequireAuth, RequirePerms, RequireTenant } from "./guards";
import { OWNER_ACCESS, type PermissionKey } from "./rules";
import { renderWithKit } from "../widgets/testKit";

function Where() {
  const location = useLocation();
  return <div data-testid="where" data-from={(location.state as { from?: string } | null)?.from ?? ""}>{location.pathname}</div>;
}

const page = (name: string) => (
  <>
    <Where />
    <p>{name}</p>
  </>
);

const profile = (access?: UserAccess, tenantId = "t1"): UserProfile => ({
  uid: "u1",
  tenantId,
  name: "Ana",
  email: "ana@example.ao",
  phone: "",
  avatarUrl: "",
  kind: access ? "member" : "owner",
  tourDoneAt: null,
  access,
});

const staff = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, role: "caixa", roleLabel: "Caixa", perms });

const tenant = (active = true): Tenant => ({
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

function perms(list: PermissionKey[], child: ReactNode) {
  return <RequirePerms perms={list}>{child}</RequirePerms>;
}

function renderAt(path: string) {
  return renderWithKit(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route element={<GuestOnly />}>
          <Route path="/entrar" element={page("entrar")} />
        </Route>
        <Route path="/posto" element={page("posto")} />
        <Route element={<RequireAuth />}>
          <Route path="/app/comecar" element={page("comecar")} />
          <Route path="/app/conta" element={page("conta")} />
          <Route element={<RequireTenant />}>
            <Route path="/app" element={perms(["reports"], page("painel"))} />
            <Route path="/app/relatorios" element={perms(["reports"], page("relatorios"))} />
            <Route path="/app/balcao" element={perms(["sell"], page("balcao"))} />
            <Route path="/app/documentos/novo" element={perms(["sell"], page("novo"))} />
            <Route path="/app/empresa" element={perms(["company"], page("empresa"))} />
          </Route>
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

const where = () => screen.getByTestId("where");
const realSignOut = useAuthStore.getState().signOut;

function signIn(user: UserProfile | null, company?: Tenant | null) {
  useAuthStore.setState({ user, loading: false, offline: false });
  if (company !== undefined) useTenant.setState({ tenant: company, loaded: true, error: null });
}

beforeEach(() => {
  freshPage(memorySecrets());
  useTenant.setState({ tenant: null, loaded: false, error: null });
  useAuthStore.setState({ user: null, loading: false, offline: false, signedOutTo: null, signOut: realSignOut });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("RequireAuth", () => {
  it.each<[string, boolean, string]>([
    ["any computer", false, "/entrar"],
    ["a registered station", true, "/posto"],
  ])("sends a signed-out visitor on %s to the right sign-in, remembering the page", (_name, station, target) => {
    if (station) saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "s1", storeName: "Loja", postoName: "Caixa 1", secret: "k" });
    renderAt("/app/balcao");
    expect(where().textContent).toBe(target);
    expect(where().dataset.from).toBe("/app/balcao");
  });

  it.each<[string, string, UserProfile, boolean]>([
    ["an owner", "/entrar", profile(), false],
    ["a staff member", "/posto", profile(staff("sell", "reports")), false],
    ["an owner on a registered station", "/posto", profile(), true],
  ])("after %s signs out the next person starts afresh at %s, not on the page left behind", async (_name, target, who, station) => {
    if (station) saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "s1", storeName: "Loja", postoName: "Caixa 1", secret: "k" });
    signIn(who, tenant());
    renderAt("/app/relatorios");
    expect(where().textContent).toBe("/app/relatorios");
    act(() => useAuthStore.getState().signOut());
    expect(where().textContent).toBe(target);
    expect(where().dataset.from).toBe("");
    await act(() => signOutSettled());
  });

  it("a sign-in after a sign-out forgets where the last one was sent", async () => {
    signIn(profile(staff("sell")), tenant());
    act(() => useAuthStore.getState().signOut());
    await act(() => signOutSettled());
    act(() => useAuthStore.getState().setUser(profile()));
    act(() => useAuthStore.setState({ user: null }));
    renderAt("/app/balcao");
    expect(where().textContent).toBe("/entrar");
    expect(where().dataset.from).toBe("/app/balcao");
  });

  it("treats a station record without its credential as no station", () => {
    localStorage.setItem("zuvarento.posto", JSON.stringify({ tenantId: "t1", postoId: "p1", storeId: "s1" }));
    renderAt("/app");
    expect(where().textContent).toBe("/entrar");
  });

  it("shows the loader while the user is being restored, then follows sign-out at once", () => {
    useAuthStore.setState({ user: null, loading: true });
    renderAt("/app/conta");
    expect(screen.getByText("A carregar…")).toBeTruthy();
    act(() => signIn(profile()));
    expect(where().textContent).toBe("/app/conta");
    act(() => useAuthStore.setState({ user: null }));
    expect(where().textContent).toBe("/entrar");
  });

  it("lets a signed-in person without a company reach the onboarding", () => {
    signIn(profile(undefined, ""), null);
    renderAt("/app/comecar");
    expect(where().textContent).toBe("/app/comecar");
  });
});

describe("GuestOnly", () => {
  it("sends a signed-in person from the sign-in screen to /app, and from there to their landing page", () => {
    signIn(profile(staff("sell")), tenant());
    renderAt("/entrar");
    expect(where().textContent).toBe("/app/documentos/novo");
  });

  it("shows the sign-in screen to a visitor", () => {
    renderAt("/entrar");
    expect(screen.getByText("entrar")).toBeTruthy();
  });
});

describe("RequirePerms", () => {
  it.each<[string, UserAccess | undefined, string, string]>([
    ["owner opens the dashboard", undefined, "/app", "/app"],
    ["cashier on the dashboard goes to the editor", staff("sell"), "/app", "/app/documentos/novo"],
    ["cashier on reports goes to the editor", staff("sell"), "/app/relatorios", "/app/documentos/novo"],
    ["company-only person opens company settings", staff("company"), "/app/empresa", "/app/empresa"],
    ["company-only person on the dashboard goes to the account", staff("company"), "/app", "/app/conta"],
  ])("%s", (_name, access, path, expected) => {
    signIn(profile(access), tenant());
    renderAt(path);
    expect(where().textContent).toBe(expected);
  });

  it("sends a cashier on a station to the counter", () => {
    saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "s1", storeName: "Loja", postoName: "Caixa 1", secret: "k" });
    signIn(profile(staff("sell")), tenant());
    renderAt("/app/relatorios");
    expect(where().textContent).toBe("/app/balcao");
  });
});

describe("RequireTenant", () => {
  it("sends a person without a company to the onboarding", () => {
    signIn(profile(undefined, ""), null);
    renderAt("/app");
    expect(where().textContent).toBe("/app/comecar");
  });

  it("loads the company once, shows its error with a retry, and opens the page after the retry", async () => {
    signIn(profile());
    const get = vi
      .spyOn((await import("../../core/api/endpoints/tenant")).tenantApi, "get")
      .mockRejectedValueOnce(new Error("O servidor não respondeu."))
      .mockResolvedValueOnce({ tenant: tenant() });
    renderAt("/app");
    await screen.findByText("Não foi possível carregar a sua empresa");
    expect(screen.getByText("O servidor não respondeu.")).toBeTruthy();
    expect(get).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Tentar de novo" }));
    await screen.findByText("painel");
    expect(get).toHaveBeenCalledTimes(2);
  });

  it("shows a suspended company and signs out from it, while the account page stays reachable", () => {
    signIn(profile(), tenant(false));
    const signOut = vi.fn();
    useAuthStore.setState({ signOut });
    renderAt("/app/balcao");
    expect(screen.getByText("Conta suspensa")).toBeTruthy();
    expect(screen.getByText("A empresa Loja da Ana está suspensa e não pode emitir documentos. Fale connosco para a reactivar.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sair" }));
    expect(signOut).toHaveBeenCalledTimes(1);
    cleanup();
    renderAt("/app/conta");
    expect(where().textContent).toBe("/app/conta");
  });
});
