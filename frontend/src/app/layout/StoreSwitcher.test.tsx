import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, freshPage, installFetch, memorySecrets, on } from "../../core/api/testing";
import { profileRecord, refused, storeRecord } from "../../core/api/testRecords";
import { saveStationDevice, setSelectedStoreId } from "../../core/session";
import { OWNER_ACCESS } from "../../shell/access/rules";
import { useAuthStore } from "../../shell/stores";
import { StoreSwitcher } from "./StoreSwitcher";
import { renderWithKit } from "../../shell/widgets/testKit";

const STORES = [storeRecord("st_a", "Sede", { main: true }), storeRecord("st_b", "Filial Viana"), storeRecord("st_c", "Fechada", { active: false })];
const listed = (stores = STORES) => answer("/team/stores", "get", 200, { stores });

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
    installFetch(on("/api/team/stores", listed()));
    setSelectedStoreId("st_c");
    await renderSwitcher();
    const trigger = screen.getByRole("combobox", { name: "Loja" });
    expect(trigger.textContent).toContain("Sede");
    fireEvent.click(trigger);
    expect(screen.queryByRole("option", { name: "Fechada" })).toBeNull();
    expect(await screen.findByRole("option", { name: "Filial Viana" })).toBeTruthy();
  });

  it("offers a member only the stores they work in, and none of the company's others", async () => {
    installFetch(on("/api/team/stores", listed([...STORES, storeRecord("st_d", "Filial Talatona")])));
    const access = { ...OWNER_ACCESS, owner: false, storeIds: ["st_b", "st_d"] };
    useAuthStore.setState({ user: profileRecord("u1", { access }), loading: false });
    await renderSwitcher();
    const trigger = screen.getByRole("combobox", { name: "Loja" });
    expect(trigger.textContent).toContain("Filial Viana");
    fireEvent.click(trigger);
    expect(await screen.findByRole("option", { name: "Filial Talatona" })).toBeTruthy();
    expect(screen.queryByRole("option", { name: "Sede" })).toBeNull();
  });

  it.each<[string, () => void]>([
    ["on a registered station", () => saveStationDevice({ tenantId: "t", postoId: "p", storeId: "st_a", storeName: "Sede", postoName: "Caixa", secret: "k" })],
    ["when the list fails", () => installFetch(on("/api/team/stores", refused("INTERNAL", "x")))],
    ["for a member of one store", () => useAuthStore.setState({ user: profileRecord("u1", { access: { ...OWNER_ACCESS, owner: false, storeIds: ["st_b"] } }), loading: false })],
  ])("is hidden %s", async (_name, arrange) => {
    const net = installFetch(on("/api/team/stores", listed()));
    arrange();
    await renderSwitcher();
    expect(screen.queryByRole("combobox", { name: "Loja" })).toBeNull();
    if (_name.includes("station")) expect(net.to("/api/team/stores")).toHaveLength(0);
  });
});
