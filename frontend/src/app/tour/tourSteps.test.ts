import { describe, expect, it } from "vitest";
import { OWNER_ACCESS } from "../../shell/access/rules";
import type { PermissionKey, UserAccess } from "../../core/session";
import { placeCard, spotlightOf, TOUR_STEPS, visibleSteps, type Box } from "./tourSteps";

const staff = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, perms });

describe("steps by permission", () => {
  it.each<[string, UserAccess | undefined, string[]]>([
    ["only sell", staff("sell"), ["welcome", "balcao", "issue", "documents", "customers", "products", "network", "notifications", "tour"]],
    ["only company", staff("company"), ["welcome", "company", "network", "notifications", "tour"]],
    ["reports and ruxi", staff("reports", "ruxi"), ["welcome", "dashboard", "documents", "customers", "stock", "reports", "network", "notifications", "ruxi", "tour"]],
    ["no keys at all", staff(), ["welcome", "network", "notifications", "tour"]],
    ["a profile without access is the owner", undefined, TOUR_STEPS.map((s) => s.id)],
  ])("%s", (_name, access, ids) => {
    expect(visibleSteps(access).map((s) => s.id)).toEqual(ids);
  });

  it("the table holds the sixteen steps, navigation steps pointing at their items", () => {
    expect(TOUR_STEPS).toHaveLength(16);
    for (const s of TOUR_STEPS) expect(s.nav).toBe(s.target?.startsWith("/app") ?? false);
  });
});

describe("card placement", () => {
  const win = { width: 1366, height: 768 };
  const spot = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height });

  it.each<[string, Box | null, { width: number; height: number }, number, { top: number; left: number; width: number }]>([
    ["no target: centred", null, win, 200, { top: 284, left: 513, width: 340 }],
    ["no target on a short window keeps 12 px at the top", null, { width: 1024, height: 150 }, 200, { top: 12, left: 342, width: 340 }],
    // A navigation item in the left third and narrow: to its right, top clamped to the window.
    ["right of a side item", spot(10, 300, 280, 50), win, 200, { top: 300, left: 304, width: 340 }],
    ["right of a side item near the bottom, clamped up", spot(10, 700, 280, 50), win, 200, { top: 556, left: 304, width: 340 }],
    // The page header spans the width: below it, left clamped.
    ["below a wide element", spot(300, 80, 1000, 60), win, 200, { top: 154, left: 300, width: 340 }],
    ["below a header button on the right, clamped to the right margin", spot(1200, 10, 44, 44), win, 200, { top: 68, left: 1014, width: 340 }],
    // Too tall to go below: above, its right edge on the target's right edge.
    ["above when below does not fit", spot(800, 600, 300, 100), win, 200, { top: 386, left: 760, width: 340 }],
    // Neither below nor above: to the left, clamped.
    ["left when nothing else fits", spot(800, 100, 300, 560), win, 200, { top: 100, left: 446, width: 340 }],
    ["the card narrows on a narrow window", null, { width: 300, height: 600 }, 180, { top: 210, left: 12, width: 276 }],
  ])("%s", (_name, target, size, h, expected) => {
    expect(placeCard(target, size, h)).toEqual(expected);
  });

  it("a side item is not put beside when the card would cross the right margin", () => {
    // In the left third and narrow, but the card would end past width − 12: it goes below.
    expect(placeCard(spot(10, 100, 100, 40), { width: 460, height: 768 }, 200)).toEqual({ top: 154, left: 12, width: 340 });
  });

  it("the spotlight is the target grown by 6 px, in whole pixels", () => {
    expect(spotlightOf({ left: 10.4, top: 20.6, width: 100.2, height: 30 })).toEqual({ left: 4, top: 15, width: 112, height: 42 });
  });
});
