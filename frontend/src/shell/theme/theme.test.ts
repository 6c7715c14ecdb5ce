import { describe, expect, it } from "vitest";
import { system } from "./theme";

describe("theme", () => {
  it.each([
    ["colors.brand.600", "#1e5b3c"],
    ["colors.paper.light", "#f5f2ea"],
    ["colors.sun.400", "#d9b44a"],
    ["colors.stamp.600", "#8c2a21"],
  ])("token %s = %s", (path, value) => {
    expect(system.token(path)).toBe(value);
  });

  it.each(["brand.solid", "brand.contrast", "brand.fg", "brand.muted", "brand.subtle", "brand.emphasized", "brand.focusRing", "brand.border", "stamp", "bg", "bg.panel", "fg.error", "border.muted"])(
    "semantic colour %s resolves to a variable",
    (name) => {
      expect(system.token(`colors.${name}`)).toMatch(/^var\(--chakra-colors-/);
    },
  );

  it.each([
    ["l1", "2px"],
    ["l2", "3px"],
    ["l3", "4px"],
  ])("radius %s is %s in the generated variables", (name, value) => {
    expect(JSON.stringify(system.getTokenCss())).toContain(`"--chakra-radii-${name}":"${value}"`);
  });

  it("the fonts are IBM Plex", () => {
    expect(system.token("fonts.body")).toContain("IBM Plex Sans Variable");
    expect(system.token("fonts.mono")).toContain("IBM Plex Mono");
  });
});

describe("semantic colours replace the kit's in both modes", () => {
  // The kit defines bg, fg and border for `_light`; a value for `base` alone would lose to it.
  const css = () => JSON.stringify(system.getTokenCss());
  it.each([
    ["bg", "paper-light", "paper-dark"],
    ["fg", "ink-900", "#ece8dd"],
    ["border", "#d4ccbb", "#343a34"],
  ])("%s", (name, light, dark) => {
    const text = css();
    expect(text).not.toMatch(new RegExp(`"--chakra-colors-${name}":"var\\(--chakra-colors-(white|black|gray)`));
    expect(text).toContain(light);
    expect(text).toContain(dark);
  });
});
