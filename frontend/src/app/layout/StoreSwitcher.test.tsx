import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage, installFetch, json, memorySecrets, on } from "../../core/api/testing";
import { saveStationDevice, setSelectedStoreId } from "../../core/session";
import { OWNER_ACCESS } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores";
import { StoreSwitcher } from "./StoreSwitcher";
import { renderWithKit } from "../../shell/widgets/testKit";

const STORES = {
  stores: [
    { id: "st_a", name: "Sede", active: true, main: true },
    { id: "st_b", name: "Filial Viana", active: true, main: false },
    { id: "st_c", name: "Fechada", active: false, main: false },
  ],
};

async function renderSwitcher() {
  renderWithKit(
    <StoreSwitcher />,
  );
  await act(async () => {});
}

beforeEach(() => freshPage(memorySecrets()));
afterEach(() => {
  cleanup();
  useAuthStore.setState({ user: null });
  vi.restoreAllMocks();
});

describe("StoreSwitcher", () => {
  // Choosing a store (stored id, emptied cache, reload) is checked in a real browser: the shell's end-to-end test.
  it("shows the main store when the stored one is closed and lists only active stores", async () => {
    installFetch(on("/api/team/stores", json(200, STORES)));
    setSelectedStoreId("st_c");
    await renderSwitcher();
    const trigger = screen.getByRole("combobox", { name: "Loja" });
    expect(trigger.textContent).toContain("Sede");
    fireEvent.click(trigger);
    expect(screen.queryByRole("option", { name: "Fechada" })).toBeNull();
    expect(await screen.findByRole("option", { name: "Filial Viana" })).toBeTruthy();
  });

  it("offers a member only the stores they work in, and none of the company's others", async () => {
    installFetch(on("/api/team/stores", json(200, { stores: [...STORES.stores, { id: "st_d", name: "Filial Talatona", active: true, main: false }] })));
    const access = { ...OWNER_ACCESS, owner: false, storeIds: ["st_b", "st_d"] };
    useAuthStore.setState({ user: { uid: "u1", tenantId: "t1", access } as never, loading: false });
    await renderSwitcher();
    const trigger = screen.getByRole("combobox", { name: "Loja" });
    expect(trigger.textContent).toContain("Filial Viana");
    fireEvent.click(trigger);
    expect(await screen.findByRole("option", { name: "Filial Talatona" })).toBeTruthy();
    expect(screen.queryByRole("option", { name: "Sede" })).toBeNull();
  });

  it.each<[string, () => void]>([
    ["on a registered station", () => saveStationDevice({ tenantId: "t", postoId: "p", storeId: "st_a", storeName: "Sede", postoName: "Caixa", secret: "k" })],
    ["when the list fails", () => installFetch(on("/api/team/stores", json(500, { success: false, error: "x" })))],
    ["for a member of one store", () => useAuthStore.setState({ user: { uid: "u1", tenantId: "t1", access: { ...OWNER_ACCESS, owner: false, storeIds: ["st_b"] } } as never, loading: false })],
  ])("is hidden %s", async (_name, arrange) => {
    const net = installFetch(on("/api/team/stores", json(200, STORES)));
    arrange();
    await renderSwitcher();
    expect(screen.queryByRole("combobox", { name: "Loja" })).toBeNull();
    if (_name.includes("station")) expect(net.to("/api/team/stores")).toHaveLength(0);
  });
});
