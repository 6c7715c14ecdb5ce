// The 80 mm receipt end to end: a Factura-Recibo issued by the real cloud service and validated by
// its simulated tax authority, opened on its receipt page in the real host (Qt WebEngine 6.4) by
// its number (a "/" and a space in it), and printed through the host's silent print command to the
// private CUPS server's PDF queue. The paper is then read back with pdfinfo, pdftotext and pdftoppm.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CLOUD_EXE, HOST_EXE, SITE_DIR, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { pdfWrittenSince, pdfsIn } from "./queue-pdfs.mjs";
import { png } from "./png.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const OUT = process.env.ZUV_TEST_PDF_OUT;
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const STOPPED = process.env.ZUV_TEST_STOPPED_QUEUE;
const missing = [HOST_EXE, CLOUD_EXE, path.join(SITE_DIR, "index.html")].find((f) => !fs.existsSync(f));
const skip = missing ? `${missing} is missing: build first` : !OUT || !QUEUE || !STOPPED ? "no private CUPS server (tools/cups-test-server.sh start)" : false;

let temp;
let cloud;
let host;
let page;
let token;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-receipt-"));

/** The company's logo: an 8×4 black grey-scale PNG. */
const logoPng = () => png(8, 4, Buffer.alloc(4 * 9), 0);

async function api(method, p, body, headers = {}) {
  const raw = Buffer.isBuffer(body);
  const answer = await fetch(cloud.origin + p, {
    method,
    headers: { Authorization: "Bearer " + token, ...(raw ? {} : { "Content-Type": "application/json" }), ...headers },
    body: body === undefined ? undefined : raw ? body : JSON.stringify(body),
  });
  const data = await answer.json().catch(() => ({}));
  assert.ok(answer.ok, `${method} ${p}: ${answer.status} ${JSON.stringify(data)}`);
  return data;
}

let issued = 0;
/** A Factura-Recibo of `lines` lines from the service, still waiting for the tax authority. */
async function issuePendingFr(lines) {
  const items = Array.from({ length: lines }, (_, i) => ({ description: `Linha ${i + 1} <b>&"`, quantity: 1, unitPrice: 100, iva: 14 }));
  const body = { invoiceType: "FR", customer: { name: "Consumidor final", nif: "999999999" }, items, paymentMethod: "Dinheiro" };
  const { invoice } = await api("POST", "/api/invoices", body, { "Idempotency-Key": `talao-${process.pid}-${++issued}` });
  assert.equal(invoice.agtStatus, "PENDING");
  return invoice;
}

/** The tax authority's answer for the document, at once; answers the document as validated. */
async function validate(number) {
  const { documents } = await api("POST", "/api/test/agt", { invoiceNumber: number, now: true });
  assert.deepEqual(documents, [number]);
  const { local } = await api("GET", "/api/invoices/" + encodeURIComponent(number));
  assert.equal(local.agtStatus, "VALID");
  assert.ok(local.agtDocumentNo && local.qrData, JSON.stringify(local));
  return local;
}

const issueFr = async (lines) => validate((await issuePendingFr(lines)).invoiceNumber);

async function open(number) {
  await page.call((r) => {
    history.pushState({}, "", r);
    dispatchEvent(new PopStateEvent("popstate"));
  }, "/app/documentos/" + encodeURIComponent(number) + "/talao");
}

const pdfs = () => pdfsIn(OUT);

async function printed(before) {
  return waitFor(
    "a new PDF from the queue",
    () => {
      const file = pdfWrittenSince(OUT, before);
      if (!file) return null;
      const full = path.join(OUT, file);
      return fs.readFileSync(full).toString("latin1").trimEnd().endsWith("%%EOF") ? full : null;
    },
    60000,
  );
}

/** Presses the receipt page's print button and waits for the queue's PDF. */
async function printOnce() {
  const before = pdfs();
  await page.click({ text: "Imprimir" });
  return printed(before);
}

function info(pdf) {
  const text = execFileSync("pdfinfo", [pdf]).toString();
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(text);
  return { pages: Number(/Pages:\s+(\d+)/.exec(text)[1]), widthMm: (w * 25.4) / 72, heightMm: (h * 25.4) / 72 };
}

