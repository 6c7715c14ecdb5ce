// The offline copy in the real host against the real cloud service, for a catalogue of N products
// with their stock: the whole copy at sign-in (time, the longest task of the page's main thread
// during it, the host's memory before and at its peak), then an incremental run after 100 changes
// made online (from its request of the changes to the copy told). Run through bench/offline-copy.sh.
// Usage: node offline-copy.mjs [products]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { signInOnHost, startCloud, startHost } from "../tests/e2e/host-driver.mjs";
import { waitFor } from "../tests/e2e/wait.mjs";
import { descendants, field } from "./proc-memory.mjs";

const PRODUCTS = Number(process.argv[2] ?? 100000);
const CHANGES = 100;
const PASSWORD = "segredo-123";
const barcode = (i) => "56" + String(i).padStart(11, "0");
const hostMemory = (host) => [host.child.pid, ...descendants(host.child.pid)].reduce((sum, p) => sum + field(p, "VmRSS"), 0);

const temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-offline-copy-bench-"));
const cloud = await startCloud(temp);
let host;
try {
  const email = `bench-${process.pid}@e2e.ao`;
  await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda" } });
  const token = (await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD })).data.idToken;
  const ids = [];
  let next = 0;
  const t0 = performance.now();
  const worker = async () => {
    while (next < PRODUCTS) {
      const i = next++;
      const answer = await cloud.call("POST", "/api/products", { name: `Produto ${i}`, type: "fisico", code: "SKU-" + i, barcode: barcode(i), price: 100 + (i % 5000), iva: 14, stock: 50 }, token);
      if (answer.status >= 300) throw new Error(`product ${i}: ${JSON.stringify(answer.data)}`);
      ids[i] = answer.data.item.id;
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));
  console.log(`catalogue: ${PRODUCTS} products with stock in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  host = await startHost(temp, { serviceUrl: cloud.origin });
  const page = await host.main();
  await page.call(() => {
    const w = window;
    w.__long = [];
    w.__copies = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__long.push(e.duration);
    }).observe({ type: "longtask", buffered: true });
    addEventListener("zuvarento-prefetch", (e) => w.__copies.push({ at: performance.now(), whole: e.detail?.whole !== false }));
  });
  await new Promise((r) => setTimeout(r, 2000));
  const before = hostMemory(host);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, hostMemory(host))), 200);
  const signedAt = await page.call(() => performance.now());
  await signInOnHost(page, email, PASSWORD);
  await page.call(() => (window.__long = []));
  await waitFor("the whole copy", () => page.evaluate("window.__copies.some((c) => c.whole)"), 1_800_000);
  clearInterval(sampler);
  const whole = await page.call(() => window.__copies.find((c) => c.whole).at);
  const longest = await page.call(() => Math.max(0, ...window.__long));
  const over = await page.call(() => window.__long.filter((d) => d > 50).length);
  const stored = await page.call(
    () =>
      new Promise((resolve) => {
        const r = indexedDB.open("zuvarento");
        r.onsuccess = () => {
          const q = r.result.transaction("records").objectStore("records").count();
          q.onsuccess = () => resolve(q.result);
        };
      }),
  );
  console.log(`whole copy of ${PRODUCTS} products and their stock: ${((whole - signedAt) / 1000).toFixed(2)} s from the sign-in asked (${stored} records)`);
  console.log(`page main thread during it: longest task ${longest.toFixed(0)} ms, ${over} tasks over 50 ms`);
  console.log(`host memory (all processes, RSS): ${Math.round(before / 1024)} MB before, ${Math.round(peak / 1024)} MB at the peak (+${Math.round((peak - before) / 1024)} MB)`);

  // 100 changes online; the next short run takes them.
  for (let i = 0; i < CHANGES; i++) {
    const id = ids[(i * 7919) % PRODUCTS];
    const answer = await cloud.call("PUT", `/api/products/${id}`, { name: `Produto mudado ${i}`, type: "fisico", price: 999, iva: 14 }, token);
    if (answer.status >= 300) throw new Error(`change ${i}: ${JSON.stringify(answer.data)}`);
  }
  await page.call(() => {
    window.__long = [];
    performance.clearResourceTimings();
  });
  const seen = await page.call(() => window.__copies.length);
  await waitFor("the changes taken", () => page.evaluate(`window.__copies.length > ${seen} && !window.__copies[window.__copies.length - 1].whole`), 120_000);
  const run = await page.call(() => {
    const told = window.__copies[window.__copies.length - 1].at;
    const asked = performance
      .getEntriesByType("resource")
      .filter((e) => e.name.includes("/api/changes?since=") && e.startTime < told)
      .map((e) => e.startTime);
    return told - Math.max(...asked);
  });
  const longestRun = await page.call(() => Math.max(0, ...window.__long));
  console.log(`incremental run after ${CHANGES} changes: ${run.toFixed(0)} ms (longest task ${longestRun.toFixed(0)} ms)`);
  await page.close();
} finally {
  await host?.stop();
  await cloud.stop?.();
  fs.rmSync(temp, { recursive: true, force: true });
}
