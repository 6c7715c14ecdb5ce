import { afterEach, describe, expect, it, vi } from "vitest";
import type { Store } from "../../core/session";
import { readClosedSections, readSidebarCollapsed, SIDEBAR_CLOSED_KEY, SIDEBAR_COLLAPSED_KEY, toggleClosedSection, writeClosedSections } from "./sidebarState";
import { activeStores, shownStoreId } from "./storeChoice";

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("side navigation state in local storage", () => {
  it.each<[string, string | null, string[]]>([
    ["absent", null, []],
    ["a list of titles", '["Vender","Gestão"]', ["Vender", "Gestão"]],
    ["an object", '{"Vender":true}', []],
    ["a text", '"Vender"', []],
    ["broken JSON", "[Vender", []],
    ["a list with other values", '["Vender",3,null]', ["Vender"]],
  ])("folded sections stored as %s", (_name, raw, expected) => {
    if (raw !== null) localStorage.setItem(SIDEBAR_CLOSED_KEY, raw);
    expect(readClosedSections()).toEqual(expected);
  });

  it.each<[string | null, boolean]>([
    [null, false],
    ["0", false],
    ["1", true],
    ["true", false],
  ])("collapsed stored as %s reads %s", (raw, expected) => {
    if (raw !== null) localStorage.setItem(SIDEBAR_COLLAPSED_KEY, raw);
    expect(readSidebarCollapsed()).toBe(expected);
  });

  it("toggles a title and survives a storage that refuses reads and writes", () => {
    expect(toggleClosedSection(["Vender"], "Gestão")).toEqual(["Vender", "Gestão"]);
    expect(toggleClosedSection(["Vender", "Gestão"], "Vender")).toEqual(["Gestão"]);
    const refuse = () => {
      throw new Error("denied");
    };
    vi.stubGlobal("localStorage", { getItem: refuse, setItem: refuse, removeItem: refuse });
    expect(() => writeClosedSections(["Vender"])).not.toThrow();
    expect(readClosedSections()).toEqual([]);
    expect(readSidebarCollapsed()).toBe(false);
  });
});

describe("store switcher's choice", () => {
  const store = (id: string, active: boolean, main = false): Store => ({ id, name: id, active, main });
  const list = activeStores([store("a", true), store("b", true, true), store("c", false)]);

  it("keeps only active stores, and reads a missing list as none", () => {
    expect(list.map((s) => s.id)).toEqual(["a", "b"]);
    expect(activeStores(undefined)).toEqual([]);
  });

  it.each<[string, string | null, string | null]>([
    ["the stored store when listed", "a", "a"],
    ["the main store when the stored one is closed", "c", "b"],
    ["the main store when nothing is stored", null, "b"],
  ])("shows %s", (_name, selected, expected) => {
    expect(shownStoreId(list, selected)).toBe(expected);
  });

  it("falls back to the first store without a main one", () => {
    expect(shownStoreId([store("x", true), store("y", true)], "gone")).toBe("x");
  });
});
