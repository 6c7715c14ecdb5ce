import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, freshPage, installFetch, memorySecrets, on, failedFetch } from "../../core/api/testing";
import { refused, storeRecord, type StoreRecord } from "../../core/api/testRecords";

const site = (maintenance: boolean, message = "") => answer("/public/site", "get", 200, { maintenance, message });
import type { UserAccess, UserProfile } from "../../core/session";
import { OWNER_ACCESS, type PermissionKey } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores/auth";
import { AppLayout } from "./AppLayout";
import { appNavSections } from "./navSections";
import { SideNav } from "./SideNav";
import { SIDEBAR_CLOSED_KEY, SIDEBAR_COLLAPSED_KEY } from "./sidebarState";
import { useTourStore } from "../tour/tourStore";
import { renderWithKit } from "../../shell/widgets/testKit";

const staff = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, roleLabel: "Caixa", perms });
const user = (access?: UserAccess): UserProfile => ({
  uid: "u1",
  tenantId: "t1",
  name: "Ana Paula",
  email: "ana@example.ao",
  phone: "",
  avatarUrl: "",
  kind: access ? "member" : "owner",
  tourDoneAt: null,
  access,
});

function renderLayout(path: string) {
  return renderWithKit(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route element={<AppLayout />}>
          <Route path="/app/*" element={<p>conteúdo da página</p>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

const sideNav = () => within(screen.getAllByRole("navigation", { name: "Menu principal" })[0]);
const links = () => sideNav().queryAllByRole("link").map((a) => a.getAttribute("href"));

beforeEach(() => {
  freshPage(memorySecrets());
  useAuthStore.setState({ user: user(), loading: false, offline: false });
  useTourStore.setState({ open: false, index: 0 });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("maintenance screen", () => {
  it.each<[string, Parameters<typeof on>[1], string | null]>([
    ["maintenance with the server's message", site(true, "Voltamos às 14h."), "Voltamos às 14h."],
    ["maintenance without a message", site(true), "O Zuvarento está em manutenção. Voltamos em breve."],
    ["an unsuccessful answer", refused("UNAVAILABLE", "x"), null],
    ["a failed request", failedFetch(), null],
  ])("%s", async (_name, reply, text) => {
    const net = installFetch(on("/api/public/site", reply));
    renderLayout("/app/conta");
    await vi.waitFor(() => expect(net.to("/api/public/site")).toHaveLength(1));
    if (text) {
      await screen.findByText("Estamos em manutenção");
      expect(screen.getByText(text)).toBeTruthy();
      expect(screen.queryByText("conteúdo da página")).toBeNull();
      // header and navigation still work
      expect(screen.getByRole("button", { name: /^Ligação: / })).toBeTruthy();
      expect(links()).toContain("/app/conta");
    } else {
      await screen.findByText("conteúdo da página");
      await act(async () => {});
      expect(screen.queryByText("Estamos em manutenção")).toBeNull();
    }
  });
});

describe("skip link", () => {
  it("is the first link of the page and takes the focus to the page's content", async () => {
    installFetch(on("/api/public/site", site(false)));
    renderLayout("/app/conta");
    await screen.findByText("conteúdo da página");
    const skip = screen.getByRole("link", { name: "Saltar para o conteúdo" });
    expect(document.querySelector("a[href]")).toBe(skip);
    fireEvent.click(skip);
    const main = screen.getByRole("main");
    expect(document.activeElement).toBe(main);
    expect(main.textContent).toContain("conteúdo da página");
  });
});

describe("side navigation", () => {
  beforeEach(() => {
    installFetch(on("/api/public/site", site(false)));
  });

  it("lists only what a cashier may open", async () => {
    useAuthStore.setState({ user: user(staff("sell")) });
    renderLayout("/app/balcao");
    await screen.findByText("conteúdo da página");
    expect(links()).toEqual(["/app/sincronizacao", "/app/balcao", "/app/documentos/novo", "/app/documentos", "/app/clientes", "/app/produtos", "/app/conta"]);
    expect(sideNav().queryByRole("button", { name: /Gestão/i })).toBeNull();
  });

  it.each<[string, string[]]>([
    ["/app/documentos", ["/app/documentos"]],
    ["/app/documentos/novo", ["/app/documentos/novo"]],
    ["/app/documentos/FR-1", []],
  ])("a folded Vender on %s keeps only its active item", async (path, vender) => {
    localStorage.setItem(SIDEBAR_CLOSED_KEY, JSON.stringify(["Vender"]));
    renderLayout(path);
    await screen.findByText("conteúdo da página");
    const vendLinks = links().filter((href) => ["/app/balcao", "/app/documentos/novo", "/app/documentos", "/app/clientes"].includes(href!));
    expect(vendLinks).toEqual(vender);
    expect(sideNav().getByRole("button", { name: "Vender" }).getAttribute("aria-expanded")).toBe("false");
  });

  it("folds a section on click and stores it; the open tour unfolds every section until it closes", () => {
    // The side navigation alone: the layout's tour slot closes a tour that has no overlay yet.
    renderWithKit(
      <MemoryRouter initialEntries={["/app/conta"]}>
        <SideNav sections={appNavSections()} />
      </MemoryRouter>,
    );
    fireEvent.click(sideNav().getByRole("button", { name: "Gestão" }));
    expect(JSON.parse(localStorage.getItem(SIDEBAR_CLOSED_KEY)!)).toEqual(["Gestão"]);
    expect(links()).not.toContain("/app/relatorios");
    act(() => useTourStore.setState({ open: true }));
    expect(links()).toContain("/app/relatorios");
    act(() => useTourStore.setState({ open: false }));
    expect(links()).not.toContain("/app/relatorios");
  });

  it("collapses to icons, remembers it, and names the icon-only items", async () => {
    renderLayout("/app/conta");
    await screen.findByText("conteúdo da página");
    const toggle = screen.getByRole("button", { name: "Encolher menu lateral" });
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(toggle);
    expect(localStorage.getItem(SIDEBAR_COLLAPSED_KEY)).toBe("1");
    expect(screen.getByRole("button", { name: "Expandir menu lateral" }).getAttribute("aria-expanded")).toBe("false");
    expect(sideNav().getByRole("link", { name: "Painel" })).toBeTruthy();
    expect(sideNav().queryByRole("button", { name: "Vender" })).toBeNull();
    expect(screen.getByRole("link", { name: "Zuvarento, início" }).getAttribute("href")).toBe("/app");
  });
});

describe("offline strip and network chip", () => {
  beforeEach(() => {
    installFetch(on("/api/public/site", site(false)));
  });

  it("follows the window's online and offline events", async () => {
    renderLayout("/app/conta");
    await screen.findByText("conteúdo da página");
    const strip = "Sem internet: o que ficar por enviar é enviado sozinho quando a ligação voltar";
    expect(screen.queryByText(strip)).toBeNull();
    expect(screen.getByRole("button", { name: "Ligação: Online" })).toBeTruthy();
    vi.stubGlobal("navigator", { ...navigator, onLine: false });
    act(() => {
      window.dispatchEvent(new Event("offline"));
    });
    expect(screen.getByText(strip)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Ligação: Sem internet" })).toBeTruthy();
  });

  it("shows 'A sincronizar…' while a pass runs", async () => {
    renderLayout("/app/conta");
    await screen.findByText("conteúdo da página");
    act(() => {
      window.dispatchEvent(new Event("zuvarento-sync-start"));
    });
    expect(within(screen.getByRole("button", { name: "Ligação: Online" })).getByText("A sincronizar…")).toBeTruthy();
    await act(async () => {
      window.dispatchEvent(new Event("zuvarento-synced"));
    });
    expect(within(screen.getByRole("button", { name: "Ligação: Online" })).getByText("Online")).toBeTruthy();
  });
});

describe("store switcher", () => {
  it.each<[string, StoreRecord[], boolean]>([
    ["two active stores", [storeRecord("a", "Sede", { main: true }), storeRecord("b", "Filial")], true],
    ["one active store and a closed one", [storeRecord("a", "Sede", { main: true }), storeRecord("b", "Filial", { active: false })], false],
  ])("%s", async (_name, stores, visible) => {
    const net = installFetch(on("/api/public/site", site(false)), on("/api/team/stores", answer("/team/stores", "get", 200, { stores })));
    renderLayout("/app/conta");
    await vi.waitFor(() => expect(net.to("/api/team/stores")).toHaveLength(1));
    await act(async () => {});
    expect(screen.queryAllByRole("combobox", { name: "Loja" }).length > 0).toBe(visible);
  });
});
