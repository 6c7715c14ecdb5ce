import { cleanup, fireEvent, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage, memorySecrets } from "../../core/api/testing";
import { saveStationDevice, type UserProfile } from "../../core/session";
import { OWNER_ACCESS } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores/auth";
import { UserMenu } from "./UserMenu";
import { roleLine } from "./userLine";
import { renderWithKit } from "../../shell/widgets/testKit";

const base: UserProfile = { uid: "u1", tenantId: "t1", name: "", email: "", phone: "", avatarUrl: "", kind: "owner", tourDoneAt: null };
const member = { ...base, kind: "member", access: { ...OWNER_ACCESS, owner: false, roleLabel: "Caixa" } };

describe("role line", () => {
  it.each<[string, UserProfile & { role?: string }, string]>([
    ["admin", { ...base, role: "admin", email: "a@x.ao" }, "Administrador"],
    ["editor", { ...base, role: "editor" }, "Editor"],
    ["staff member with a role label", member, "Caixa"],
    ["staff member without one", { ...member, access: { ...member.access, roleLabel: "" } }, "Funcionário"],
    ["owner with an e-mail", { ...base, email: "dono@x.ao", phone: "+244 923 000 000" }, "dono@x.ao"],
    ["owner with only a phone", { ...base, phone: "+244 923 000 000" }, "+244 923 000 000"],
  ])("%s", (_name, user, expected) => {
    expect(roleLine(user)).toBe(expected);
  });
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function renderMenu() {
  return renderWithKit(
    <MemoryRouter initialEntries={["/app/conta"]}>
      <UserMenu />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

describe("Terminar sessão", () => {
  const signOut = vi.fn();
  beforeEach(() => {
    freshPage(memorySecrets());
    signOut.mockClear();
  });
  afterEach(cleanup);

  it.each<[string, UserProfile, boolean, string]>([
    ["owner on an ordinary computer", { ...base, name: "Ana Dono" }, false, "/entrar"],
    ["staff member on an ordinary computer", { ...member, name: "Beto" }, false, "/posto"],
    ["owner on a station", { ...base, name: "Ana Dono" }, true, "/posto"],
  ])("%s: goes to the matching sign-in and signs out", async (_name, user, station, target) => {
    if (station) saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "s1", storeName: "Loja", postoName: "Caixa 1", secret: "k" });
    useAuthStore.setState({ user, loading: false, signOut });
    renderMenu();
    fireEvent.click(screen.getByRole("button", { name: new RegExp("^Conta de " + user.name) }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Terminar sessão" }));
    expect(screen.getByTestId("where").textContent).toBe(target);
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(screen.queryAllByRole("menuitem", { name: "Trocar de funcionário" }).length > 0).toBe(station);
  });

  it("draws nothing without a signed-in user", () => {
    useAuthStore.setState({ user: null, loading: false });
    renderMenu();
    expect(screen.queryByRole("button", { name: /^Conta de/ })).toBeNull();
  });
});
