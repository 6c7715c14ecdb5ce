// Selling without network in the real host (Qt WebEngine 6.4) against the real cloud service and
// the private CUPS server. The network is cut with the DevTools protocol's network emulation while
// the payment dialog is open: the page sees its fetches fail and the web view go offline, as on a
// real cable pulled. The sale is kept in IndexedDB and listed as waiting; when the network returns
// the synchronisation engine issues it once and prints its receipt with the time of sale. A sale the
// service refuses shows "Tentar de novo" and "Descartar". A scan read while the offline sale's dialog
// goes, or typed while the sale is saved, is not lost.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CLOUD_EXE, HOST_EXE, SITE_DIR, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { pdfWrittenSince, pdfsIn } from "./queue-pdfs.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const OUT = process.env.ZUV_TEST_PDF_OUT;
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const missing = [HOST_EXE, CLOUD_EXE, path.join(SITE_DIR, "index.html")].find((f) => !fs.existsSync(f));
const skip = missing ? `${missing} is missing: build first` : !OUT || !QUEUE ? "no private CUPS server (tools/cups-test-server.sh start)" : false;

const PRODUCTS = [
  { name: "Água Kianda 1,5 L", barcode: "5601000000011", price: 350, iva: 14, stock: 50 },
  { name: "Bolo de ginguba", barcode: "5601000000042", price: 500, iva: 0, scheme: "M10", stock: 1 },
];

let temp;
let cloud;
let host;
let page;
let token;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-offline-"));

const pdfs = () => pdfsIn(OUT);
const printed = (before) =>
  waitFor(
    "a new PDF from the queue",
    () => {
      const file = pdfWrittenSince(OUT, before);
      if (!file) return null;
      const full = path.join(OUT, file);
      return fs.readFileSync(full).toString("latin1").trimEnd().endsWith("%%EOF") ? full : null;
    },
    180000,
  );
const pdfText = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"]).toString().replace(/[\u00a0\u202f]/g, " ");
const bodyText = () => page.call(() => document.body.innerText.replace(/[\u00a0\u202f]/g, " "));
const shown = (text, timeout = 30000) => waitFor(`the text "${text}"`, async () => (await bodyText()).includes(text), timeout);
const cartRows = () => page.call(() => document.querySelectorAll("[data-line]").length);

async function api(method, p, body) {
  const answer = await cloud.call(method, p, body, token);
  assert.ok(answer.status < 300, `${method} ${p}: ${answer.status} ${JSON.stringify(answer.data)}`);
  return answer.data;
}

/** The web view's network, as the page's own fetches and `navigator.onLine` see it. */
async function network(online) {
  await page.client.Network.enable();
  await page.client.Network.emulateNetworkConditions({ offline: !online, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
}

async function scan(code) {
  await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
  await page.client.Input.insertText({ text: code });
  await page.press("Enter");
  await waitFor("the line in the cart", async () => (await cartRows()) === 1);
}

/** Opens the payment dialog and cuts the network while it is open, until it offers to save. */
async function openPaymentOffline() {
  await page.click({ text: "Pagar (F4)" });
  await page.waitForText("Emitir e imprimir");
  await network(false);
  await shown("Guardar venda (sem internet)");
}

/** Pays in the dialog, cutting the network while it is open, and stores the sale offline. */
async function payOffline() {
  await openPaymentOffline();
  await page.click({ text: "Guardar venda (sem internet)" });
  try {
    await shown("Sem internet: venda guardada neste aparelho");
  } catch (e) {
    const toasts = await page.call(() => [...document.querySelectorAll("[data-part=root][data-type]")].map((t) => t.innerText)).catch(() => []);
    await page.screenshot(path.join(shots, "falhou.png"));
    throw new Error(`${e.message}; toasts: ${JSON.stringify(toasts)}; errors: ${JSON.stringify(page.errors)}`);
  }
  await waitFor("the cart emptied", async () => (await cartRows()) === 0);
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-offline-"));
  cloud = await startCloud(temp);
  const email = `offline-${process.pid}@e2e.ao`;
  const made = await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, name: "Ana Bela", tenant: { name: "Kianda Comércio, Lda" } });
  assert.ok(made.status < 300, JSON.stringify(made.data));
  token = (await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD })).data.idToken;
  await api("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
  await api("PATCH", "/api/stock/settings", { offlineQueue: true });
  for (const p of PRODUCTS) await api("POST", "/api/products", { type: "fisico", unit: "un", ...p });

  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  await page.call((queue) => {
    localStorage.setItem("zuvarento.print.silent", "1");
    localStorage.setItem("zuvarento.print.printer", queue);
  }, QUEUE);
  await page.goto("/app/balcao");
  await page.waitForText("Abrir a caixa");
  await page.type("input[inputmode=decimal]", "0");
  await page.click({ text: "Abrir caixa" });
  await page.waitForText("caixa aberta por");
});

