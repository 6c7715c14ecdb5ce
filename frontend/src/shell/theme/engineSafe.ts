// The host's engine is Chromium 102. It drops a whole declaration it cannot parse, and a custom
// property holding such a value makes every var() that reads it invalid, so the colour falls back to
// transparent or to the parent's. The kit writes translucent colours ("bg.emphasized/60") as
// color-mix(), sizes in dvh/dvw and lh, and a few selectors with :has(), none of which that engine
// knows. Here the kit's own configuration is rewritten before the system is made, and the places
// that relied on translucency get opaque tokens or rgba() instead.
import { defineConfig, type SlotRecipeConfig, type SystemConfig } from "@chakra-ui/react";

/** What the unit check and the host check look for in the styles the page emits. */
export const NEWER_CSS = /color-mix\(|:has\(|@starting-style|\b\d*\.?\d+(dvh|dvw|svh|svw|lvh|lvw|lh)\b/;

/** The individual transform properties, newer than the engine: a declaration of one is dropped. */
export const NEWER_PROPERTY = /^(translate|scale|rotate)$/;

const VIEWPORT_UNIT = /(\d*\.?\d+)(?:dv|sv|lv)([hw])\b/g;
const LINE_HEIGHT_UNIT = /(\d*\.?\d+)lh\b/g;

function plainValue(value: string): string {
  return value.replace(VIEWPORT_UNIT, "$1v$2").replace(LINE_HEIGHT_UNIT, (_m, n: string) => `${Number(n) * 1.5}em`);
}

// Transitions and hints that name the individual transform properties name transform instead.
const MOTION_KEYS = new Set(["transition", "transitionProperty", "willChange"]);
const MOVED_PROPERTY = /\b(translate|scale|rotate)\b(?![(-])/g;

function motionValue(value: string): string {
  const seen = new Set<string>();
  return value
    .split(",")
    .map((entry) => entry.trim().replace(MOVED_PROPERTY, "transform"))
    .filter((entry) => {
      const property = entry.split(/\s+/)[0];
      if (seen.has(property)) return false;
      seen.add(property);
      return true;
    })
    .join(", ");
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype;
}

// A copy with the newer units replaced and every :has() rule left out. Functions and class
// instances are kept as they are.
function rewrite<T>(value: T): T {
  if (typeof value === "string") return plainValue(value) as T;
  if (Array.isArray(value)) return value.map(rewrite) as T;
  if (!isPlainObject(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [key, inner] of Object.entries(value)) {
    if (key.includes(":has(")) continue;
    out[key] = MOTION_KEYS.has(key) && typeof inner === "string" ? motionValue(plainValue(inner)) : rewrite(inner);
  }
  return out as T;
}

// The `translate` property is newer than the engine; a keyframe step gets it as a transform.
// So are `scale` and `rotate`.
function translateAsTransform(step: unknown): unknown {
  if (!isPlainObject(step)) return step;
  const { translate, scale, rotate, ...rest } = step;
  const parts: string[] = [];
  if (typeof translate === "string") parts.push(`translate(${translate.trim().split(/\s+/).join(", ")})`);
  if (typeof scale === "string" || typeof scale === "number") parts.push(`scale(${String(scale).trim().split(/\s+/).join(", ")})`);
  if (typeof rotate === "string") parts.push(`rotate(${rotate})`);
  if (parts.length === 0) return step;
  if (typeof rest.transform === "string") parts.push(rest.transform);
  return { ...rest, transform: parts.join(" ") };
}

// The space-separated parts of a value, keeping what is inside parentheses whole.
function spaceParts(value: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let current = "";
  for (const c of value.trim()) {
    if (c === "(") depth++;
    if (c === ")") depth--;
    if (/\s/.test(c) && depth === 0) {
      if (current) out.push(current);
      current = "";
    } else {
      current += c;
    }
  }
  if (current) out.push(current);
  return out;
}

/**
 * The one transform that the `translate`, `rotate` and `scale` style properties write into. Its
 * parts are custom properties registered in page.css as not inherited, with the identity as their
 * initial value, so each property sets its own part and a part whose value is invalid (an unset
 * var()) stays the identity, as the individual property would be dropped alone.
 */
export const MOVED_TRANSFORM =
  "translate(var(--zuv-translate-x, 0px), var(--zuv-translate-y, 0px)) rotate(var(--zuv-rotate, 0deg)) scale(var(--zuv-scale-x, 1), var(--zuv-scale-y, 1))";

const moved = (vars: Record<string, string>) => ({ ...vars, transform: MOVED_TRANSFORM });
const angle = (v: string | number) => (typeof v === "number" || /^-?[\d.]+$/.test(v) ? `${v}deg` : v);

const movedUtilities = {
  translate: {
    transform(value: string) {
      const [x = "0px", y = "0px"] = value === "auto" ? ["var(--translate-x, 0px)", "var(--translate-y, 0px)"] : spaceParts(String(value));
      return moved({ "--zuv-translate-x": x, "--zuv-translate-y": y });
    },
  },
  scale: {
    transform(value: string | number) {
      const [x = "1", y = x] = value === "auto" ? ["var(--scale-x, 1)", "var(--scale-y, 1)"] : spaceParts(String(value));
      return moved({ "--zuv-scale-x": x, "--zuv-scale-y": y });
    },
  },
  rotate: {
    transform(value: string | number) {
      return moved({ "--zuv-rotate": value === "auto" ? "var(--rotate-z, 0deg)" : angle(value) });
    },
  },
};

// The kit's line clamp also writes text-wrap, which the engine lacks; white-space says the same to it.
const lineClamp = {
  transform(value: string | number) {
    if (value === "none") return { WebkitLineClamp: "unset" };
    return { overflow: "hidden", display: "-webkit-box", WebkitLineClamp: value, WebkitBoxOrient: "vertical" as const, whiteSpace: "normal" };
  },
};

/** The kit's configuration without the units, selectors and properties the host's engine lacks. */
export function withoutNewerCss(config: SystemConfig): SystemConfig {
  const out = rewrite(config);
  const keyframes = out.theme?.keyframes as Record<string, Record<string, unknown>> | undefined;
  if (keyframes) {
    for (const [name, steps] of Object.entries(keyframes)) {
      keyframes[name] = Object.fromEntries(Object.entries(steps).map(([at, step]) => [at, translateAsTransform(step)]));
    }
  }
  // The named transition lists ("common") are values of the utility, not tokens.
  const transitionNames = (out.utilities?.transitionProperty as { values?: unknown } | undefined)?.values;
  if (isPlainObject(transitionNames)) {
    for (const [name, list] of Object.entries(transitionNames)) if (typeof list === "string") transitionNames[name] = motionValue(list);
  }
  return out;
}

interface GlobalStyles {
  _global: object[];
  getPreflightCss(): object;
}

/** The kit's reset is built inside the system, not from the configuration: rewritten here. */
export function withEngineSafeGlobals<S extends GlobalStyles>(system: S): S {
  const preflight = rewrite(system.getPreflightCss());
  system._global = system._global.map(rewrite);
  system.getPreflightCss = () => preflight;
  return system;
}

// Over a light page a 10 % veil of white looks like the kit's solid colour at 90 %; over a dark
// page a veil of black does.
const HOVER_VEIL = {
  bg: "colorPalette.solid",
  backgroundImage: "linear-gradient(rgba(255, 255, 255, 0.12), rgba(255, 255, 255, 0.12))",
  _dark: { backgroundImage: "linear-gradient(rgba(0, 0, 0, 0.16), rgba(0, 0, 0, 0.16))" },
};

const ink = (alpha: number) => `rgba(27, 31, 28, ${alpha})`;
const black = (alpha: number) => `rgba(0, 0, 0, ${alpha})`;
const paper = (alpha: number) => `rgba(236, 232, 221, ${alpha})`;
const shadow = (light: string, dark: string) => ({ value: { _light: light, _dark: dark } });
const white = (alpha: number) => `rgba(255, 255, 255, ${alpha})`;
const toastOnColour = { "--toast-trigger-bg": white(0.1), "--toast-border-color": white(0.4) };

/** Opaque or rgba() stand-ins for every place where the kit writes a translucent colour. */
export const engineSafeConfig = defineConfig({
  utilities: { ...movedUtilities, lineClamp },
  globalCss: {
    // fg.subtle is what fg.muted at 80 % over the panel comes to: placeholders stay grey.
    "*::placeholder, *[data-placeholder]": { color: "fg.subtle" },
    "*::selection": { bg: "sun.100", color: "ink.900" },
  },
  theme: {
    semanticTokens: {
      shadows: {
        xs: shadow(`0px 1px 2px ${ink(0.1)}, 0px 0px 1px ${ink(0.2)}`, `0px 1px 1px ${black(0.64)}, 0px 0px 1px inset ${paper(0.2)}`),
        sm: shadow(`0px 2px 4px ${ink(0.1)}, 0px 0px 1px ${ink(0.3)}`, `0px 2px 4px ${black(0.64)}, 0px 0px 1px inset ${paper(0.3)}`),
        md: shadow(`0px 4px 8px ${ink(0.1)}, 0px 0px 1px ${ink(0.3)}`, `0px 4px 8px ${black(0.64)}, 0px 0px 1px inset ${paper(0.3)}`),
        lg: shadow(`0px 8px 16px ${ink(0.1)}, 0px 0px 1px ${ink(0.3)}`, `0px 8px 16px ${black(0.64)}, 0px 0px 1px inset ${paper(0.3)}`),
        xl: shadow(`0px 16px 24px ${ink(0.1)}, 0px 0px 1px ${ink(0.3)}`, `0px 16px 24px ${black(0.64)}, 0px 0px 1px inset ${paper(0.3)}`),
        "2xl": shadow(`0px 24px 40px ${ink(0.16)}, 0px 0px 1px ${ink(0.3)}`, `0px 24px 40px ${black(0.64)}, 0px 0px 1px inset ${paper(0.3)}`),
        inner: shadow(`inset 0 2px 4px 0 ${black(0.05)}`, "inset 0 2px 4px 0 black"),
        inset: shadow(`inset 0 0 0 1px ${black(0.05)}`, `inset 0 0 0 1px ${paper(0.05)}`),
      },
    },
    recipes: {
      button: { variants: { variant: { solid: { _hover: HOVER_VEIL, _expanded: HOVER_VEIL } } } },
      link: {
        variants: {
          variant: {
            underline: { textDecorationColor: "currentColor" },
            plain: { _hover: { textDecorationColor: "currentColor" } },
          },
        },
      },
    },
    // Partial recipes: the kit's own (with their slots) are merged under these.
    slotRecipes: {
      select: {
        base: {
          trigger: { _placeholderShown: { color: "fg.subtle" } },
          item: { _highlighted: { bg: "bg.muted" } },
        },
      },
      combobox: {
        base: {
          // Without :has() the room for the trigger is always kept.
          control: { "--combobox-input-padding-end": "calc(var(--combobox-input-height) * var(--padding-factor))" },
          item: { _highlighted: { bg: "bg.muted" } },
        },
      },
      menu: { variants: { variant: { subtle: { item: { _highlighted: { bg: "bg.muted" } } } } } },
      listbox: { variants: { variant: { subtle: { item: { _hover: { bg: "bg.muted" } } } } } },
      radioCard: { base: { item: { _focus: { bg: "colorPalette.subtle" } } } },
      slider: {
        base: { thumb: { _focusVisible: { ringColor: "colorPalette.focusRing" } } },
        variants: { variant: { outline: { track: { bg: "bg.emphasized" } } } },
      },
      progress: { variants: { variant: { subtle: { range: { bgColor: "colorPalette.solid" } } } } },
      switch: { variants: { variant: { raised: { control: { _checked: { bg: "colorPalette.emphasized" } } } } } },
      scrollArea: {
        base: {
          scrollbar: {
            bg: "colorPalette.subtle",
            "--thumb-bg": "{colors.colorPalette.emphasized}",
            "&:is(:hover, :active)": { "--thumb-bg": "{colors.colorPalette.solid}" },
          },
        },
      },
      toast: {
        base: {
          root: { "&[data-type=warning]": toastOnColour, "&[data-type=success]": toastOnColour, "&[data-type=error]": toastOnColour },
          closeTrigger: { color: "inherit", opacity: "0.7" },
        },
      },
      codeBlock: {
        base: {
          root: {
            "--code-block-highlight-bg": "{colors.teal.subtle}",
            "--code-block-highlight-added-bg": "{colors.green.subtle}",
            "--code-block-highlight-removed-bg": "{colors.red.subtle}",
          },
          content: { "& ::selection": { bg: "blue.muted" } },
          overlay: { "--bg": black(0.5) },
        },
      },
      colorPicker: { base: { areaThumb: { focusVisibleRing: "outside" } } },
    } as unknown as Record<string, SlotRecipeConfig>,
  },
});