const textOf = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"]).toString();

// Blank paper under the last printed row, in millimetres (at 10 dots per millimetre).
function blankBelowMm(pdf, name) {
  const base = path.join(shots, name);
  execFileSync("pdftoppm", ["-r", "254", "-gray", "-singlefile", pdf, base]);
  execFileSync("pdftoppm", ["-r", "100", "-png", "-singlefile", pdf, base]);
  const pgm = fs.readFileSync(base + ".pgm");
  const header = pgm.toString("latin1", 0, 40).split(/\s+/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = pgm.subarray(pgm.length - width * height);
  let last = 0;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      if (data[y * width + x] < 128) {
        last = y;
        break;
      }
  return (height - 1 - last) / 10;
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-receipt-"));
  cloud = await startCloud(temp);
  const email = `recibo-${process.pid}@e2e.ao`;
  const made = await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } });
  assert.ok(made.status < 300, JSON.stringify(made.data));
  const signedIn = await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD });
  assert.equal(signedIn.status, 200, JSON.stringify(signedIn.data));
  token = signedIn.data.idToken;
  // The company's signing key (so documents go to the tax authority) and its logo.
  const key = execFileSync("openssl", ["genpkey", "-algorithm", "ed25519"]).toString();
  await api("POST", "/api/tenant/fe-key", { privateKey: key });
  await api("POST", "/api/tenant/logo", logoPng(), { "Content-Type": "image/png" });

  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  await page.call(
    (queue) => {
      localStorage.setItem("zuvarento.print.silent", "1");
      localStorage.setItem("zuvarento.print.printer", queue);
    },
    QUEUE,
  );
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("receipts in " + shots);
});

