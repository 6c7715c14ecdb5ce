// The stores page: the store editor's idle minutes and names as sent, the registration of this
// computer (its secret only in the secret store) and what forgetting or disconnecting it leaves.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { teamApi } from "../../core/api/endpoints";
import { NETWORK_ERROR_TEXT, networkError } from "../../core/api/errors";
import { freshPage, memorySecrets } from "../../core/api/testing";
import { useQueryCache } from "../../core/queryCache";
import { readStationDevice, type StationRegistration } from "../../core/session";
import { STATION_SECRET_KEY } from "../../core/session/secrets";
import Stores from "./Stores";
import { showScreen } from "../../shell/screenTesting";
import type { AnswerOf } from "../../core/api/contract";

const STORES = [
  { id: "s1", name: "Loja A", address: "Rua 1", active: true, main: true, idleMinutes: 0, scale: { mode: "off" as const, prefixes: "" } },
  { id: "s2", name: "Loja Fechada", address: "Rua 2", active: false, main: false, idleMinutes: 0, scale: { mode: "off" as const, prefixes: "" } },
];
const OLD_STATION = { id: "p9", storeId: "s2", name: "Caixa velha", active: true, registered: false };
const TEAM: AnswerOf<"/team", "get"> = {
  stores: STORES,
  postos: [OLD_STATION],
  members: [],
  roles: [],
  perms: [],
};

const REGISTRATION: StationRegistration = { tenantId: "t1", secret: "zps_segredo_do_posto", posto: { id: "p1", storeId: "s1", name: "Caixa 1" } };

function show(team: AnswerOf<"/team", "get"> = TEAM) {
  vi.spyOn(teamApi, "get").mockResolvedValue(team);
  showScreen(Stores, "/");
}

const openDialog = async (button: RegExp) => {
  fireEvent.click(await screen.findByRole("button", { name: button }));
  return screen.findByRole("dialog");
};

// The protected storage behind the page's secrets.
let secrets = memorySecrets();
const stored = () => secrets.data.get(STATION_SECRET_KEY) ?? null;

