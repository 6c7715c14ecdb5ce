import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { markOffline, resetNetworkForTests } from "../../core/network";
import { answer, failedFetch, freshPage, installFetch, memorySecrets, type FakeFetch } from "../../core/api/testing";
import { saveStationDevice, type PermissionKey, type UserAccess, type UserProfile } from "../../core/session";
import { OWNER_ACCESS } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores/auth";
import { GuidedTour } from "./GuidedTour";
import { isTourDoneOnDevice, useTourStore } from "./tourStore";
import { tourDoneKey } from "./tourSteps";
import { TOUR_START_DELAY_MS, useTourAutoStart } from "./useTourAutoStart";
import { renderWithKit } from "../../shell/widgets/testKit";

const staff = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, roleLabel: "Caixa", perms });
const profile = (over: Partial<UserProfile> = {}): UserProfile => ({
  uid: "u1",
  tenantId: "t1",
  name: "Ana",
  email: "ana@example.ao",
  phone: "",
  avatarUrl: "",
  kind: "account",
  tourDoneAt: null,
  ...over,
});

function AutoStart({ enabled = true }: { enabled?: boolean }) {
  useTourAutoStart(enabled);
  return <GuidedTour />;
}

function renderTour(path = "/app", ui = <GuidedTour />) {
  return renderWithKit(
    <MemoryRouter initialEntries={[path]}>{ui}</MemoryRouter>,
  );
}

/** Gives an element a layout box, as a browser would. */
function laidOut(el: HTMLElement, box: { left: number; top: number; width: number; height: number }) {
  const rect = { ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height, toJSON: () => box };
  el.getBoundingClientRect = () => rect as DOMRect;
  el.getClientRects = () => [rect] as unknown as DOMRectList;
}

const counter = () => screen.getByRole("dialog").querySelector("[aria-live]")?.textContent;
const title = () => screen.getByRole("heading", { level: 2 }).textContent;
const key = (k: string, shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k, shiftKey });

let fetches: FakeFetch;

beforeEach(() => {
  freshPage(memorySecrets({ "zuvarento.idToken": "tok" } as never));
  fetches = installFetch((req) => (req.path === "/api/auth/tour" ? answer("/auth/tour", "post", 200, { success: true, tourDoneAt: "2026-12-15T10:00:00.000Z" }) : undefined));
  useAuthStore.setState({ user: profile({ kind: "member", access: staff("sell") }), loading: false });
  useTourStore.setState({ open: false, index: 0 });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  resetNetworkForTests();
  document.body.innerHTML = "";
});

describe("walking the tour", () => {
  it("a person with only sell walks its nine steps in order, and the last one closes and marks it done", async () => {
    renderTour();
    act(() => useTourStore.getState().start());
    const seen: string[] = [];
    for (let i = 1; i <= 9; i++) {
      expect(counter()).toBe(`${i} de 9`);
      seen.push(title() ?? "");
      expect(document.activeElement?.textContent).toBe(i === 9 ? "Concluir" : "Seguinte");
      key("ArrowRight");
    }
    expect(seen).toEqual(["Bem-vindo ao Zuvarento", "Balcão", "Emitir documento", "Documentos", "Clientes", "Produtos e serviços", "Ligação", "Notificações", "Visita guiada"]);
    expect(useTourStore.getState()).toMatchObject({ open: false, index: 0 });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem(tourDoneKey("u1"))).toBe("1");
    expect(useAuthStore.getState().user?.tourDoneAt).toMatch(/^\d{4}-\d\d-\d\dT/);
    // App Check is waited for before the call goes out.
    await vi.waitFor(() => expect(fetches.to("/api/auth/tour")).toHaveLength(1), { timeout: 5000 });
    expect(fetches.to("/api/auth/tour")[0]).toMatchObject({ method: "POST", json: { done: true } });
  });

  it("Arrow Left stops at the first step, Anterior shows only after it, Escape closes", () => {
    renderTour();
    act(() => useTourStore.getState().start());
    key("ArrowLeft");
    expect(counter()).toBe("1 de 9");
    expect(screen.queryByRole("button", { name: "Anterior" })).toBeNull();
    key("ArrowRight");
    fireEvent.click(screen.getByRole("button", { name: "Anterior" }));
    expect(counter()).toBe("1 de 9");
    key("Escape");
    expect(useTourStore.getState().open).toBe(false);
  });

  it("Tab and Shift+Tab cycle among the card's buttons and focus that strays comes back", () => {
    const outside = document.createElement("button");
    document.body.append(outside);
    renderTour();
    act(() => useTourStore.getState().start());
    key("ArrowRight");
    const names = () => (document.activeElement as HTMLElement).textContent;
    expect(names()).toBe("Seguinte");
    key("Tab");
    expect(names()).toBe("Saltar");
    key("Tab");
    expect(names()).toBe("Anterior");
    key("Tab", true);
    expect(names()).toBe("Saltar");
    key("Tab", true);
    expect(names()).toBe("Seguinte");
    act(() => outside.focus());
    expect(names()).toBe("Seguinte");
  });

  it("an index past the end shows the last step", () => {
    renderTour();
    act(() => useTourStore.setState({ open: true, index: 40 }));
    expect(counter()).toBe("9 de 9");
    expect(screen.getByRole("button", { name: "Concluir" })).toBeTruthy();
  });

  it("keys pressed while the tour is open do not reach the page", () => {
    const page = vi.fn();
    window.addEventListener("keydown", page);
    renderTour();
    act(() => useTourStore.getState().start());
    key("ArrowRight");
    key("Escape");
    window.removeEventListener("keydown", page);
    expect(page).not.toHaveBeenCalled();
  });
});

