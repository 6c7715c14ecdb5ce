import { createSystem, defaultConfig } from "@chakra-ui/react";
import { describe, expect, it } from "vitest";
import { NEWER_CSS, withoutNewerCss } from "./engineSafe";
import { system as appSystem, themeConfig } from "./theme";

type System = typeof appSystem;
type Style = Record<string, unknown>;

function offending(value: unknown, path: string, out: string[]): string[] {
  if (typeof value === "string") {
    if (NEWER_CSS.test(value)) out.push(`${path} = ${value}`);
  } else if (value && typeof value === "object") {
    for (const [key, inner] of Object.entries(value)) {
      if (NEWER_CSS.test(key)) out.push(`${path}.${key}`);
      offending(inner, `${path}.${key}`, out);
    }
  }
  return out;
}

// Every style the system can emit, compiled the way the page's components compile them.
function emitted(system: System): string[] {
  const out: string[] = [];
  const compile = (style: unknown, path: string) => offending(system.css(style as never), path, out);
  offending(system.getTokenCss(), "tokens", out);
  offending(system.getGlobalCss(), "global", out);
  offending(system.getPreflightCss(), "preflight", out);
  offending(system._global, "provider", out);
  const theme = system._config.theme ?? {};
  for (const [name, recipe] of Object.entries(theme.recipes ?? {}) as unknown as [string, Style][]) {
    compile(recipe.base ?? {}, `${name}.base`);
    for (const [variant, options] of Object.entries((recipe.variants ?? {}) as Record<string, Style>)) {
      for (const [option, style] of Object.entries(options)) compile(style, `${name}.${variant}.${option}`);
    }
    for (const [i, compound] of ((recipe.compoundVariants ?? []) as Style[]).entries()) compile(compound.css ?? {}, `${name}.compound${i}`);
  }
  for (const [name, recipe] of Object.entries(theme.slotRecipes ?? {}) as unknown as [string, Style][]) {
    for (const [slot, style] of Object.entries((recipe.base ?? {}) as Style)) compile(style, `${name}.base.${slot}`);
    for (const [variant, options] of Object.entries((recipe.variants ?? {}) as Record<string, Style>)) {
      for (const [option, slots] of Object.entries(options as Record<string, Style>)) {
        for (const [slot, style] of Object.entries(slots)) compile(style, `${name}.${variant}.${option}.${slot}`);
      }
    }
    for (const [i, compound] of ((recipe.compoundVariants ?? []) as Style[]).entries()) {
      for (const [slot, style] of Object.entries((compound.css ?? {}) as Style)) compile(style, `${name}.compound${i}.${slot}`);
    }
  }
  for (const [kind, styles] of [["layer", theme.layerStyles], ["text", theme.textStyles], ["animation", theme.animationStyles]] as const) {
    for (const [name, style] of Object.entries(styles ?? {})) compile((style as Style).value, `${kind}.${name}`);
  }
  return out;
}

describe("styles the host's engine can parse", () => {
  it("the kit's own configuration emits what Chromium 102 lacks (the check can see it)", () => {
    const found = emitted(createSystem(defaultConfig, themeConfig)).join("\n");
    for (const sample of ["color-mix(", "100dvh", ":has(", "1lh"]) expect(found).toContain(sample);
  });

  it("the application's system emits no color-mix(), :has(), dynamic viewport or lh unit anywhere", () => {
    expect(emitted(appSystem)).toEqual([]);
  });

  const theme = appSystem._config.theme as unknown as { recipes: Record<string, Style>; slotRecipes: Record<string, Style> };
  const compiled = (style: unknown) => JSON.stringify(appSystem.css(style as never));
  it.each<[string, () => string, string]>([
    ["a solid button keeps its colour on hover", () => compiled(((theme.recipes.button.variants as Style).variant as Style).solid), "var(--chakra-colors-color-palette-solid)"],
    ["a placeholder is grey, not the text colour", () => JSON.stringify(appSystem.getGlobalCss()), "fg-subtle"],
    ["a highlighted select entry has a background", () => compiled((theme.slotRecipes.select.base as Style).item), "bg-muted"],
    ["pop-overs keep a shadow", () => JSON.stringify(appSystem.getTokenCss()), "rgba(27, 31, 28, 0.1)"],
  ])("%s", (_name, css, expected) => {
    expect(css()).toContain(expected);
  });

  it("keyframes move with transform, not the newer translate property", () => {
    const kit = JSON.stringify(createSystem(defaultConfig).getGlobalCss());
    const app = JSON.stringify(appSystem.getGlobalCss());
    expect(kit).toContain('"translate":');
    expect(app).not.toContain('"translate":');
    expect(app).toContain("translate(0, -100%)");
    expect(app).not.toContain('"scale":');
    expect(app).toContain("scale(0.95)");
  });

  it("rewrites units and drops :has() rules but keeps functions", () => {
    const transform = () => ({});
    const out = withoutNewerCss({
      theme: { recipes: { r: { base: { h: "100dvh", w: "calc(100dvw - 2px)", minH: "1lh", "&:has(button)": { p: 1 }, p: "2" } } } },
      utilities: { x: { transform } },
    } as never) as unknown as { theme: { recipes: { r: { base: Style } } }; utilities: { x: { transform: unknown } } };
    expect(out.theme.recipes.r.base).toEqual({ h: "100vh", w: "calc(100vw - 2px)", minH: "1.5em", p: "2" });
    expect(out.utilities.x.transform).toBe(transform);
  });
});