beforeEach(() => {
  secrets = memorySecrets();
  freshPage(secrets);
  useQueryCache.getState().clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("store editor", { timeout: 30000 }, () => {
  const IDLE = "Fechar a sessão do posto ao fim de (minutos sem uso)";

  it.each([
    ["emptied gives the default", "", 15],
    ["0 is kept", "0", 0],
    ["the most", "480", 480],
    ["481 refused at its last keystroke", "481", 48],
  ])("idle minutes: %s", async (_n, typed, sent) => {
    const create = vi.spyOn(teamApi, "createStore").mockResolvedValue({ store: { id: "s9" }, success: true });
    show();
    const dialog = await openDialog(/Nova loja/);
    fireEvent.change(within(dialog).getByPlaceholderText("Ex.: Loja do Kinaxixi"), { target: { value: " Loja 2 " } });
    const idle = within(dialog).getByLabelText(IDLE) as HTMLInputElement;
    fireEvent.focus(idle);
    // Another value first, then emptied and typed one keystroke at a time, as the field refuses
    // the one that goes over the limit.
    fireEvent.change(idle, { target: { value: "9" } });
    fireEvent.change(idle, { target: { value: "" } });
    for (let n = 1; n <= typed.length; n++) fireEvent.change(idle, { target: { value: typed.slice(0, n) } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Guardar" }));
    await waitFor(() => expect(create).toHaveBeenCalledTimes(1));
    expect(create.mock.calls[0][0]).toMatchObject({ name: " Loja 2 ", idleMinutes: sent });
  });

  it("a one-letter name is refused and nothing is sent", async () => {
    const create = vi.spyOn(teamApi, "createStore").mockResolvedValue({ store: { id: "s9" }, success: true });
    show();
    const dialog = await openDialog(/Nova loja/);
    fireEvent.change(within(dialog).getByPlaceholderText("Ex.: Loja do Kinaxixi"), { target: { value: " a  " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Guardar" }));
    expect(await within(dialog).findByText("Indique o nome da loja.")).toBeTruthy();
    expect(create).not.toHaveBeenCalled();
  });
});

describe("this computer as a station", { timeout: 30000 }, () => {
  const register = async (name: string) => {
    const dialog = await openDialog(/Registar este aparelho/);
    fireEvent.change(within(dialog).getByPlaceholderText("Ex.: Caixa 1"), { target: { value: name } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Registar este aparelho" }));
    return dialog;
  };

  it("pressed again after a lost answer, the same registration goes under its first key; a changed name under a new one", async () => {
    const create = vi.spyOn(teamApi, "createPosto").mockRejectedValueOnce(networkError()).mockRejectedValueOnce(networkError()).mockResolvedValue(REGISTRATION);
    show();
    const dialog = await register("Caixa 1");
    expect(await within(dialog).findByText(NETWORK_ERROR_TEXT)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Registar este aparelho" }));
    await waitFor(() => expect(create).toHaveBeenCalledTimes(2));
    expect(create.mock.calls[1][1]).toBe(create.mock.calls[0][1]);
    await waitFor(() => expect(within(dialog).getByRole("button", { name: "Registar este aparelho" }).hasAttribute("disabled")).toBe(false));
    fireEvent.change(within(dialog).getByPlaceholderText("Ex.: Caixa 1"), { target: { value: "Caixa 2" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Registar este aparelho" }));
    await waitFor(() => expect(create).toHaveBeenCalledTimes(3));
    expect(create.mock.calls[2][1]).not.toBe(create.mock.calls[0][1]);
    expect(await screen.findByText(/Este aparelho é o posto/)).toBeTruthy();
  });

  it("the registration offers only the active stores, sends the trimmed name and keeps the secret only in the secret store", async () => {
    const create = vi.spyOn(teamApi, "createPosto").mockResolvedValue(REGISTRATION);
    show();
    const dialog = await register("  Caixa 1 ");
    await waitFor(() => expect(create).toHaveBeenCalledWith({ storeId: "s1", name: "Caixa 1" }, expect.any(String)));
    expect(await screen.findByText(/Este aparelho é o posto/)).toBeTruthy();
    expect(stored()).toBe(REGISTRATION.secret);
    expect(readStationDevice()).toMatchObject({ postoId: "p1", storeId: "s1", secret: REGISTRATION.secret });
    expect(JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage })).not.toContain(REGISTRATION.secret);
    expect([...dialog.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Loja A"]);
  });

  it.each([
    ["a name of spaces", TEAM, "   ", "Indique o nome do posto."],
    ["no active store", { ...TEAM, stores: [STORES[1]] }, "Caixa 1", "Escolha a loja."],
  ])("%s stops the registration", async (_n, team, name, message) => {
    const create = vi.spyOn(teamApi, "createPosto").mockResolvedValue(REGISTRATION);
    show(team);
    const dialog = await register(name);
    expect(await within(dialog).findByText(message)).toBeTruthy();
    expect(create).not.toHaveBeenCalled();
  });

  it("forgetting it removes the secret and the banner; a station of a closed store can still be used here", async () => {
    vi.spyOn(teamApi, "createPosto").mockResolvedValue(REGISTRATION);
    const reuse = vi.spyOn(teamApi, "registerPosto").mockResolvedValue({ ...REGISTRATION, secret: "zps_outro", posto: { id: "p9", storeId: "s2", name: "Caixa velha" } });
    show();
    await register("Caixa 1");
    fireEvent.click(await screen.findByRole("button", { name: "Esquecer neste aparelho" }));
    await waitFor(() => expect(screen.queryByText(/Este aparelho é o posto/)).toBeNull());
    expect(stored()).toBeNull();
    expect(readStationDevice()).toBeNull();

    const closedStation = (await screen.findByText("Caixa velha")).closest("tr") as HTMLElement;
    expect(within(closedStation).getByText("Desligado")).toBeTruthy();
    fireEvent.click(within(closedStation).getByRole("button", { name: "Usar neste aparelho" }));
    await waitFor(() => expect(reuse).toHaveBeenCalledWith("p9"));
    await waitFor(() => expect(stored()).toBe("zps_outro"));
  });

  it("disconnecting the station that is this computer forgets it here", async () => {
    vi.spyOn(teamApi, "createPosto").mockResolvedValue(REGISTRATION);
    const update = vi.spyOn(teamApi, "updatePosto").mockResolvedValue({ success: true });
    const registered = { ...TEAM, postos: [OLD_STATION, { id: "p1", storeId: "s1", name: "Caixa 1", active: true, registered: true }] };
    show(registered);
    await register("Caixa 1");
    const mine = (await screen.findByText("Este aparelho")).closest("tr") as HTMLElement;
    fireEvent.click(within(mine).getByRole("button", { name: "Desligar" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Desligar" }));
    await waitFor(() => expect(update).toHaveBeenCalledWith("p1", { active: false }));
    await waitFor(() => expect(stored()).toBeNull());
    expect(screen.queryByText(/Este aparelho é o posto/)).toBeNull();
  });
});