describe("targets", () => {
  it("a navigation step without its item dims the page and says where the menu is", () => {
    renderTour();
    act(() => useTourStore.setState({ open: true, index: 1 }));
    expect(screen.getByRole("dialog").textContent).toContain("Abra a caixa antes de começar. Encontra-o no menu ☰, em cima à esquerda.");
    expect(screen.queryByTestId("tour-spotlight")).toBeNull();
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-labelledby")).toBe(screen.getByRole("heading", { level: 2 }).id);
    expect(document.getElementById(dialog.getAttribute("aria-describedby")!)?.textContent).toContain("Para vender depressa");
  });

  it("a laid-out target gets the spotlight 6 px around it; a hidden twin is passed over", () => {
    const hidden = document.createElement("a");
    hidden.setAttribute("data-tour", "/app/balcao");
    const item = document.createElement("a");
    item.setAttribute("data-tour", "/app/balcao");
    laidOut(item, { left: 12, top: 200, width: 260, height: 44 });
    document.body.append(hidden, item);
    renderTour();
    act(() => useTourStore.setState({ open: true, index: 1 }));
    const spot = screen.getByTestId("tour-spotlight");
    expect([spot.style.left, spot.style.top, spot.style.width, spot.style.height]).toEqual(["6px", "194px", "272px", "56px"]);
    expect(screen.getByRole("dialog").textContent).not.toContain("Encontra-o no menu");
    // Beside the item: left = 6 + 272 + 14.
    expect(screen.getByRole("dialog").style.left).toBe("292px");
  });

  it("a target that moves is followed", () => {
    vi.useFakeTimers();
    const item = document.createElement("a");
    item.setAttribute("data-tour", "page-header");
    laidOut(item, { left: 300, top: 80, width: 600, height: 60 });
    document.body.append(item);
    renderTour();
    act(() => useTourStore.getState().start());
    expect(screen.getByTestId("tour-spotlight").style.top).toBe("74px");
    laidOut(item, { left: 300, top: 20, width: 600, height: 60 });
    act(() => void vi.advanceTimersByTime(600));
    expect(screen.getByTestId("tour-spotlight").style.top).toBe("14px");
  });
});

describe("closing", () => {
  it("a failed service call does not hold the closing up, and the device mark keeps it from starting again", async () => {
    fetches = installFetch(() => failedFetch());
    renderTour();
    act(() => useTourStore.getState().start());
    fireEvent.click(screen.getByRole("button", { name: "Saltar" }));
    expect(useTourStore.getState().open).toBe(false);
    expect(isTourDoneOnDevice("u1")).toBe(true);
  });

  it("a profile already marked done keeps its time", () => {
    useAuthStore.setState({ user: profile({ tourDoneAt: "2026-01-01T00:00:00.000Z" }) });
    renderTour();
    act(() => useTourStore.getState().start());
    key("Escape");
    expect(useAuthStore.getState().user?.tourDoneAt).toBe("2026-01-01T00:00:00.000Z");
  });
});

describe("automatic start", () => {
  const started = () => useTourStore.getState().open;

  it("starts 800 ms after a new user arrives, and skipping on the first step keeps it from starting again", () => {
    vi.useFakeTimers();
    const first = renderTour("/app", <AutoStart />);
    act(() => void vi.advanceTimersByTime(TOUR_START_DELAY_MS - 1));
    expect(started()).toBe(false);
    act(() => void vi.advanceTimersByTime(1));
    expect(started()).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Saltar" }));
    first.unmount();
    // A reload: the profile comes back from the service without the mark, the device still has it.
    useAuthStore.setState({ user: profile() });
    renderTour("/app", <AutoStart />);
    act(() => void vi.advanceTimersByTime(5000));
    expect(started()).toBe(false);
  });

  it.each<[string, () => void, string, boolean]>([
    ["a registered station", () => saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "s1", secret: "x", storeName: "", postoName: "" }), "/app", true],
    ["a profile marked done at the service", () => useAuthStore.setState({ user: profile({ tourDoneAt: "2026-01-01T00:00:00Z" }) }), "/app", true],
    ["the device mark", () => localStorage.setItem(tourDoneKey("u1"), "1"), "/app", true],
    ["offline", () => markOffline(), "/app", true],
    ["the onboarding path", () => undefined, "/app/comecar", true],
    ["maintenance (not enabled)", () => undefined, "/app", false],
    ["nobody signed in", () => useAuthStore.setState({ user: null }), "/app", true],
  ])("does not start with %s", (_name, arrange, path, enabled) => {
    vi.useFakeTimers();
    arrange();
    renderTour(path, <AutoStart enabled={enabled} />);
    act(() => void vi.advanceTimersByTime(5000));
    expect(started()).toBe(false);
  });

  it("a condition that changes before the delay cancels the pending start", () => {
    vi.useFakeTimers();
    renderTour("/app", <AutoStart />);
    act(() => void vi.advanceTimersByTime(500));
    act(() => markOffline());
    act(() => void vi.advanceTimersByTime(5000));
    expect(started()).toBe(false);
  });
});
