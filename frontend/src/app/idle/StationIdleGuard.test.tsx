import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage, installFetch, memorySecrets } from "../../core/api/testing";
import { markOffline, markOnline, resetNetworkForTests } from "../../core/network";
import { POSTO_IDLE_KEY, saveStationDevice, type UserProfile } from "../../core/session";
import { OWNER_ACCESS } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores/auth";
import { idleLimitMinutes } from "./idleLimit";
import { IDLE_COVER_TEXT, StationIdleGuard } from "./StationIdleGuard";
import { renderWithKit } from "../../shell/widgets/testKit";

describe("idle limit", () => {
  it.each<[string | null, number]>([
    [null, 15],
    ["", 15],
    ["0", 15],
    ["-3", 15],
    ["0.5", 15],
    ["quinze", 15],
    ["Infinity", 15],
    ["1", 1],
    ["7", 7],
    ["480", 480],
    ["1000", 480],
  ])("stored %j gives %d minutes", (stored, minutes) => {
    expect(idleLimitMinutes(stored)).toBe(minutes);
  });
});

const member: UserProfile = {
  uid: "m1",
  tenantId: "t1",
  name: "Rui",
  email: "",
  phone: "",
  avatarUrl: "",
  kind: "member",
  tourDoneAt: null,
  access: { ...OWNER_ACCESS, owner: false, perms: ["sell"] },
};
const owner: UserProfile = { ...member, uid: "o1", kind: "account", access: undefined };

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function renderGuard() {
  return renderWithKit(
    <MemoryRouter initialEntries={["/app/balcao"]}>
      <StationIdleGuard />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const where = () => screen.getByTestId("where").textContent;
const signedIn = () => useAuthStore.getState().user !== null;
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const MINUTE = 60_000;

beforeEach(() => {
  vi.useFakeTimers();
  freshPage(memorySecrets());
  installFetch();
  saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "s1", secret: "segredo", storeName: "Loja", postoName: "Caixa 1" });
  localStorage.setItem(POSTO_IDLE_KEY, "2");
  useAuthStore.setState({ user: member, loading: false, offline: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  resetNetworkForTests();
});

describe("online", () => {
  it("a staff member idle for the limit goes to the station screen and is signed out within 15 s", () => {
    renderGuard();
    wait(2 * MINUTE - 1);
    expect(signedIn()).toBe(true);
    wait(15_000);
    expect(signedIn()).toBe(false);
    expect(where()).toBe("/posto");
  });

  it.each(["pointerDown", "keyDown", "wheel", "touchStart"] as const)("a %s anywhere renews the time", (event) => {
    renderGuard();
    wait(MINUTE + 50_000);
    fireEvent[event](document.body);
    wait(MINUTE);
    expect(signedIn()).toBe(true);
    wait(MINUTE + 15_000);
    expect(signedIn()).toBe(false);
  });

  it("the limit is read when the guard starts; a later change waits for the next sign-in", () => {
    renderGuard();
    localStorage.setItem(POSTO_IDLE_KEY, "60");
    wait(2 * MINUTE + 15_000);
    expect(signedIn()).toBe(false);
  });
});

describe("offline", () => {
  it("covers the screen instead of signing out; the first touch removes the cover", () => {
    renderGuard();
    act(() => markOffline());
    wait(2 * MINUTE + 15_000);
    expect(signedIn()).toBe(true);
    expect(screen.getByRole("button", { name: IDLE_COVER_TEXT })).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("button", { name: IDLE_COVER_TEXT })).toBeNull();
    expect(signedIn()).toBe(true);
    expect(where()).toBe("/app/balcao");
  });

  it("a click on the cover renews the time as well", () => {
    renderGuard();
    act(() => markOffline());
    wait(2 * MINUTE + 15_000);
    fireEvent.click(screen.getByRole("button", { name: IDLE_COVER_TEXT }));
    expect(screen.queryByRole("button", { name: IDLE_COVER_TEXT })).toBeNull();
    wait(MINUTE);
    expect(screen.queryByRole("button", { name: IDLE_COVER_TEXT })).toBeNull();
  });

  it("when the network returns behind the cover, the idle member is signed out at once", () => {
    renderGuard();
    act(() => markOffline());
    wait(2 * MINUTE + 15_000);
    act(() => markOnline());
    expect(screen.queryByRole("button", { name: IDLE_COVER_TEXT })).toBeNull();
    expect(signedIn()).toBe(false);
    expect(where()).toBe("/posto");
  });
});

describe("who it leaves alone", () => {
  it.each<[string, () => void]>([
    ["the owner signed in on a station", () => useAuthStore.setState({ user: owner })],
    ["a staff member on a computer that is no station", () => localStorage.removeItem("zuvarento.posto")],
  ])("%s", (_name, arrange) => {
    arrange();
    const before = useAuthStore.getState().user;
    renderGuard();
    wait(8 * 60 * MINUTE);
    act(() => markOffline());
    wait(MINUTE);
    expect(useAuthStore.getState().user).toBe(before);
    expect(where()).toBe("/app/balcao");
    expect(screen.queryByRole("button", { name: IDLE_COVER_TEXT })).toBeNull();
  });
});
