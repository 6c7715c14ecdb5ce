import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { teamApi } from "../../core/api/endpoints";
import { useQueryCache } from "../../core/queryCache";
import { OWNER_ACCESS } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores";
import { renderWithKit } from "../../shell/widgets/testKit";
import Staff from "./Staff";
import type { AnswerOf } from "../../core/api/contract";

type Member = AnswerOf<"/team", "get">["members"][number];
const member = (id: string, name: string, effectivePerms: string[], extra: Partial<Member> = {}): Member => ({
  id, name, username: name.toLowerCase(), role: "caixa", roleLabel: "Caixa", storeIds: ["s1"], perms: {}, effectivePerms, discountLimit: null, active: true, hasPassword: false, lastLoginAt: null, ...extra,
});

const store = (id: string, name: string, main: boolean) => ({ id, name, address: "Rua 1", active: true, main, idleMinutes: 0, scale: { mode: "off" as const, prefixes: "" } });

const TEAM: AnswerOf<"/team", "get"> = {
  stores: [store("s1", "Loja A", true), store("s2", "Loja B", false)],
  postos: [],
  members: [member("m1", "Rui", ["sell", "team"], { role: "gerente", roleLabel: "Gerente" }), member("m2", "Sara", ["sell", "team"]), { ...member("m3", "Tomé", ["sell", "cash"]), lockedUntil: "2030-01-01T00:00:00Z" } as Member],
  roles: [
    { id: "caixa", label: "Caixa", perms: ["sell", "cash"], discount: 5 },
    { id: "gerente", label: "Gerente", perms: ["sell", "cash", "team"], discount: 20 },
  ],
  perms: [{ id: "sell", label: "Vender" }, { id: "cash", label: "Caixa" }, { id: "team", label: "Equipa" }],
};

function signIn(owner: boolean) {
  const access = owner ? OWNER_ACCESS : { ...OWNER_ACCESS, owner: false, memberId: "m1", perms: ["sell", "team"] as never };
  useAuthStore.setState({ user: { uid: "u1", tenantId: "t1", name: "", email: "", phone: "", avatarUrl: "", kind: owner ? "owner" : "member", tourDoneAt: null, access } as never, loading: false });
}

beforeEach(() => {
  useQueryCache.getState().clear();
  vi.spyOn(teamApi, "get").mockResolvedValue(TEAM);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const row = async (name: string) => (await screen.findByText(name)).closest("tr") as HTMLElement;

describe("Staff", () => {
  it("a manager sees 'Só o dono altera' on himself and on members with team, and the buttons elsewhere", async () => {
    signIn(false);
    renderWithKit(<Staff />);
    expect(within(await row("Rui")).getByText("Só o dono altera")).toBeTruthy();
    expect(within(await row("Sara")).getByText("Só o dono altera")).toBeTruthy();
    expect(within(await row("Tomé")).getByRole("button", { name: /Editar/ })).toBeTruthy();
    expect(within(await row("Tomé")).getByText("PIN bloqueado")).toBeTruthy();
  });

  it("the owner sees the buttons on every row", async () => {
    signIn(true);
    renderWithKit(<Staff />);
    await row("Rui");
    expect(screen.queryByText("Só o dono altera")).toBeNull();
  });

  it("a new member's user name follows the name until edited; an unticked permission is marked changed until ticked back; no store stops the save", async () => {
    signIn(true);
    renderWithKit(<Staff />);
    fireEvent.click((await screen.findAllByRole("button", { name: /Novo funcionário/ }))[0]);
    const dialog = await screen.findByRole("dialog");
    const [name, username] = within(dialog).getAllByRole("textbox");
    fireEvent.change(name, { target: { value: "João Conceição" } });
    expect((username as HTMLInputElement).value).toBe("joao.conceicao");
    fireEvent.change(username, { target: { value: "JO Ao" } });
    expect((username as HTMLInputElement).value).toBe("joao");
    fireEvent.change(name, { target: { value: "Maria" } });
    expect((username as HTMLInputElement).value).toBe("joao");

    fireEvent.click(within(dialog).getByRole("checkbox", { name: "Vender" }));
    expect(await within(dialog).findByText("(alterado)")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Vender/ }));
    await waitFor(() => expect(within(dialog).queryByText("(alterado)")).toBeNull());

    fireEvent.click(within(dialog).getByRole("button", { name: "Guardar" }));
    expect(await within(dialog).findByText("Escolha pelo menos uma loja.")).toBeTruthy();
  });
});
