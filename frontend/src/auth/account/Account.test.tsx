import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, freshPage, installFetch, memorySecrets, on, type FakeFetch, type Route as FetchRoute } from "../../core/api/testing";
import { profileRecord, refused, tenantRecord } from "../../core/api/testRecords";
import { markOffline, resetNetworkForTests } from "../../core/network";
import type { Tenant, UserProfile } from "../../core/session";
import { OWNER_ACCESS } from "../../shell/access/rules";
import { installFakeHost, removeFakeHost } from "../../shell/bridge/testHost";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { companyChecklist } from "./companyChecklist";
import { renderWithKit } from "../../shell/widgets/testKit";

const toasts = vi.hoisted(() => ({ list: [] as Record<string, unknown>[] }));
vi.mock("../../shell/widgets/toaster", () => ({
  toaster: {
    create: (t: Record<string, unknown>) => {
      toasts.list.push(t);
      return "t" + toasts.list.length;
    },
    dismiss: () => undefined,
  },
}));
vi.mock("../../core/offline/pendingSales", () => ({ getPendingSaleCount: () => 0, refreshPendingSaleCount: async () => 0 }));

const { default: Account } = await import("./Account");

const TENANT: Tenant = tenantRecord("t1", {
  nif: "5417000001",
  company: { name: "Kilamba Comércio", address: "", phone: "", email: "", iban: "", bankName: "" },
  fe: { configured: true, updatedAt: null },
  feMode: "agt",
});

const owner = profileRecord("u1", { name: "Ana Paula", email: "ana@example.ao" });
const member: UserProfile = { ...owner, uid: "m1", name: "Rui Costa", email: "", kind: "member", access: { ...OWNER_ACCESS, owner: false, roleLabel: "Caixa", perms: ["sell"] } };

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

let net: FakeFetch;

