#!/usr/bin/env node
// Figures of the built page (frontend/dist-desktop, build it first):
//  - the JavaScript that the first screen loads, raw and compressed with Brotli (quality 11, as the
//    host's asset table stores it);
//  - the time from navigation to the first render of index.html in headless Chromium: first
//    contentful paint, and the moment the start screen's content is in the document.
// Usage: node bench/page-figures.mjs [runs=15]
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const here = new URL(".", import.meta.url).pathname;
const { launchChromium } = await import(join(here, "../tests/e2e/browser.mjs"));
const { startPageServer, DIST } = await import(join(here, "../tests/e2e/page-server.mjs"));

const runs = Number(process.argv[2] ?? 15);

const server = await startPageServer();
const profile = mkdtempSync(join(tmpdir(), "zuv-bench-"));
const context = await launchChromium(profile, { viewport: { width: 1280, height: 800 } });

await context.addInitScript(() => {
  const mark = () => {
    const root = document.getElementById("root");
    if (root && root.textContent && root.textContent.includes("Bem-vindo") && !window.__zuvRendered) {
      window.__zuvRendered = performance.now();
    }
  };
  new MutationObserver(mark).observe(document, { childList: true, subtree: true, characterData: true });
});

async function loadOnce(collectScripts) {
  const page = await context.newPage();
  const scripts = new Set();
  if (collectScripts) {
    page.on("response", (r) => {
      const url = new URL(r.url());
      if (url.pathname.endsWith(".js")) scripts.add(url.pathname);
    });
  }
  // a fresh HTTP cache each run: the host serves from memory, never from a browser cache
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  await page.goto(server.origin + "/", { waitUntil: "load" });
  await page.waitForFunction(() => window.__zuvRendered, null, { timeout: 20000 });
  const t = await page.evaluate(() => ({
    fcp: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
    rendered: window.__zuvRendered,
    boot: performance.getEntriesByName("zuv-boot")[0]?.startTime ?? NaN,
    user: performance.getEntriesByName("zuv-user-restored")[0]?.startTime ?? NaN,
  }));
  await page.close();
  return { ...t, scripts: [...scripts] };
}

const first = await loadOnce(true);
let raw = 0;
let brotli = 0;
const rows = [];
for (const path of first.scripts.sort()) {
  const bytes = readFileSync(join(DIST, path));
  const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  brotli += br;
  rows.push(`  ${path.padEnd(44)} ${String(bytes.length).padStart(9)} ${String(br).padStart(9)}`);
}

const fcp = [];
const rendered = [];
const boot = [];
const user = [];
for (let i = 0; i < runs; i++) {
  const r = await loadOnce(false);
  fcp.push(r.fcp);
  rendered.push(r.rendered);
  boot.push(r.boot);
  user.push(r.user);
}
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

console.log(`JavaScript loaded by the first screen (${first.scripts.length} modules):`);
console.log(`  ${"module".padEnd(44)} ${"bytes".padStart(9)} ${"brotli".padStart(9)}`);
console.log(rows.join("\n"));
console.log(`  ${"total".padEnd(44)} ${String(raw).padStart(9)} ${String(brotli).padStart(9)}`);
console.log(`  = ${(raw / 1024).toFixed(1)} KiB raw, ${(brotli / 1024).toFixed(1)} KiB Brotli`);
console.log(`Navigation to first render of index.html, ${runs} runs (median, min–max):`);
console.log(`  entry module evaluated (boot starts): ${median(boot).toFixed(0)} ms`);
console.log(`  user restored: ${median(user).toFixed(0)} ms`);
console.log(`  first contentful paint: ${median(fcp).toFixed(0)} ms (${Math.min(...fcp).toFixed(0)}–${Math.max(...fcp).toFixed(0)})`);
console.log(`  start screen in the DOM: ${median(rendered).toFixed(0)} ms (${Math.min(...rendered).toFixed(0)}–${Math.max(...rendered).toFixed(0)})`);

await context.close();
await server.close();
rmSync(profile, { recursive: true, force: true });
