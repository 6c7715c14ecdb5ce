// 1,000 queued sales synchronised by the real host's engine against the real cloud service, beside
// a plain loop in the same page that POSTs the same bodies to the service one after another (each
// with its own Idempotency-Key, as the engine sends them). Prints both times and their ratio. The
// engine's time runs from the pass asked for to the outbox empty. Its late receipts are kept out
// (the benchmark holds their print lock, so none prints) unless "receipts" is given: then they print
// to the private CUPS server's PDF queue, as at a counter, after the pass (how many were out when
// the outbox emptied is told); the loop then runs before the engine, so that the receipts still
// printing do not slow it. Run through bench/offline-sync.sh.
// Usage: node offline-sync.mjs [sales] [receipts]
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { signInOnHost, startCloud, startHost } from "../tests/e2e/host-driver.mjs";
import { outboxRow, outboxRows, putOutboxRows } from "../tests/e2e/outbox-rows.mjs";
import { waitFor } from "../tests/e2e/wait.mjs";

// Counts only (no rows read), so that watching the outbox costs the page little; asked after each
// pass, never while one runs.
const outboxCounts = (page) =>
  page.call(async () => {
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open("zuvarento");
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const count = (query) =>
      new Promise((resolve) => {
        const store = db.transaction("outbox").objectStore("outbox");
        const r = query ? store.index("status").count(query) : store.count();
        r.onsuccess = () => resolve(r.result);
      });
    const owed = () =>
      new Promise((resolve) => {
        const r = db.transaction("sent").objectStore("sent").getAll();
        r.onsuccess = () => resolve(r.result.filter((s) => s.owed).length);
      });
    const [left, failed, conflict, receiptsOwed] = await Promise.all([count(), count("failed"), count("conflict"), owed()]);
    db.close();
    return { left, refused: failed + conflict, receiptsOwed };
  });

const SALES = Number(process.argv[2] ?? 1000);
const RECEIPTS = process.argv[3] === "receipts";
const PASSWORD = "segredo-123";
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const key = () => "op_" + randomBytes(16).toString("hex");

const temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-offline-sync-bench-"));
const cloud = await startCloud(temp);
let host;
try {
  const email = `bench-${process.pid}@e2e.ao`;
  const user = (await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda" } })).data;
  const token = (await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD })).data.idToken;
  await cloud.call("PATCH", "/api/tenant/fe-mode", { mode: "interno" }, token);
  const product = (await cloud.call("POST", "/api/products", { name: "Água 1,5 L", type: "fisico", price: 150, iva: 14, stock: 10 * SALES }, token)).data.item;
  const session = (await cloud.call("POST", "/api/cash/open", { openingFloat: 0 }, token)).data.session.id;
  const body = (i, soldOfflineAt) => ({
    invoiceType: "FR",
    customer: { name: "Consumidor final", nif: "999999999" },
    items: [{ productId: product.id, description: product.name, quantity: 1, unitPrice: 150 + (i % 50), iva: 0 }],
    scheme: "M00",
    paymentMethod: "Dinheiro",
    pos: { cashSessionId: session, payments: [{ method: "Dinheiro", amount: 150 + (i % 50) }], ...(soldOfflineAt ? { soldOfflineAt } : {}) },
  });

  host = await startHost(temp, { serviceUrl: cloud.origin });
  const page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  if (QUEUE)
    await page.call((queue) => {
      localStorage.setItem("zuvarento.print.silent", "1");
      localStorage.setItem("zuvarento.print.printer", queue);
    }, QUEUE);

  // The sign-in's own prefetch writes the data sets; the engine is timed after it, as the loop is.
  await waitFor("the first prefetch", () =>
    page.call(async () => {
      const db = await new Promise((resolve, reject) => {
        const r = indexedDB.open("zuvarento");
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      // The time of the last copy is kept per user and company ("lastPrefetchAt|…").
      const at = await new Promise((resolve) => {
        const r = db.transaction("meta").objectStore("meta").getAll(IDBKeyRange.bound("lastPrefetchAt", "lastPrefetchAt\uffff"));
        r.onsuccess = () => resolve(r.result);
      });
      db.close();
      return at.some((t) => typeof t === "string");
    }),
  );

  // The engine: the sales as the gateway queued them, then one pass asked for.
  const start = Date.parse("2026-12-15T08:00:00.000Z");
  const who = { uid: user.uid, tenantId: user.tenantId, storeId: user.stores[0].id };
  const rows = Array.from({ length: SALES }, (_, i) => {
    const at = new Date(start + i * 1000).toISOString();
    return outboxRow(who, "invoice.emit", "POST", "/invoices", body(i, at), key(), { createdAt: at });
  });
  // The plain loop: the same bodies, from the same page, one after another.
  const plainLoop = () =>
    page.call(
    async (origin, token, store, bodies) => {
      const t = performance.now();
      for (const b of bodies) {
        const post = (key) =>
          fetch(origin + "/api/invoices", {
            method: "POST",
            headers: { Authorization: "Bearer " + token, "Content-Type": "application/json", "X-Store-Id": store, "Idempotency-Key": key },
            body: JSON.stringify(b),
          });
        // This engine now and then refuses a request to the local address ("target IP address space
        // of unknown"); sent again under its key it is one sale, as the engine's own retry would be.
        const key = "loop_" + crypto.randomUUID();
        const answer = await post(key).catch(() => post(key));
        if (answer.status !== 201) throw new Error("loop: " + answer.status + " " + (await answer.text()));
      }
      return performance.now() - t;
    },
    cloud.origin,
    token,
    who.storeId,
    rows.map((r) => r.body),
    );
  let loopMs = RECEIPTS ? await plainLoop() : null;

  for (let i = 0; i < rows.length; i += 200) await putOutboxRows(page, rows.slice(i, i + 200));
  // Kept out, the receipts wait behind their print lock, held by the benchmark until the end.
  if (!RECEIPTS)
    await page.call(() => {
      navigator.locks.request("zuvarento-receipts", () => new Promise(() => undefined));
    });
  // Passes are asked for as the engine's own timer would: one, and another only after it ended (a
  // pass stops at its time limit). Each "online" also renews the page's cached answers, so asking
  // again while a pass runs would measure the dashboard reloading, not the engine.
  const passEnded = () =>
    page.call(
      () =>
        new Promise((resolve) => {
          addEventListener("zuvarento-synced", () => resolve(true), { once: true });
          dispatchEvent(new Event("online"));
        }),
    );
  const t0 = performance.now();
  for (;;) {
    await passEnded();
    const { left, refused } = await outboxCounts(page);
    if (refused > 0) throw new Error("refused: " + JSON.stringify((await outboxRows(page)).find((r) => r.error && r.status !== "pending")));
    if (left === 0) break;
  }
  const engineMs = performance.now() - t0;
  const receiptsOut = RECEIPTS ? SALES - (await outboxCounts(page)).receiptsOwed : 0;
  loopMs ??= await plainLoop();

  const documents = (await cloud.call("GET", "/api/documents", undefined, token)).data.total;
  if (documents !== 2 * SALES) throw new Error(`expected ${2 * SALES} documents, found ${documents}`);
  console.log(`sales: ${SALES}, receipts ${RECEIPTS ? "printed after the pass" : "kept out"}`);
  console.log(`engine (queued to outbox empty): ${(engineMs / 1000).toFixed(2)} s, ${(engineMs / SALES).toFixed(1)} ms a sale`);
  if (RECEIPTS) console.log(`receipts printed when the outbox emptied: ${receiptsOut} of ${SALES} (the loop ran first)`);
  console.log(`plain loop (same bodies, same page): ${(loopMs / 1000).toFixed(2)} s, ${(loopMs / SALES).toFixed(1)} ms a sale`);
  console.log(`ratio engine / loop: ${(engineMs / loopMs).toFixed(2)}×`);
} catch (e) {
  console.error(host ? "host output:\n" + host.output().slice(-3000) : "");
  throw e;
} finally {
  await host?.stop();
  await cloud.stop();
  fs.rmSync(temp, { recursive: true, force: true });
}
