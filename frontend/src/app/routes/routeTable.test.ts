import { describe, expect, it } from "vitest";
import { hasAnyPerm, landingRoute, PERMISSION_KEYS, type PermissionKey, type UserAccess } from "../../shell/access/rules";
import { appNavSections } from "../layout/navSections";
import { ACCOUNT_PAGE, APP_PAGES } from "./routeTable";

const withPerms = (perms: PermissionKey[]): UserAccess => ({
  owner: false,
  role: "x",
  roleLabel: "X",
  perms,
  storeIds: null,
  discountLimit: 0,
  memberId: "m",
  name: "",
});

const guardOf = (path: string) => [...APP_PAGES, ACCOUNT_PAGE].find((p) => p.path === path);

describe("route table against the access rules", () => {
  // Every single key and every pair: the landing page must open for that same access, or the
  // permission guard would redirect in a loop.
  const sets: PermissionKey[][] = [[]];
  for (const a of PERMISSION_KEYS) {
    sets.push([a]);
    for (const b of PERMISSION_KEYS) if (a < b) sets.push([a, b]);
  }
  it("the landing page of every single key and every pair, on a station or not, is admitted by its route", () => {
    const loops: string[] = [];
    for (const perms of sets) {
      for (const station of [true, false]) {
        const access = withPerms(perms);
        const landing = landingRoute(access, station);
        const route = guardOf(landing);
        if (!route || !hasAnyPerm(access, route.perms)) loops.push(`${perms.join(",") || "(none)"} station=${station} → ${landing}`);
      }
    }
    expect(loops).toEqual([]);
  });

  it("every navigation item points at a route whose guard admits at least what the item asks for", () => {
    for (const group of appNavSections()) {
      for (const item of group.items) {
        const route = guardOf(item.to);
        expect(route, item.to).toBeDefined();
        for (const key of item.perms ?? []) {
          expect(hasAnyPerm(withPerms([key]), route!.perms), `${item.to} with ${key}`).toBe(true);
        }
        if (!item.perms?.length) expect(route!.perms).toEqual([]);
      }
    }
  });
});
