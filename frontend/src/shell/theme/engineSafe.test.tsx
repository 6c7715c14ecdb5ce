import { Button, createSystem, defaultConfig, Slider, Switch } from "@chakra-ui/react";
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Toaster } from "../widgets/Toaster";
import { toaster } from "../widgets/toaster";
import { renderWithKit } from "../widgets/testKit";
import { MOVED_TRANSFORM, NEWER_CSS, NEWER_PROPERTY, withoutNewerCss } from "./engineSafe";
import { system as appSystem, themeConfig } from "./theme";

type System = typeof appSystem;
type Style = Record<string, unknown>;

// A transition or hint naming an individual transform property.
const NAMES_NEWER_PROPERTY = /(^|,)\s*(translate|scale|rotate)\b(?![(-])/;
const MOTION_KEYS = new Set(["transition", "transitionProperty", "willChange", "transition-property", "will-change"]);

function offending(value: unknown, path: string, out: string[]): string[] {
  if (typeof value === "string") {
    if (NEWER_CSS.test(value)) out.push(`${path} = ${value}`);
  } else if (value && typeof value === "object") {
    for (const [key, inner] of Object.entries(value)) {
      if (NEWER_CSS.test(key)) out.push(`${path}.${key}`);
      if (NEWER_PROPERTY.test(key)) out.push(`${path}.${key}: ${String(inner)}`);
      if (MOTION_KEYS.has(key) && typeof inner === "string" && NAMES_NEWER_PROPERTY.test(inner)) out.push(`${path}.${key} = ${inner}`);
      offending(inner, `${path}.${key}`, out);
    }
  }
  return out;
}

// Every rule the kit has written into the document so far, as text.
function documentCss(): string {
  const texts = Array.from(document.querySelectorAll("style")).map((el) => el.textContent ?? "");
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      texts.push(Array.from(sheet.cssRules).map((r) => r.cssText).join("\n"));
    } catch {
      // a sheet of another origin
    }
  }
  return texts.join("\n");
}

const NEWER_DECLARATION = /(^|[{;\s])(translate|scale|rotate)\s*:/m;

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
    for (const sample of ["color-mix(", "100dvh", ":has(", "1lh", "toast.base.root.translate: var(--x) var(--y)", "toast.base.root.transition = translate 400ms"])
      expect(found).toContain(sample);
  });

  it("the application's system emits no color-mix(), :has(), dynamic viewport, lh unit or individual transform property anywhere", () => {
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

  it("a clamped text (a select's value) wraps without the newer text-wrap property", () => {
    const kit = createSystem(defaultConfig).css({ lineClamp: 1 } as never) as Record<string, string>;
    const app = appSystem.css({ lineClamp: 1 } as never) as Record<string, string>;
    expect(kit.textWrap).toBe("wrap");
    expect(app.textWrap).toBeUndefined();
    expect(app).toMatchObject({ whiteSpace: "normal", WebkitLineClamp: 1, display: "-webkit-box" });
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

  it.each<[string, Record<string, unknown>, Record<string, string>]>([
    ["a centred box (the button's spinner)", { translate: "-50% -50%" }, { "--zuv-translate-x": "-50%", "--zuv-translate-y": "-50%" }],
    ["one length moves along x only", { translate: "-50%" }, { "--zuv-translate-x": "-50%", "--zuv-translate-y": "0px" }],
    ["a toast: both parts from variables, inside calc()", { translate: "calc(-1 * var(--w) / 2) var(--y)", scale: "var(--scale)" }, { "--zuv-translate-x": "calc(-1 * var(--w) / 2)", "--zuv-translate-y": "var(--y)", "--zuv-scale-x": "var(--scale)", "--zuv-scale-y": "var(--scale)" }],
    ["two scale factors", { scale: "1 2" }, { "--zuv-scale-x": "1", "--zuv-scale-y": "2" }],
    ["a rotation in bare degrees", { rotate: 180 }, { "--zuv-rotate": "180deg" }],
  ])("%s is written as one transform", (_name, style, parts) => {
    const css = appSystem.css(style as never) as Record<string, string>;
    expect(css).toMatchObject({ ...parts, transform: MOVED_TRANSFORM });
    expect(Object.keys(css).filter((k) => NEWER_PROPERTY.test(k))).toEqual([]);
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

describe("the styles the kit writes into the page while it runs", () => {
  afterEach(() => {
    act(() => toaster.remove());
    cleanup();
  });

  it("a toast, a loading button's spinner, a switch and a slider leave no individual transform property in the page's CSS", async () => {
    renderWithKit(
      <>
        <Toaster />
        <Button loading>Guardar</Button>
        <Switch.Root defaultChecked>
          <Switch.HiddenInput />
          <Switch.Control>
            <Switch.Thumb />
          </Switch.Control>
        </Switch.Root>
        <Slider.Root defaultValue={[40]}>
          <Slider.Control>
            <Slider.Track>
              <Slider.Range />
            </Slider.Track>
            <Slider.Thumbs />
          </Slider.Control>
        </Slider.Root>
      </>,
    );
    act(() => {
      toaster.create({ type: "success", title: "Guardado", duration: 600000 });
      toaster.create({ type: "loading", title: "A sincronizar…" });
    });
    await waitFor(() => expect(screen.getByText("A sincronizar…")).toBeTruthy());
    const css = documentCss();
    expect(css).toContain("--zuv-translate-x");
    expect(css).not.toMatch(NEWER_DECLARATION);
  });
});
