import { describe, expect, it } from "vitest";
import { accessOf } from "./useAccess";
import { afterSignInRoute, everyStoreLabel, hasAnyPerm, landingRoute, OWNER_ACCESS, PERMISSION_KEYS, storesInReach, type PermissionKey, type UserAccess } from "./rules";

const staff = (...perms: PermissionKey[]): UserAccess => ({
  owner: false,
  role: "caixa",
  roleLabel: "Caixa",
  perms,
  storeIds: ["loja1"],
  discountLimit: 0,
  memberId: "m1",
  name: "Ana",
});

describe("landingRoute", () => {
  it.each<[string, UserAccess | null, boolean, string]>([
    ["no access record (owner), no station", null, false, "/app"],
    ["no access record (owner), on a station", null, true, "/app/balcao"],
    ["sell only", staff("sell"), false, "/app/documentos/novo"],
    ["sell only, on a station", staff("sell"), true, "/app/balcao"],
    ["reports beats sell off a station", staff("sell", "reports"), false, "/app"],
    ["station wins over reports when sell is held", staff("reports", "sell"), true, "/app/balcao"],
    ["reports on a station without sell", staff("reports"), true, "/app"],
    ["accounting", staff("accounting", "catalog"), false, "/app/contabilidade"],
    ["catalog", staff("catalog"), false, "/app/produtos"],
    ["stock", staff("stock"), false, "/app/produtos"],
    ["purchases", staff("purchases", "ruxi"), false, "/app/produtos"],
    ["ruxi", staff("ruxi"), false, "/app/ruxi"],
    ["company only", staff("company"), false, "/app/conta"],
    ["keys that open no page", staff("discount", "refund", "cash", "seeCost"), false, "/app/conta"],
    ["nothing at all", staff(), false, "/app/conta"],
  ])("%s → %s", (_name, access, station, expected) => {
    expect(landingRoute(access, station)).toBe(expected);
  });

  it("gives the owner every key in the table's order", () => {
    expect(OWNER_ACCESS.perms).toEqual([...PERMISSION_KEYS]);
    expect(PERMISSION_KEYS).toHaveLength(15);
  });
});

describe("afterSignInRoute", () => {
  it.each<[string, { tenantId: string } | null, string | null | undefined, string]>([
    ["requested page of the application", { tenantId: "t1" }, "/app/balcao", "/app/balcao"],
    ["requested path with a query", { tenantId: "t1" }, "/app/documentos?estado=pendente", "/app/documentos?estado=pendente"],
    ["nothing requested", { tenantId: "t1" }, null, "/app"],
    ["a path outside the application", { tenantId: "t1" }, "/entrar", "/app"],
    ["another origin", { tenantId: "t1" }, "https://example.ao/app", "/app"],
    ["no company yet, requested page", { tenantId: "" }, "/app/balcao", "/app/comecar"],
    ["no profile", null, "/app", "/app/comecar"],
  ])("%s", (_name, profile, requested, expected) => {
    expect(afterSignInRoute(profile, requested)).toBe(expected);
  });
});

describe("hasAnyPerm and can", () => {
  it.each<[string, UserAccess | null, PermissionKey[] | undefined, boolean]>([
    ["no list passes", staff(), undefined, true],
    ["empty list passes", staff(), [], true],
    ["one of the keys held", staff("sell"), ["reports", "sell"], true],
    ["none held", staff("sell"), ["reports", "catalog"], false],
    ["missing access is the owner", null, ["company"], true],
  ])("hasAnyPerm: %s", (_name, access, perms, expected) => {
    expect(hasAnyPerm(access, perms)).toBe(expected);
  });

  it("can() with no keys is false even for the owner, while an empty list passes hasAnyPerm", () => {
    const owner = accessOf(undefined);
    expect(owner.can()).toBe(false);
    expect(owner.can("team", "company")).toBe(true);
    expect(owner.isStaff).toBe(false);
    const cashier = accessOf(staff("sell"));
    expect(cashier.can("reports")).toBe(false);
    expect(cashier.can("reports", "sell")).toBe(true);
    expect(cashier.isStaff).toBe(true);
    expect(cashier.roleLabel).toBe("Caixa");
  });
});

describe("stores in reach", () => {
  const stores = [
    { id: "loja1", name: "Loja Centro" },
    { id: "loja2", name: "Loja Miramar" },
    { id: "loja3", name: "Loja Sul" },
  ];
  it.each<[string, Pick<UserAccess, "storeIds"> | null, string[], string]>([
    ["no access record (owner)", null, ["loja1", "loja2", "loja3"], "Todas as lojas"],
    ["a member of every store", { storeIds: null }, ["loja1", "loja2", "loja3"], "Todas as lojas"],
    ["a member of one store", { storeIds: ["loja1"] }, ["loja1"], "Loja Centro"],
    ["a member of two stores, in the company's order", { storeIds: ["loja3", "loja1"] }, ["loja1", "loja3"], "Loja Centro, Loja Sul"],
    ["a member whose store is not listed", { storeIds: ["loja9"] }, [], "Todas as lojas"],
  ])("%s", (_name, access, ids, label) => {
    expect(storesInReach(access, stores).map((s) => s.id)).toEqual(ids);
    expect(everyStoreLabel(access, stores)).toBe(label);
  });
});
