// The documents screens in the real host (Qt WebEngine 6.4) against the real cloud service: an
// invoice-receipt issued through the service turns from waiting to validated on the list, opens on
// its page through a number that holds "/" and a space, shows its receipt page and its PDF, takes a
// partial credit note, and a pro-forma becomes an invoice-receipt.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CHECK } from "./engine-css.mjs";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

let temp;
let started;
let page;
let api;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-documents-"));
const test = testWithShots(shots, () => page);

const CUSTOMER = { name: "Kianda Comércio, Lda", nif: "5000000000" };

async function issue(body) {
  const { invoice } = await api("POST", "/api/invoices", { customer: CUSTOMER, ...body });
  return invoice;
}

const shot = (name) => page.screenshot(path.join(shots, name + ".png"));

before(async () => {
  if (NOT_BUILT) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-documents-"));
  started = await startSignedIn(temp, {
    email: `documentos-${process.pid}@e2e.ao`,
    tenant: { name: "Mercearia da Ana" },
    // The tax authority answers only when the test says so.
    cloudArgs: ["--agt-delay", "3600"],
    // Every style these screens add is recorded as written, to be checked against the engine at the end.
    record: true,
    prepare: async (call) => {
      const key = execFileSync("openssl", ["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"]).toString();
      await call("POST", "/api/tenant/fe-key", { privateKey: key });
    },
  });
  ({ page, api } = started);
});

after(async () => {
  await started?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("documents in the real host", { skip: NOT_BUILT }, () => {
  let fr;

  test("an invoice-receipt turns from waiting to validated on the list", async () => {
    fr = await issue({ invoiceType: "FR", items: [{ description: "Caixa de água", quantity: 2, unitPrice: 100, iva: 14 }], paymentMethod: "Dinheiro", format: "A4" });
    assert.match(fr.invoiceNumber, /^FR \d{4}\/1$/);
    await page.open("/app/documentos");
    await page.waitForText(fr.invoiceNumber);
    await page.waitForText("A validar na AGT");
    await page.waitForText("Total fiscal: 228,00 Kz");
    await shot("lista-a-validar");
    // The tax authority answers now; the list's next automatic refresh tells it.
    await api("POST", "/api/test/agt", { invoiceNumber: fr.invoiceNumber, outcome: "VALID", now: true });
    await page.waitForText("Validada pela AGT", 30000);
    const { local } = await api("GET", "/api/invoices/" + encodeURIComponent(fr.invoiceNumber));
    fr = local;
    await page.waitForText(fr.agtDocumentNo);
    await shot("lista-validada");
    // At 1280 px the row's actions stand whole inside the list: no sideways scroll hides the menu.
    const fit = await page.evaluate(`(() => {
      const table = document.querySelector("table");
      let box = table.parentElement;
      while (box && !/auto|scroll/.test(getComputedStyle(box).overflowX)) box = box.parentElement;
      const menu = document.querySelector('button[aria-label^="Acções de "]').getBoundingClientRect();
      const edge = (box ?? table).getBoundingClientRect();
      return { width: innerWidth, over: box ? box.scrollWidth - box.clientWidth : 0, menuRight: menu.right, boxRight: edge.right };
    })()`);
    assert.equal(fit.width, 1280);
    assert.ok(fit.over <= 0 && fit.menuRight <= fit.boxRight, JSON.stringify(fit));
  });

  test("its page opens through a number holding '/' and a space, with its receipt page and PDF", async () => {
    await page.click({ css: `tr[data-number="${fr.invoiceNumber}"]` });
    const detail = "/app/documentos/" + encodeURIComponent(fr.invoiceNumber);
    await page.waitForPath(detail);
    await page.waitForText("Estado na AGT");
    await page.waitForText("N.º AGT: " + fr.agtDocumentNo);
    await page.waitForText("Caixa de água");
    await shot("documento");

    await page.click({ contains: "Talão 80 mm" });
    await page.waitForPath(detail + "/talao");
    await page.waitForText("Talão de 80 mm");
    await page.waitForText(fr.agtDocumentNo);
    await page.click({ contains: "Voltar ao documento" });
    await page.waitForPath(detail);

    const before = new Set((await started.host.targets()).map((t) => t.id));
    await page.click({ contains: "Abrir PDF" });
    const pdf = await waitFor("the PDF window", async () => (await started.host.targets()).find((t) => !before.has(t.id) && /\.pdf$/i.test(t.url)), 30000);
    assert.ok(decodeURIComponent(pdf.url).includes(fr.invoiceNumber.replace("/", "-")), pdf.url);
  });

  test("a partial credit note from its page", async () => {
    await page.click({ contains: "Anular / rectificar factura" });
    await page.waitForText("Acções da factura");
    await page.click({ contains: "Rectificar factura" });
    await page.click({ text: "Continuar" });
    await page.waitForText("Indique o que sai da factura.");
    await page.type('input[aria-label="Retirar Caixa de água"]', "1");
    await page.type("textarea", "Uma caixa chegou partida");
    await page.waitForText("114,00 Kz");
    await shot("nota-de-credito");
    await page.click({ text: "Emitir nota de crédito" });
    const nc = await waitFor("the credit note's page", async () => {
      const p = decodeURIComponent(await page.path());
      return /^\/app\/documentos\/NC \d{4}\/1$/.test(p) ? p.slice("/app/documentos/".length) : null;
    });
    await page.waitForText("Rectifica " + fr.invoiceNumber + " · Uma caixa chegou partida");
    const { local } = await api("GET", "/api/invoices/" + encodeURIComponent(nc));
    assert.equal(local.total, 114);
    const credited = (await api("GET", "/api/invoices/" + encodeURIComponent(fr.invoiceNumber))).local;
    assert.equal(credited.creditStatus, "RECTIFICADA");
    assert.deepEqual(credited.creditedQty, [1]);
  });

  test("a pro-forma becomes an invoice-receipt", async () => {
    const pf = await issue({ invoiceType: "PROFORMA", items: [{ description: "Mesa", quantity: 1, unitPrice: 500, iva: 14 }], validityDays: 15 });
    await page.open("/app/documentos/" + encodeURIComponent(pf.invoiceNumber));
    await page.waitForText("Pró-formas não têm valor fiscal.");
    await page.click({ contains: "Converter em Factura-Recibo" });
    await page.waitForText("Como o cliente pagou?");
    await page.click({ contains: "Dinheiro" });
    await page.click({ text: "Converter" });
    await page.waitForText("Conversão da factura " + pf.invoiceNumber, 30000);
    const path2 = decodeURIComponent(await page.path());
    assert.match(path2, /^\/app\/documentos\/FR \d{4}\/2$/);
    await shot("conversao");
    assert.deepEqual(page.errors, []);
  });

  test("every style the documents screens added holds in the host's engine", async () => {
    const { problems, rules } = await page.evaluate(CHECK);
    assert.ok(rules > 0);
    assert.deepEqual(problems, []);
  });
});
