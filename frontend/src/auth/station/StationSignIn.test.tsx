import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, failedFetch, freshPage, installFetch, memorySecrets, on, type FakeFetch } from "../../core/api/testing";
import { profileRecord, refused, tokensRecord } from "../../core/api/testRecords";
import { POSTO_IDLE_KEY, readStationDevice, saveStationDevice, type StationDevice } from "../../core/session";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { renderAt } from "../testRoutes";
import StationSignIn from "./StationSignIn";

const device: StationDevice = { tenantId: "t1", postoId: "p1", storeId: "s1", secret: "sec-1", storeName: "Loja Kinaxixi", postoName: "Caixa 1" };
const roster = (extra: Partial<Schemas["StationRoster"]> = {}) =>
  answer("/auth/posto/staff", "post", 200, {
  company: { name: "Kianda Comércio" },
  store: { name: "Loja Kinaxixi", idleMinutes: 5 },
  posto: { name: "Caixa 1" },
  staff: [
    { id: "m1", name: "Ana Bela", roleLabel: "Caixa" },
    { id: "m2", name: "João Manuel", roleLabel: "Gerente" },
  ],
    ...extra,
  });
const memberProfile = (perms: Schemas["Permission"][]) =>
  profileRecord("m1-uid", {
    name: "Ana Bela",
    email: "",
    kind: "member",
    access: { owner: false, role: "caixa", roleLabel: "Caixa", perms, storeIds: ["s1"], discountLimit: 0, memberId: "m1", name: "Ana Bela" },
  });
const member = (perms: Schemas["Permission"][]) => answer("/auth/sync", "post", 200, memberProfile(perms));

let net: FakeFetch;

