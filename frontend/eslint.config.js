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
  {
    files: ["vite.config.ts", "scripts/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
);
