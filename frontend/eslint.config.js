// Lint of the page: the recommended JavaScript and TypeScript rules, React's rules of hooks, and
// the web APIs the host's engine has (Chromium 102, the browserslist of package.json): a newer API
// throws there, so it fails the lint unless it is guarded.
import js from "@eslint/js";
import compat from "eslint-plugin-compat";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

// Static APIs newer than the host's engine that the compatibility data above does not cover: each
// throws there ("is not a function").
const NEWER_THAN_ENGINE = [
  ["AbortSignal", "timeout", "Chrome 103"],
  ["AbortSignal", "any", "Chrome 116"],
  ["Object", "groupBy", "Chrome 117"],
  ["Map", "groupBy", "Chrome 117"],
  ["Promise", "withResolvers", "Chrome 119"],
  ["Array", "fromAsync", "Chrome 121"],
].map(([object, property, since]) => ({ object, property, message: `${object}.${property} exists only from ${since}; the host runs Chromium 102.` }));

// The page's folders from the ground up; a folder imports only the folders before it here.
//   domain/    the shared vocabulary: money, VAT, tax ids, the records and their formats
//   core/      the service's client, the offline store and its engine, the session, the host's road
//   shell/     the widgets, stores, access rules, theme and bridge the screens stand on
//   print/     the paper road: layouts, the print job, the receipt
//   catalogue/, sales/, reports/, company/, auth/: the features, in their one direction: sales uses
//              the catalogue, reports use sales and the catalogue, auth's onboarding uses company
//   app/       the composition: boot, routes, the frame around the screens
// Imports are relative, so a file's depth under src/ says how far a path climbs to reach a folder.
const LAYERS = ["domain", "core", "shell", "print", "catalogue", "sales", "reports", "company", "auth", "app"];
const DEPTHS = [1, 2, 3, 4, 5];

function layerRules(layer, depth) {
  const above = LAYERS.slice(LAYERS.indexOf(layer) + 1);
  if (above.length === 0) return null;
  const path = `^(\\.\\./){${depth}}(${above.join("|")})(/|$)`;
  const below = LAYERS.slice(0, LAYERS.indexOf(layer));
  const message = `${layer}/ imports ${below.length ? "only " + below.join(", ") : "nothing of the page"}: ${above.join(", ")} stand above it.`;
  return {
    files: [`src/${layer}/${"*/".repeat(depth - 1)}*.{ts,tsx}`],
    // Tests against the running service drive the whole page from below.
    ignores: ["src/**/*.integration.test.ts"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [{ regex: path, message }] }],
      "no-restricted-syntax": ["error", { selector: `ImportExpression[source.value=/${path.replace(/\//g, "\\/")}/]`, message }],
    },
  };
}

const LAYER_RULES = LAYERS.flatMap((layer) => DEPTHS.map((depth) => layerRules(layer, depth))).filter(Boolean);

export default tseslint.config(
  { ignores: ["dist-desktop/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks, compat },
    settings: { lintAllEsApis: true },
    rules: {
      "compat/compat": "error",
      "no-restricted-properties": ["error", ...NEWER_THAN_ENGINE],
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      // As TypeScript's noUnusedParameters: a leading underscore marks a parameter unused on purpose.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    // Test doubles stand in for loosely typed answers of the host and the cloud service.
    files: ["src/**/*.test.{ts,tsx}"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
  ...LAYER_RULES,
  {
    files: ["vite.config.ts", "scripts/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
);