after(async () => {
  await network(true).catch(() => undefined);
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("offline screenshots and prints in " + shots);
});

describe("the counter without network in the real host", { skip }, () => {
  test("a sale paid while the network goes is kept, listed as waiting, then issued once and printed as sold offline", { timeout: 360000 }, async () => {
    await scan("5601000000011");
    await payOffline();
    await shown("Vendas por emitir neste aparelho (1)");
    await shown("Por emitir");
    await shown("Sem internet: pode continuar a vender.");
    await page.screenshot(path.join(shots, "venda-guardada.png"));
    const queued = await page.evaluate(`(async () => {
      const db = await new Promise((ok, no) => { const r = indexedDB.open("zuvarento"); r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });
      const rows = await new Promise((ok) => { const r = db.transaction("outbox").objectStore("outbox").getAll(); r.onsuccess = () => ok(r.result); });
      db.close();
      return rows.map((r) => ({ kind: r.kind, status: r.status, label: r.label, soldOfflineAt: r.body.pos && r.body.pos.soldOfflineAt }));
    })()`);
    assert.equal(queued.length, 1);
    assert.equal(queued[0].kind, "invoice.emit");
    assert.match(queued[0].label.replace(/[\u00a0\u202f]/g, " "), /^Venda 399,00 Kz$/);
    assert.ok(queued[0].soldOfflineAt, JSON.stringify(queued));
    assert.equal((await api("GET", "/api/documents?page=1&pageSize=40")).documents.length, 0);

    const before = pdfs();
    await network(true);
    let pdf;
    try {
      pdf = await printed(before);
    } catch (e) {
      const docs = (await api("GET", "/api/documents?page=1&pageSize=40")).documents.map((d) => d.invoiceNumber + " printed " + d.printCount);
      const toasts = await page.call(() => [...document.querySelectorAll("[data-part=root][data-type]")].map((t) => t.innerText)).catch(() => []);
      throw new Error(`${e.message}; documents ${JSON.stringify(docs)}; toasts ${JSON.stringify(toasts)}; jobs: ${execFileSync("lpstat", ["-W", "all", "-o"]).toString()}`);
    }
    const receipt = pdfText(pdf);
    fs.writeFileSync(path.join(shots, "talao-sem-internet.txt"), receipt);
    assert.match(receipt, /Venda sem internet às \d\d\/\d\d\/\d{4}, \d\d:\d\d,\s+emitida depois/);
    assert.ok(receipt.includes("399,00"), receipt);
    await waitFor("the panel emptied", async () => !(await bodyText()).includes("Vendas por emitir neste aparelho"), 30000);
    const { documents } = await api("GET", "/api/documents?page=1&pageSize=40");
    assert.equal(documents.length, 1, JSON.stringify(documents));
    assert.equal((await api("GET", "/api/cash/current")).session.sales.count, 1);
  });

  test("a sale the service refuses shows its reason with Tentar de novo and Descartar", { timeout: 240000 }, async () => {
    await scan("5601000000042");
    await payOffline();
    await shown("Vendas por emitir neste aparelho (1)");
    // Meanwhile the last cake was sold elsewhere.
    const { current } = await api("GET", "/api/stock/warehouses");
    const bolo = (await api("GET", "/api/products?q=Bolo")).items[0];
    await api("POST", "/api/stock/adjust", { productId: bolo.id, warehouseId: current, qty: 0, reason: "vendido noutro balcão" });
    await network(true);
    await shown("Tentar de novo", 60000);
    await shown("Descartar");
    await page.screenshot(path.join(shots, "venda-recusada.png"));
    const panel = await page.call(() => document.querySelector("[data-testid=offline-sales]")?.innerText ?? "");
    assert.match(panel, /Vendas por emitir neste aparelho \(1\)/);
    assert.match(panel, /Falta: só há 0 de Bolo de ginguba/, panel);
    assert.equal((await api("GET", "/api/documents?page=1&pageSize=40")).documents.length, 1);
    assert.deepEqual(page.errors, []);
  });

  test("a scan read as the offline sale's dialog goes, behind a long task of the page, lands in the cart", { timeout: 240000 }, async () => {
    await scan("5601000000011");
    await openPaymentOffline();
    // In the task that takes the dialog away: where the focus is, then a long task (as a large
    // copy read on the page's thread once made) during which the scanner's keys arrive.
    await page.call(() => {
      const watch = new MutationObserver(() => {
        if (document.querySelector('[role="dialog"]')) return;
        watch.disconnect();
        window.__focusAtClose = document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName;
        console.log("zuv-long-task");
        const end = performance.now() + 1500;
        while (performance.now() < end);
      });
      watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    const typed = new Promise((resolve, reject) => {
      const off = page.client.Runtime.consoleAPICalled(({ args }) => {
        if (args[0]?.value !== "zuv-long-task") return;
        off();
        page.client.Input.insertText({ text: "5601000000011" })
          .then(() => page.press("Enter"))
          .then(resolve, reject);
      });
    });
    await page.click({ text: "Guardar venda (sem internet)" });
    await typed;
    await waitFor("the scanned line in the cart", async () => (await cartRows()) === 1, 15000).catch(async (e) => {
      const box = await page.call(() => document.querySelector('input[aria-label="Código ou nome do produto"]')?.value);
      throw new Error(`${e.message}; focus at the close: ${await page.evaluate("window.__focusAtClose")}; the box holds ${JSON.stringify(box)}`);
    });
    assert.equal(await page.evaluate("window.__focusAtClose"), "Código ou nome do produto");
    await network(true);
    await page.click({ text: "Limpar venda" }).catch(() => undefined);
    assert.deepEqual(page.errors, []);
  });

  test("a scanner's keys typed while the offline sale is saved wait for the search box and land in the cart", { timeout: 240000 }, async () => {
    await scan("5601000000011");
    await openPaymentOffline();
    await page.click({ text: "Guardar venda (sem internet)" });
    // At once, key by key as a scanner types: the dialog still holds the focus while the sale is saved.
    for (const ch of "5601000000011") await page.press(ch);
    await page.press("Enter");
    await shown("Sem internet: venda guardada neste aparelho");
    await waitFor("the scanned line in the cart", async () => (await cartRows()) === 1, 15000).catch(async (e) => {
      const box = await page.call(() => document.querySelector('input[aria-label="Código ou nome do produto"]')?.value);
      throw new Error(`${e.message}; the box holds ${JSON.stringify(box)}`);
    });
    assert.equal(await page.call(() => document.querySelector('input[aria-label="Código ou nome do produto"]')?.value), "");
    await network(true);
    await page.click({ text: "Limpar venda" }).catch(() => undefined);
    assert.deepEqual(page.errors, []);
  });
});