beforeEach(() => {
  freshPage(memorySecrets());
  useAuthStore.setState({ user: null, loading: false, offline: false });
  useTenant.setState({ tenant: null, loaded: false, error: null });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const show = () => renderAt("/posto", "/posto", <StationSignIn />);
const key = (k: string) => act(async () => fireEvent.keyDown(window, { key: k }));
const pinShown = () => (screen.getByLabelText("PIN") as HTMLInputElement).value;

async function pickAna() {
  fireEvent.click(await screen.findByText("Ana Bela"));
}

describe("PIN pad", () => {
  beforeEach(() => saveStationDevice(device));

  it("the roster opens with the first member focused", async () => {
    net = installFetch(on("/api/auth/posto/staff", roster()));
    show();
    await screen.findByText("Ana Bela");
    expect(document.activeElement?.textContent).toContain("Ana Bela");
  });

  it("takes at most six digits from the keyboard and ignores Enter below four", async () => {
    net = installFetch(on("/api/auth/posto/staff", roster()));
    show();
    await pickAna();
    await key("1");
    await key("2");
    await key("3");
    await key("Enter");
    expect(net.to("/api/auth/posto/pin")).toHaveLength(0);
    for (const d of ["4", "5", "6", "7"]) await key(d);
    expect(pinShown()).toBe("••••••");
    await key("Backspace");
    expect(pinShown()).toBe("•••••");
    await act(async () => fireEvent.keyDown(window, { key: "9", ctrlKey: true }));
    expect(pinShown()).toBe("•••••");
  });

  it("a refused PIN empties the pad, shows the service's words and keeps the member", async () => {
    net = installFetch(
      on("/api/auth/posto/staff", roster()),
      on("/api/auth/posto/pin", refused("BAD_PIN", "PIN errado. Restam 2 tentativas.")),
    );
    show();
    await pickAna();
    for (const d of ["1", "2", "3", "4"]) fireEvent.click(screen.getByRole("button", { name: d }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Entrar" })));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("PIN errado. Restam 2 tentativas.");
    expect(pinShown()).toBe("");
    expect(screen.getByLabelText("PIN").getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByLabelText("PIN").getAttribute("aria-describedby")).toBe(alert.id);
    expect(screen.getByText("Caixa · escreva o seu PIN")).toBeTruthy();
    expect(net.to("/api/auth/posto/pin")[0].json).toEqual({ tenantId: "t1", postoId: "p1", secret: "sec-1", memberId: "m1", pin: "1234" });
    expect(net.to("/api/auth/posto/pin")[0].headers.authorization).toBeUndefined();
  });

  it.each<[string, Schemas["Permission"][], string]>([
    ["a cashier with sell", ["sell", "cash"], "/app/balcao"],
    ["a member with reports", ["reports"], "/app"],
    ["a member with only ruxi", ["ruxi"], "/app/ruxi"],
  ])("a right PIN lands %s on %s", async (_n, perms, where) => {
    net = installFetch(
      on("/api/auth/posto/staff", roster()),
      on("/api/auth/posto/pin", answer("/auth/posto/pin", "post", 200, tokensRecord("m-id", "m-ref"))),
      on("/api/auth/sync", member(perms)),
    );
    show();
    await pickAna();
    for (const d of ["1", "2", "3", "4"]) await key(d);
    await key("Enter");
    expect((await screen.findByTestId("landed")).textContent).toBe(where);
  });
});

describe("roster", () => {
  it("stores the idle minutes and a renamed store or station in the record and the heading", async () => {
    saveStationDevice(device);
    net = installFetch(on("/api/auth/posto/staff", roster({ store: { name: "Loja Mutamba", idleMinutes: 7 }, posto: { name: "Caixa 2" } })));
    show();
    expect(await screen.findByText("Loja Mutamba · Caixa 2")).toBeTruthy();
    expect(screen.getByText("Kianda Comércio")).toBeTruthy();
    expect(readStationDevice()).toMatchObject({ storeName: "Loja Mutamba", postoName: "Caixa 2", secret: "sec-1" });
    expect(localStorage.getItem(POSTO_IDLE_KEY)).toBe("7");
    expect(net.to("/api/auth/posto/staff")).toHaveLength(1);
  });

  it.each([
    ["no network", failedFetch(), "Sem ligação. Verifique a internet e tente de novo.", true],
    ["a service without stations", refused("NOT_FOUND", "Não encontrado."), "O servidor ainda não aceita postos de venda. Entre com o email e a palavra-passe da empresa, ou tente mais tarde.", true],
    ["a station no longer registered", refused("POSTO_NOT_REGISTERED", "Este posto foi desactivado."), "Este posto foi desactivado.", false],
  ])("%s shows its message", async (_n, reply, message, stillStation) => {
    saveStationDevice(device);
    net = installFetch(on("/api/auth/posto/staff", reply, roster()));
    show();
    expect(await screen.findByText(message)).toBeTruthy();
    expect(readStationDevice() !== null).toBe(stillStation);
    if (stillStation) {
      fireEvent.click(screen.getByRole("button", { name: /Tentar de novo/ }));
      expect(await screen.findByText("Ana Bela")).toBeTruthy();
    } else {
      expect(screen.getByText("Este aparelho não é um posto")).toBeTruthy();
    }
  });

  it("an empty staff list says how to add members", async () => {
    saveStationDevice(device);
    net = installFetch(on("/api/auth/posto/staff", roster({ staff: [] })));
    show();
    expect(await screen.findByText("Ainda não há funcionários com PIN nesta loja. O responsável cria-os em Funcionários.")).toBeTruthy();
  });
});

describe("who is signed in", () => {
  it("a record without its secret is no station: the password form shows at once", async () => {
    localStorage.setItem("zuvarento.posto", JSON.stringify({ tenantId: "t1", postoId: "p1", storeId: "s1" }));
    net = installFetch();
    show();
    expect(screen.getByText("Este aparelho não é um posto")).toBeTruthy();
    // every field of the form is required, and its label says so
    for (const label of [/NIF da empresa/, /Utilizador/, /Palavra-passe/]) {
      const field = screen.getByLabelText(label);
      expect(field.hasAttribute("required")).toBe(true);
      expect(document.querySelector(`label[for="${field.id}"]`)?.textContent?.endsWith("*")).toBe(true);
    }
    expect(net.sent).toHaveLength(0);
  });

  it("a staff member already signed in is taken to his landing page", () => {
    useAuthStore.setState({ user: memberProfile(["reports"]) });
    net = installFetch();
    show();
    expect(screen.getByTestId("landed").textContent).toBe("/app");
  });

  it("a company account is asked to sign out first, then sees the station", async () => {
    saveStationDevice(device);
    useAuthStore.setState({ user: { ...memberProfile([]), kind: "account", name: "", email: "dono@kianda.ao" } });
    net = installFetch(on("/api/auth/posto/staff", roster()));
    show();
    expect(screen.getByText("Sessão aberta como dono@kianda.ao")).toBeTruthy();
    expect(screen.getByText("Para os funcionários entrarem neste posto, termine primeiro a sua sessão.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Terminar sessão e abrir o posto" })));
    expect(await screen.findByText("Ana Bela")).toBeTruthy();
  });

  it("the password form sends the trimmed tax id and the lower-cased user name", async () => {
    net = installFetch(on("/api/auth/staff/signin", refused("INVALID_CREDENTIALS", "Dados de acesso errados.")));
    show();
    fireEvent.change(screen.getByLabelText(/NIF da empresa/), { target: { value: " 5000000000 " } });
    fireEvent.change(screen.getByLabelText(/Utilizador/), { target: { value: "Ana.Bela " } });
    fireEvent.change(screen.getByLabelText(/Palavra-passe/), { target: { value: " pass " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Entrar" })));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Dados de acesso errados."));
    for (const label of [/NIF da empresa/, /Utilizador/]) expect(screen.getByLabelText(label).getAttribute("aria-describedby")).toBe(screen.getByRole("alert").id);
    expect(net.to("/api/auth/staff/signin")[0].json).toEqual({ nif: "5000000000", username: "ana.bela", password: " pass " });
  });
});
