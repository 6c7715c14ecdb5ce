// The offline copy in the real host against the real cloud service, for a catalogue of N products
// with their stock: the whole copy at sign-in (time, the longest task of the page's main thread
// during it, the host's memory before and at its peak) with the counter open and scanning meanwhile
// (each scan's key event to its line drawn, and whether that was the first frame after the key),
// then an incremental run after 100 changes made online (from its request of the changes to the
// copy told), and the offline store's own floor for the records the copy wrote. Run through
// bench/offline-copy.sh. Usage: node offline-copy.mjs [products]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { signInOnHost, startCloud, startHost } from "../tests/e2e/host-driver.mjs";
import { waitFor } from "../tests/e2e/wait.mjs";
import { descendants, field, processName } from "./proc-memory.mjs";

const PRODUCTS = Number(process.argv[2] ?? 100000);
const CHANGES = 100;
const PASSWORD = "segredo-123";
const barcode = (i) => "56" + String(i).padStart(11, "0");
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const hostMemory = (host) => [host.child.pid, ...descendants(host.child.pid)].reduce((sum, p) => sum + field(p, "VmRSS"), 0);
// Each process's RSS by its name (the host holds the browser and its store; the renderer the page).
const memoryByProcess = (host) => {
  const by = {};
  for (const p of [host.child.pid, ...descendants(host.child.pid)]) by[processName(p)] = (by[processName(p)] ?? 0) + field(p, "VmRSS");
  return by;
};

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
  // The till is open before the sign-in, so the counter sells at once while the copy is read.
  const till = await cloud.call("POST", "/api/cash/open", { openingFloat: 0 }, token);
  if (till.status >= 300) throw new Error(`till: ${JSON.stringify(till.data)}`);

  host = await startHost(temp, { serviceUrl: cloud.origin });
  const page = await host.main();
  await page.call(() => {
    const w = window;
    w.__long = [];
    w.__copies = [];
    performance.setResourceTimingBufferSize(100000);
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__long.push(e.duration);
    }).observe({ type: "longtask", buffered: true });
    addEventListener("zuvarento-prefetch", (e) => w.__copies.push({ at: performance.now(), whole: e.detail?.whole !== false }));
    // Each Enter of the search box by its event's time stamp, the frame after it, and the frame
    // after which its line shows.
    w.__enters = [];
    w.__enterFrames = [];
    w.__drawn = [];
    w.__drawnFrames = [];
    addEventListener(
      "keydown",
      (e) => {
        if (e.key !== "Enter" || e.target?.getAttribute?.("aria-label") !== "Código ou nome do produto") return;
        w.__enters.push(e.timeStamp);
        requestAnimationFrame((t) => w.__enterFrames.push(t));
      },
      true,
    );
    let rows = 0;
    new MutationObserver(() => {
      const now = document.querySelectorAll("[data-line]").length;
      if (now > rows) requestAnimationFrame((t) => (w.__drawn.push(performance.now()), w.__drawnFrames.push(t)));
      rows = now;
    }).observe(document.documentElement, { childList: true, subtree: true });
  });
  await new Promise((r) => setTimeout(r, 2000));
  const before = hostMemory(host);
  const beforeBy = memoryByProcess(host);
  let peak = before;
  let peakBy = beforeBy;
  const sampler = setInterval(() => {
    const now = hostMemory(host);
    if (now > peak) [peak, peakBy] = [now, memoryByProcess(host)];
  }, 200);
  const signedAt = await page.call(() => performance.now());
  await signInOnHost(page, email, PASSWORD);
  // The sign-in's own move to /app first, or it would take the page back from the counter.
  await page.waitForPath("/app", 60000);
  await page.call(() => (window.__long = []));
  await page.call(() => {
    history.pushState({}, "", "/app/balcao");
    dispatchEvent(new PopStateEvent("popstate"));
  });
  await page.waitForText("caixa aberta por", 60000);
  // The counter's own first drawing is no task of the copy.
  await page.call(() => (window.__long = []));
  // Scans while the copy is read, spread over the catalogue; the cart emptied every 20 lines.
  const box = 'input[aria-label="Código ou nome do produto"]';
  const scans = [];
  let firstFrame = 0;
  for (let n = 0; !(await page.evaluate("window.__copies.some((c) => c.whole)")); n++) {
    await page.click({ css: box });
    const drawnBefore = await page.evaluate("window.__drawn.length");
    await page.client.Input.insertText({ text: barcode(Math.floor((n * 7919) % PRODUCTS)) });
    await page.press("Enter");
    await waitFor("the line drawn", async () => (await page.evaluate("window.__drawn.length")) > drawnBefore, 30000);
    const [enter, drawn, enterFrame, drawnFrame] = await page.evaluate("[window.__enters.at(-1), window.__drawn.at(-1), window.__enterFrames.at(-1), window.__drawnFrames.at(-1)]");
    scans.push(drawn - enter);
    if (enterFrame === drawnFrame) firstFrame++;
    if ((await page.evaluate("document.querySelectorAll('[data-line]').length")) >= 20) await page.click({ text: "Limpar venda" });
  }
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
  const firstPage = await page.call(() => Math.min(...performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/products?") && e.name.includes("pageSize=500")).map((e) => e.startTime)));
  console.log(`whole copy of ${PRODUCTS} products and their stock: ${((whole - signedAt) / 1000).toFixed(2)} s from the sign-in asked, ${((whole - firstPage) / 1000).toFixed(2)} s from its first page of the catalogue asked (${stored} records)`);
  console.log(`page main thread during it: longest task ${longest.toFixed(0)} ms, ${over} tasks over 50 ms`);
  console.log(`host memory (all processes, RSS): ${Math.round(before / 1024)} MB before, ${Math.round(peak / 1024)} MB at the peak (+${Math.round((peak - before) / 1024)} MB)`);
  console.log(`  at the peak, by process: ${Object.entries(peakBy).map(([name, kb]) => `${name} ${Math.round(kb / 1024)} MB (+${Math.round((kb - (beforeBy[name] ?? 0)) / 1024)})`).join(", ")}`);
  if (scans.length > 0) {
    console.log(`scans at the counter during it: ${scans.length}, key event -> line drawn p50 ${percentile(scans, 50).toFixed(1)} ms, p95 ${percentile(scans, 95).toFixed(1)} ms, max ${Math.max(...scans).toFixed(1)} ms; drawn in the first frame after the key: ${firstFrame} of ${scans.length}`);
  }
  // The counter reads the copy it holds again after the whole copy, a batch at a time.
  await page.call(() => (window.__long = []));
  await new Promise((r) => setTimeout(r, 15000));
  const longestAfter = await page.call(() => Math.max(0, ...window.__long));
  console.log(`the counter's copy read again after it: longest task ${longestAfter.toFixed(0)} ms; host memory then ${Math.round(hostMemory(host) / 1024)} MB`);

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
  // The engine's own floor: the records the copy stored, put again into a scratch database with the
  // same key and indexes, 2 000 to a transaction, one after another (the reads are not timed).
  const floor = await page.call(
    () =>
      new Promise((resolve, reject) => {
        const open = (name, version, upgrade) =>
          new Promise((ok, fail) => {
            const r = indexedDB.open(name, version);
            r.onupgradeneeded = () => upgrade?.(r.result);
            r.onsuccess = () => ok(r.result);
            r.onerror = () => fail(r.error);
          });
        const request = (q) => new Promise((ok, fail) => ((q.onsuccess = () => ok(q.result)), (q.onerror = () => fail(q.error))));
        (async () => {
          const source = await open("zuvarento");
          const scratch = await open("zuvarento-floor-" + Date.now(), 1, (db) => {
            const store = db.createObjectStore("records", { keyPath: "key" });
            store.createIndex("code", ["scope", "set", "code"]);
            store.createIndex("barcode", ["scope", "set", "barcode"]);
          });
          let ms = 0;
          let count = 0;
          let after = null;
          for (;;) {
            const batch = await request(source.transaction("records").objectStore("records").getAll(after === null ? null : IDBKeyRange.lowerBound(after, true), 2000));
            if (batch.length === 0) break;
            after = batch[batch.length - 1].key;
            const t0 = performance.now();
            const tx = scratch.transaction("records", "readwrite", { durability: "relaxed" });
            for (const record of batch) tx.objectStore("records").put(record);
            await new Promise((ok, fail) => ((tx.oncomplete = ok), (tx.onerror = () => fail(tx.error))));
            ms += performance.now() - t0;
            count += batch.length;
          }
          const name = scratch.name;
          scratch.close();
          source.close();
          indexedDB.deleteDatabase(name);
          return { ms, count };
        })().then(resolve, reject);
      }),
  );
  const copySeconds = (whole - firstPage) / 1000;
  console.log(`the offline store's floor here: the same ${floor.count} records put again, 2 000 to a transaction, in ${(floor.ms / 1000).toFixed(2)} s (${Math.round(floor.count / (floor.ms / 1000))} a second); the copy took ${(copySeconds / (floor.ms / 1000)).toFixed(2)} times its floor`);
  await page.close();
} finally {
  await host?.stop();
  await cloud.stop?.();
  fs.rmSync(temp, { recursive: true, force: true });
}