function renderAccount(user: UserProfile, tenant: Tenant | null = TENANT, ...routes: FetchRoute[]) {
  net = installFetch(...routes, on("/api/tenant", answer("/tenant", "get", 200, { tenant })));
  useAuthStore.setState({ user, loading: false, offline: false });
  return renderWithKit(
    <MemoryRouter initialEntries={["/app/conta"]}>
      <Routes>
        <Route path="/app/conta" element={<Account />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const nameField = () => screen.getByRole("textbox", { name: /Nome/ }) as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

beforeEach(() => {
  freshPage(memorySecrets());
  useTenant.getState().reset();
  toasts.list = [];
  installFakeHost({ "plugin:app|version": () => "0.1.3", "plugin:updater|check": () => null });
});

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.unstubAllGlobals();
  resetNetworkForTests();
});

describe("company checklist", () => {
  it.each<[string, Partial<Tenant>, [string, boolean][], number]>([
    ["all done with the AGT key", { hasLogo: true }, [["NIF registado", true], ["Logótipo", true], ["Chave AGT activa", true]], 3],
    ["no key yet", { fe: { configured: false, updatedAt: null } }, [["NIF registado", true], ["Logótipo", false], ["Chave AGT activa", false]], 1],
    ["internal mode counts as done", { nif: "", feMode: "interno", fe: { configured: false, updatedAt: null } }, [["NIF registado", false], ["Logótipo", false], ["Facturas sem AGT (escolha sua)", true]], 1],
  ])("%s", (_name, over, items, done) => {
    const list = companyChecklist({ ...TENANT, ...over });
    expect(list.items.map((i) => [i.label, i.done])).toEqual(items);
    expect(list.done).toBe(done);
  });
});

describe("the company account", () => {
  it("shows the checklist linking to the company page, and the version the host reports", async () => {
    renderAccount(owner);
    const link = await screen.findByRole("link", { name: /Kilamba Comércio/ });
    expect(link.getAttribute("href")).toBe("/app/empresa");
    expect(link.textContent).toContain("5417000001");
    expect(link.getAttribute("data-complete")).toBe("false");
    expect([...link.querySelectorAll("li")].map((li) => [li.textContent, li.getAttribute("data-done")])).toEqual([
      ["NIF registado", "true"],
      ["Logótipo", "false"],
      ["Chave AGT activa", "true"],
    ]);
    expect(link.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow")).toBe("67");
    await screen.findByText("Versão 0.1.3");
  });

  it("before the company exists the page opens without the company card", async () => {
    renderAccount(owner, null);
    await waitFor(() => expect(useTenant.getState().loaded).toBe(true));
    expect(screen.getByRole("heading", { name: "A minha conta" })).toBeTruthy();
    expect(screen.queryByText("Empresa")).toBeNull();
  });

  it("a user signed in by SMS sees the phone, read-only, and cannot ask for a password e-mail", () => {
    renderAccount({ ...owner, email: "", phone: "+244923000000" });
    expect((screen.getByRole("textbox", { name: "Telefone" }) as HTMLInputElement).readOnly).toBe(true);
    expect(screen.getByText("O número é usado para entrar e não pode ser alterado aqui.")).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "Email" })).toBeNull();
    expect(button("Alterar palavra-passe").disabled).toBe(true);
  });

  it("Guardar stays disabled while the name is the current one with spaces around it", () => {
    renderAccount(owner);
    expect(button("Guardar").disabled).toBe(true);
    fireEvent.change(nameField(), { target: { value: "  Ana Paula  " } });
    expect(button("Guardar").disabled).toBe(true);
    fireEvent.change(nameField(), { target: { value: "Ana P." } });
    expect(button("Guardar").disabled).toBe(false);
  });

  it("a name of one letter is refused before anything is sent", async () => {
    renderAccount(owner);
    fireEvent.change(nameField(), { target: { value: " A " } });
    fireEvent.click(button("Guardar"));
    expect(toasts.list).toEqual([{ type: "error", title: "Indique o seu nome (pelo menos 2 letras)." }]);
    expect(net.sent.filter((r) => r.method === "PATCH")).toEqual([]);
  });

  it("saves the trimmed name and puts the answer in the user store", async () => {
    renderAccount(owner, TENANT, (req) => (req.method === "PATCH" && req.path === "/api/auth/me" ? answer("/auth/me", "patch", 200, { ...owner, name: "Ana Silva" }) : undefined));
    fireEvent.change(nameField(), { target: { value: "  Ana Silva " } });
    fireEvent.click(button("Guardar"));
    await waitFor(() => expect(toasts.list).toContainEqual({ type: "success", title: "Nome actualizado" }));
    expect(net.sent.find((r) => r.method === "PATCH")?.json).toEqual({ name: "Ana Silva" });
    expect(useAuthStore.getState().user?.name).toBe("Ana Silva");
    expect(nameField().value).toBe("Ana Silva");
  });

  it("a refused save says why and keeps what was typed", async () => {
    renderAccount(owner, TENANT, (req) =>
      req.method === "PATCH" ? refused("INVALID_NAME", "O nome tem caracteres que não são permitidos.") : undefined,
    );
    fireEvent.change(nameField(), { target: { value: "Ana\u0007" } });
    fireEvent.click(button("Guardar"));
    await waitFor(() => expect(toasts.list).toHaveLength(1));
    expect(toasts.list[0]).toEqual({ type: "error", title: "Não foi possível guardar", description: "O nome tem caracteres que não são permitidos." });
    expect(nameField().value).toBe("Ana\u0007");
    expect(useAuthStore.getState().user?.name).toBe("Ana Paula");
  });

  it("sends the password e-mail to the profile's address", async () => {
    renderAccount(owner, TENANT, on("/api/auth/proxy/reset", answer("/auth/proxy/reset", "post", 200, { success: true })));
    fireEvent.click(button("Alterar palavra-passe"));
    await waitFor(() => expect(toasts.list).toEqual([{ type: "success", title: "Email enviado", description: "Verifique a caixa de ana@example.ao." }]));
    expect(net.to("/api/auth/proxy/reset")[0].json).toEqual({ email: "ana@example.ao" });
  });

  it("offline, saving the name and the password e-mail are disabled with their reason", () => {
    renderAccount(owner);
    act(() => markOffline());
    fireEvent.change(nameField(), { target: { value: "Ana Silva" } });
    for (const name of ["Guardar", "Alterar palavra-passe"]) {
      expect(button(name).disabled).toBe(true);
      expect(button(name).title).toBe("Precisa de internet");
    }
    expect(button("Procurar actualizações").disabled).toBe(false);
  });

  it("signing out lands on the e-mail sign-in", async () => {
    renderAccount(owner);
    fireEvent.click(button("Terminar sessão"));
    expect(screen.getByTestId("where").textContent).toBe("/entrar");
    expect(useAuthStore.getState().user).toBeNull();
  });

  it("the manual update check runs through the host and says when there is none", async () => {
    const host = installFakeHost({ "plugin:app|version": () => "0.1.3", "plugin:updater|check": () => null });
    renderAccount(owner);
    fireEvent.click(button("Procurar actualizações"));
    await waitFor(() => expect(toasts.list).toEqual([{ type: "success", title: "Não há actualizações." }]));
    expect(host.commands()).toContain("plugin:updater|check");
  });

  it("outside the host the version waits as …", async () => {
    removeFakeHost();
    renderAccount(owner);
    await act(async () => undefined);
    expect(screen.getByText("Versão …")).toBeTruthy();
  });
});

describe("a staff member", () => {
  it("sees a read-only card with the role and the company's name", async () => {
    renderAccount(member);
    await screen.findByText("Caixa · Kilamba Comércio");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.getByText("Para mudar o PIN, o nome ou o que pode fazer, fale com o responsável da empresa.")).toBeTruthy();
  });

  it("signing out lands on the station screen, not the e-mail sign-in", () => {
    renderAccount(member);
    fireEvent.click(button("Terminar sessão"));
    expect(screen.getByTestId("where").textContent).toBe("/posto");
    expect(useAuthStore.getState().user).toBeNull();
  });
});
