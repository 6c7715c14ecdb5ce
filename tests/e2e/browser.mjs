// Headless Chromium for the browser suites and the page benchmarks: one set of flags, one launcher.
import { chromium } from "playwright-core";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

/** A persistent context over the profile folder `profile`; `options` as Playwright takes them (viewport). */
export function launchChromium(profile, options = {}) {
  return chromium.launchPersistentContext(profile, { executablePath: "/usr/bin/chromium", args: CHROMIUM_ARGS, ...options });
}