describe("a receipt of a document from the service, printed silently in the real host", { skip }, () => {
  test("comes out 80 mm wide and as long as its content, with the tax-authority number and the logo; a reprint is a 2.ª via", async () => {
    const doc = await issueFr(20);
    assert.match(doc.invoiceNumber, /^FR \d{4}\/\d+$/);
    await open(doc.invoiceNumber);
    await page.waitForText("Talão de 80 mm");
    await page.waitForText(doc.agtDocumentNo);
    await page.waitForText("Factura-Recibo · Original");
    // The preview centres the logo and the QR code as the paper does.
    const offCentre = await page.evaluate(`(() => {
      const box = document.querySelector('[data-testid="receipt-preview"]').getBoundingClientRect();
      return [...document.querySelectorAll('[data-testid="receipt-preview"] img')].map((img) => {
        const r = img.getBoundingClientRect();
        return Math.round(r.left + r.width / 2 - (box.left + box.width / 2));
      });
    })()`);
    assert.equal(offCentre.length, 2);
    for (const dx of offCentre) assert.ok(Math.abs(dx) <= 2, "images off the middle of the preview by " + offCentre.join(", ") + " px");
    await page.screenshot(path.join(shots, "talao-ecra.png"));

    const first = await printOnce();
    const size = info(first);
    assert.equal(size.pages, 1);
    assert.ok(Math.abs(size.widthMm - 80) < 0.5, "width " + size.widthMm);
    const blank = blankBelowMm(first, "talao");
    assert.ok(blank < 12, `${blank} mm of blank paper under the receipt`);
    const text = textOf(first);
    for (const expected of [doc.agtDocumentNo, doc.invoiceNumber, "Obrigado pela preferência", "Factura-Recibo · Original", 'Linha 20 <b>&"', "TOTAL Kz", "2 280,00", "Kianda Comércio, Lda"])
      assert.ok(text.includes(expected), `"${expected}" on the receipt:\n${text}`);
    // The logo and the QR code travel inside the job.
    const images = execFileSync("pdfimages", ["-list", first]).toString().trim().split("\n").slice(2);
    assert.ok(images.length >= 2, "images on the receipt:\n" + images.join("\n"));

    const again = await printOnce();
    const copyText = textOf(again);
    assert.ok(copyText.includes("Factura-Recibo · 2.ª via"), copyText);
    assert.ok(copyText.includes(doc.agtDocumentNo));
  });

  test("opened as a new page load by its address, and printed while the tax-authority number is on its way, the receipt waits for the number", async () => {
    const pending = await issuePendingFr(3);
    await page.goto("/app/documentos/" + encodeURIComponent(pending.invoiceNumber) + "/talao");
    await page.waitForText("Talão de 80 mm");
    await page.waitForText(pending.invoiceNumber);
    const before = pdfs();
    await page.click({ text: "Imprimir" });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const doc = await validate(pending.invoiceNumber);
    const text = textOf(await printed(before));
    assert.ok(text.includes(doc.agtDocumentNo), text);
    assert.ok(text.includes(pending.invoiceNumber));
  });

  test("a receipt of 200 lines prints whole on one length of paper", async () => {
    const doc = await issueFr(200);
    await open(doc.invoiceNumber);
    await page.waitForText(doc.agtDocumentNo);
    const pdf = await printOnce();
    const size = info(pdf);
    assert.equal(size.pages, 1);
    assert.ok(size.heightMm > 600, "height " + size.heightMm);
    assert.ok(blankBelowMm(pdf, "talao-200") < 16);
    const text = textOf(pdf);
    for (const expected of ["Linha 1 <b>", "Linha 200 <b>", "22 800,00", doc.agtDocumentNo, "Obrigado pela preferência"])
      assert.ok(text.includes(expected), `"${expected}" on the receipt`);
  });

  test("a printer that cannot print sends the receipt to the PDF window; the button's spinner sits in its middle and the toasts stack in the corner", async () => {
    const doc = await issueFr(2);
    await open(doc.invoiceNumber);
    await page.waitForText(doc.agtDocumentNo);
    await page.call((queue) => localStorage.setItem("zuvarento.print.printer", queue), STOPPED);
    // Where the spinner is the moment the busy button shows it.
    await page.evaluate(`(() => {
      window.__zuvSpinner = null;
      const seen = new MutationObserver(() => {
        const spinner = document.querySelector("button .chakra-spinner");
        if (!spinner || window.__zuvSpinner) return;
        const centre = (r) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
        window.__zuvSpinner = { spinner: centre(spinner.getBoundingClientRect()), button: centre(spinner.closest("button").getBoundingClientRect()) };
        seen.disconnect();
      });
      seen.observe(document.body, { subtree: true, childList: true });
    })()`);
    const failed = "Não foi possível imprimir sem perguntar. A abrir o PDF.";
    const toasts = () =>
      page.call((title) => {
        const roots = [...document.querySelectorAll('[data-scope="toast"][data-part="root"]')].filter((t) => t.innerText.includes(title));
        return roots.map((t) => {
          const r = t.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, state: t.dataset.state };
        });
      }, failed);
    for (let n = 1; n <= 2; n++) {
      await page.click({ text: "Imprimir" });
      await waitFor(`${n} toast(s) shown`, async () => (await toasts()).filter((t) => t.state === "open").length === n, 30000);
    }
    await new Promise((resolve) => setTimeout(resolve, 800));
    await page.screenshot(path.join(shots, "toasts.png"));

    const spinner = await page.evaluate("window.__zuvSpinner");
    assert.ok(spinner, "the busy button showed no spinner");
    assert.ok(Math.abs(spinner.spinner.x - spinner.button.x) < 2 && Math.abs(spinner.spinner.y - spinner.button.y) < 2, JSON.stringify(spinner));

    const [older, newer] = (await toasts()).sort((a, b) => a.top - b.top);
    const { width, height } = await page.evaluate("({ width: innerWidth, height: innerHeight })");
    for (const t of [older, newer]) assert.ok(t.left >= 0 && t.right <= width && t.top >= 0 && t.bottom <= height, JSON.stringify({ t, width, height }));
    // Bottom end, the newest at the bottom, the older one above it and not under it.
    assert.ok(newer.bottom > height - 80 && newer.right > width - 80, JSON.stringify(newer));
    assert.ok(older.bottom <= newer.top + 1, JSON.stringify({ older, newer }));
    await page.call((queue) => localStorage.setItem("zuvarento.print.printer", queue), QUEUE);
  });
});
