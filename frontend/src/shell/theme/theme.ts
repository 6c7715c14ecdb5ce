// The application's look given to the UI kit: colour scales and semantic tokens (light and dark),
// fonts, near-square radii, text and layer styles. The kit's own scales stay as it defines them.
import { createSystem, defaultConfig, defineConfig, type SystemConfig } from "@chakra-ui/react";
import { engineSafeConfig, withEngineSafeGlobals, withoutNewerCss } from "./engineSafe";

const scale = (steps: Record<string, string>) =>
  Object.fromEntries(Object.entries(steps).map(([k, v]) => [k, { value: v }]));

// `_light` (not `base`): the kit's own semantic tokens set `_light`, which would otherwise win.
const mode = (light: string, dark: string) => ({ value: { _light: light, _dark: dark } });

export const themeConfig = defineConfig({
  theme: {
    tokens: {
      colors: {
        brand: scale({
          50: "#eef4f0", 100: "#d6e6dc", 200: "#aecbb9", 300: "#86b29b", 400: "#4f876d", 500: "#2f6f50",
          600: "#1e5b3c", 700: "#184a31", 800: "#143c28", 900: "#102f20", 950: "#0a1d14",
        }),
        ink: scale({
          50: "#f5f2ea", 100: "#ebe6da", 200: "#d9d2c2", 300: "#bdb5a3", 500: "#6d6a60", 700: "#3a3c37",
          900: "#1b1f1c", 950: "#111411",
        }),
        paper: scale({ light: "#f5f2ea", sheet: "#fbfaf6", dark: "#141714", darkSheet: "#1c201d" }),
        stamp: scale({ 400: "#e07a6b", 500: "#a8352a", 600: "#8c2a21" }),
        sun: scale({ 100: "#f1e3b0", 400: "#d9b44a", 500: "#b88a1a" }),
      },
      fonts: {
        heading: { value: "'IBM Plex Sans Variable', system-ui, sans-serif" },
        body: { value: "'IBM Plex Sans Variable', system-ui, sans-serif" },
        mono: { value: "'IBM Plex Mono', ui-monospace, SFMono-Regular, Menlo, Consolas, 'Liberation Mono', monospace" },
      },
    },
    semanticTokens: {
      // The kit defines l1–l3 as semantic radii; overriding them here is what its components read.
      radii: { l1: { value: "2px" }, l2: { value: "3px" }, l3: { value: "4px" } },
      colors: {
        brand: {
          solid: mode("{colors.brand.600}", "{colors.brand.300}"),
          contrast: mode("white", "{colors.brand.950}"),
          fg: mode("{colors.brand.700}", "{colors.brand.300}"),
          muted: mode("{colors.brand.100}", "{colors.brand.900}"),
          subtle: mode("{colors.brand.50}", "{colors.brand.950}"),
          emphasized: mode("{colors.brand.200}", "{colors.brand.800}"),
          focusRing: mode("{colors.brand.500}", "{colors.brand.300}"),
          border: mode("{colors.brand.200}", "{colors.brand.800}"),
        },
        stamp: { DEFAULT: mode("{colors.stamp.500}", "{colors.stamp.400}") },
        bg: {
          DEFAULT: mode("{colors.paper.light}", "{colors.paper.dark}"),
          canvas: mode("#efebe1", "#101310"),
          panel: mode("{colors.paper.sheet}", "{colors.paper.darkSheet}"),
          subtle: mode("#f0ece2", "#181b18"),
          muted: mode("#e9e4d8", "#232723"),
          emphasized: mode("#ded8ca", "#2c312c"),
        },
        fg: {
          DEFAULT: mode("{colors.ink.900}", "#ece8dd"),
          muted: mode("#55564f", "#aaa698"),
          subtle: mode("#6d6a60", "#8f8b7e"),
          error: mode("{colors.stamp.600}", "{colors.stamp.400}"),
        },
        border: {
          DEFAULT: mode("#d4ccbb", "#343a34"),
          muted: mode("#e2dccd", "#2a2f2a"),
          emphasized: mode("#bdb5a3", "#454c45"),
        },
      },
    },
    textStyles: {
      display: {
        value: { fontFamily: "heading", fontWeight: "600", fontSize: { base: "2.4rem", md: "3.6rem" }, letterSpacing: "-0.015em", lineHeight: "1.08" },
      },
      title: {
        value: { fontFamily: "heading", fontWeight: "600", fontSize: { base: "1.6rem", md: "2.1rem" }, letterSpacing: "-0.01em", lineHeight: "1.15" },
      },
      label: {
        value: { fontFamily: "mono", fontWeight: "500", fontSize: "0.72rem", letterSpacing: "0.06em", textTransform: "uppercase" },
      },
      figure: { value: { fontFamily: "mono", fontWeight: "normal", fontVariantNumeric: "tabular-nums" } },
    },
    layerStyles: {
      sheet: {
        value: {
          bg: "bg.panel",
          borderWidth: "1px",
          borderColor: "border",
          boxShadow: "0 1px 0 rgba(27,31,28,0.04), 0 12px 28px -20px rgba(27,31,28,0.35)",
        },
      },
      receipt: {
        value: { bg: "bg.panel", borderWidth: "1px", borderColor: "border", fontFamily: "mono", fontVariantNumeric: "tabular-nums" },
      },
    },
  },
  globalCss: {
    "html, body": { bg: "bg", color: "fg" },
    ".num": { fontVariantNumeric: "tabular-nums" },
    // One focus ring, brand.focusRing, whatever the element's colour palette: every ring the kit
    // draws reads the palette's focusRing, which a palette set on an element (gray inputs, red
    // buttons) would otherwise change to a colour too faint or too alarming to mean "focus".
    "*, *::before, *::after": { "--chakra-colors-color-palette-focus-ring": "var(--chakra-colors-brand-focus-ring) !important" },
    // Elements the kit gives no ring of their own (links of the navigation, rows, plain buttons).
    ":focus-visible": { outlineWidth: "2px", outlineStyle: "solid", outlineColor: "brand.focusRing", outlineOffset: "2px" },
  },
});

/** The kit declares some thirty variables on every element (the fonts, the border colour, the
 * empty parts of its ring and filter utilities), each computed again for every element drawn:
 * half of a new element's style. Their values are the same everywhere, so they are declared once
 * on the root, which every element inherits them from. */
export function withVariablesOnRoot(config: SystemConfig): SystemConfig {
  const globalCss = { ...config.globalCss } as Record<string, Record<string, unknown>>;
  const every = globalCss["*"];
  if (!every) return config;
  const isVariable = ([key]: [string, unknown]) => key.startsWith("--");
  globalCss["*"] = Object.fromEntries(Object.entries(every).filter((e) => !isVariable(e)));
  globalCss.html = { ...globalCss.html, ...Object.fromEntries(Object.entries(every).filter(isVariable)) };
  return { ...config, globalCss } as SystemConfig;
}

export const system = withEngineSafeGlobals(createSystem(withVariablesOnRoot(withoutNewerCss(defaultConfig)), themeConfig, engineSafeConfig));
