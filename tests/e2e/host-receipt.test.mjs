// The 80 mm receipt in the real host (Qt WebEngine 6.4) through its real silent print command to
// the private CUPS server's PDF queue: laid out by the page's receipt module from a document the
// page is handed for the receipt page's two service calls (the document and the print count).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CLOUD_EXE, HOST_EXE, SITE_DIR, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const OUT = process.env.ZUV_TEST_PDF_OUT;
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const missing = [HOST_EXE, CLOUD_EXE, path.join(SITE_DIR, "index.html")].find((f) => !fs.existsSync(f));
const skip = missing ? `${missing} is missing: build first` : !OUT || !QUEUE ? "no private CUPS server (tools/cups-test-server.sh start)" : false;

let temp;
let cloud;
let host;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-receipt-"));

function fixture(number, lines) {
  return {
    invoiceType: "FR",
    invoiceNumber: number,
    agtDocumentNo: "FR KIA2026/" + number.split("/")[1],
    agtStatus: "VALID",
    issuedAt: "2026-12-15T10:30:00Z",
    issuedByName: "Ana Bela",
    customerName: "Consumidor final",
    customerNif: "999999999",
    items: Array.from({ length: lines }, (_, i) => ({ description: `Linha ${i + 1} <b>&"`, quantity: 1, unitPrice: 100, iva: 14 })),
    total: lines * 114,
    paymentMethod: "Dinheiro",
  };
}

// The receipt page's two service calls answered in the page: the document, and a print count
// that makes every print after the first a copy.
async function handDocuments(docs) {
  await page.call((all) => {
    const printed = {};
    const real = window.fetch.bind(window);
    window.fetch = async (input, init) => {
      const url = new URL(typeof input === "string" ? input : input.url);
      const m = /\/api\/invoices\/([^/]+)(\/printed)?$/.exec(url.pathname);
      if (!m) return real(input, init);
      const number = decodeURIComponent(m[1]);
      const json = (body) => new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/json" } });
      if (m[2]) {
        printed[number] = (printed[number] ?? 0) + 1;
        return json({ success: true, copy: printed[number] > 1 });
      }
      return json({ success: true, local: { ...all[number], printCount: printed[number] ?? 0 }, invoice: {} });
    };
  }, docs);
}

async function open(route) {
  await page.call((r) => {
    history.pushState({}, "", r);
    dispatchEvent(new PopStateEvent("popstate"));
  }, route);
}

const pdfs = () => new Set(fs.readdirSync(OUT).filter((f) => f.endsWith(".pdf")));

async function printed(before) {
  return waitFor(
    "a new PDF from the queue",
    () => {
      const file = [...pdfs()].find((f) => !before.has(f));
      if (!file) return null;
      const full = path.join(OUT, file);
      return fs.readFileSync(full).toString("latin1").trimEnd().endsWith("%%EOF") ? full : null;
    },
    60000,
  );
}

function info(pdf) {
  const text = execFileSync("pdfinfo", [pdf]).toString();
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(text);
  return { pages: Number(/Pages:\s+(\d+)/.exec(text)[1]), widthMm: (w * 25.4) / 72, heightMm: (h * 25.4) / 72 };
}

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
  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  const email = `recibo-${process.pid}@e2e.ao`;
  const made = await cloud.call("POST", "/api/test/users", { email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda" } });
  assert.ok(made.status < 300, JSON.stringify(made.data));
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  await page.call(
    (queue) => {
      localStorage.setItem("zuvarento.print.silent", "1");
      localStorage.setItem("zuvarento.print.printer", queue);
    },
    QUEUE,
  );
  await handDocuments({ "FR 2026/1": fixture("FR 2026/1", 20), "FR 2026/2": fixture("FR 2026/2", 200) });
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("receipts in " + shots);
});

describe("the receipt in the real host, printed silently", { skip }, () => {
  test("comes out 80 mm wide and as long as its content, with the tax-authority number; a reprint is a copy", async () => {
    await open("/app/documentos/" + encodeURIComponent("FR 2026/1") + "/talao");
    await page.waitForText("Talão de 80 mm");
    await page.waitForText("Factura-Recibo · Original");
    let before = pdfs();
    await page.click({ text: "Imprimir" });
    const first = await printed(before);
    const size = info(first);
    assert.equal(size.pages, 1);
    assert.ok(Math.abs(size.widthMm - 80) < 0.5, "width " + size.widthMm);
    const blank = blankBelowMm(first, "talao");
    assert.ok(blank < 12, `${blank} mm of blank paper under the receipt`);
    const text = execFileSync("pdftotext", [first, "-"]).toString();
    for (const expected of ["FR KIA2026/1", "Obrigado pela preferência", "Factura-Recibo · Original", 'Linha 20 <b>&"', "TOTAL Kz", "2 280,00"])
      assert.ok(text.includes(expected), `"${expected}" on the receipt:\n${text}`);

    before = pdfs();
    await page.click({ text: "Imprimir" });
    const again = await printed(before);
    assert.ok(execFileSync("pdftotext", [again, "-"]).toString().includes("Factura-Recibo · 2.ª via"));
  });

  test("a receipt of 200 lines prints whole on one length of paper", async () => {
    await open("/app/documentos/" + encodeURIComponent("FR 2026/2") + "/talao");
    await page.waitForText("FR KIA2026/2");
    const before = pdfs();
    await page.click({ text: "Imprimir" });
    const pdf = await printed(before);
    const size = info(pdf);
    assert.equal(size.pages, 1);
    assert.ok(size.heightMm > 600, "height " + size.heightMm);
    assert.ok(blankBelowMm(pdf, "talao-200") < 16);
    const text = execFileSync("pdftotext", [pdf, "-"]).toString();
    assert.ok(text.includes("Linha 1 <b>") && text.includes("Linha 200 <b>") && text.includes("Obrigado pela preferência"));
  });
});
