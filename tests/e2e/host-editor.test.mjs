// The document editor in the real host (Qt WebEngine 6.4) against the real service with its demo
// company: the customer picked from the catalogue's suggestions, a product chosen in the product
// picker with a quantity, the live preview, and an invoice-receipt issued and opened by its number.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "demo-e2e-segredo";
const PRODUCT = "Água mineral Pura 1,5 L";

let temp;
let started;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-editor-shots-"));
const test = testWithShots(shots, () => page);

const value = (css) => page.call((c) => document.querySelector(c)?.value ?? null, css);

before(async () => {
  if (NOT_BUILT) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-editor-"));
  started = await startSignedIn(temp, { demo: true, password: PASSWORD });
  ({ page } = started);
});

after(async () => {
  await started?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("the document editor in the real host", { skip: NOT_BUILT }, () => {
  test("issues an invoice-receipt to a catalogue customer with a product from the picker and opens it by its number", async () => {
    await page.open("/app/documentos/novo");
    await page.waitForText("Preencha à esquerda e veja o documento a ganhar forma à direita.");
    await page.waitForText("Falta: indique o cliente, indique o NIF do cliente, adicione pelo menos uma linha.");
    assert.equal(await page.call(() => document.querySelector('[role="radio"][aria-checked="true"]')?.innerText.trim()), "Factura-Recibo");
    await page.screenshot(path.join(shots, "editor-vazio.png"));

    // A tax id pasted with blanks and dashes is cleaned whole, not cut first.
    await page.type('input[name="customerNif"]', "500 - 012 - 3987");
    await waitFor("the cleaned tax id", async () => (await value('input[name="customerNif"]')) === "5000123987");

    // The customer from the catalogue's suggestions fills the tax id too.
    await page.type('input[name="customerName"]', "Kinaxixi");
    await page.click({ contains: "Mercado do Kinaxixi, Lda" });
    await waitFor("the customer's tax id", async () => (await value('input[name="customerNif"]')) === "5417123456");
    assert.equal(await value('input[name="customerName"]'), "Mercado do Kinaxixi, Lda");

    // The picker: search, choose, a quantity, back into the lines.
    await page.click({ text: "Escolher produtos" });
    await page.waitForText("Procurar por nome, SKU ou descrição").catch(() => undefined);
    await page.type('input[aria-label="Procurar produtos"]', "Pura 1,5");
    // What the store holds is shown on the row (the demo's own sales took some).
    const inStore = await waitFor("one product row with the store's stock", () =>
      page.call((name) => {
        const rows = [...document.querySelectorAll('[role="dialog"] [data-product]')];
        const held = rows.length === 1 && rows[0].innerText.includes(name) && /Nesta loja (\d+)/.exec(rows[0].innerText);
        return held ? held[1] : null;
      }, PRODUCT),
    );
    await page.click({ css: '[role="dialog"] [data-product]' });
    await page.waitForText("1 seleccionado");
    const qty = `input[aria-label="Quantidade de ${PRODUCT}"]`;
    await page.type(qty, "100000");
    await page.waitForText(`${PRODUCT}: só há ${inStore} nesta loja.`);
    await page.type(qty, "3");
    await page.screenshot(path.join(shots, "editor-picker.png"));
    await page.click({ text: "Adicionar à factura" });
    await waitFor("the picked line", async () => (await value('input[aria-label="Descrição (linha 1)"]')) === PRODUCT);
    assert.equal(await value('input[aria-label="Qtd (linha 1)"]'), "3");

    // 3 × 175 Kz at 14 %: 598,50 Kz on the sheet and on the button; nothing missing.
    await page.waitForText("Emitir Factura-Recibo · 598,50 Kz");
    assert.equal(await page.call(() => document.querySelector('[data-testid="missing"]')), null);
    const sheet = await page.call(() => document.querySelector('[data-testid="invoice-paper"]')?.innerText ?? "");
    for (const expected of ["RASCUNHO", "FR-·····", "Mercado do Kinaxixi, Lda", PRODUCT, "525,00 Kz", "IVA 14%", "73,50 Kz", "598,50 Kz", "Pagamento: TPA"])
      assert.ok(sheet.includes(expected), `"${expected}" on the sheet:\n${sheet}`);
    await page.screenshot(path.join(shots, "editor-preenchido.png"));

    // The 80 mm paper shows the receipt as it will print, still a draft and without a QR code.
    await page.click({ contains: "Talão 80 mm (C7)" });
    let tries = 0;
    await waitFor("the draft receipt", async () => {
      const shown = await page.call(() => {
        const box = document.querySelector('[data-testid="receipt-preview"]');
        return !!box && box.innerText.includes("FR-·····") && box.innerText.includes("TOTAL Kz") && !box.querySelector('img[alt="QR"]');
      });
      // A click that landed while the form was still moving is given again.
      if (!shown && ++tries % 20 === 0) await page.click({ contains: "Talão 80 mm (C7)" });
      return shown;
    });
    await page.screenshot(path.join(shots, "editor-talao.png"));
    await page.click({ text: "A4" });
    await waitFor("the sheet again", () => page.call(() => !!document.querySelector('[data-testid="invoice-paper"]')));

    await page.click({ contains: "Emitir Factura-Recibo" });
    const number = await waitFor(
      "the issued document's page",
      async () => {
        const p = await page.path();
        return p.startsWith("/app/documentos/FR") ? decodeURIComponent(p.slice("/app/documentos/".length)) : null;
      },
      20000,
    );
    assert.match(number, /^FR 20\d\d\/\d+$/);
    await page.waitForText("Factura-Recibo emitida");
    await waitFor("the document's own page", () =>
      page.call((n) => !document.body.innerText.includes("Preencha à esquerda") && document.querySelector("main")?.innerText.includes(n), number),
    );
    await page.screenshot(path.join(shots, "documento-emitido.png"));
    // The issue button left with the form: the focus is on the new page, never on the body.
    await waitFor("the focus on the document's page", () =>
      page.call(() => document.activeElement !== null && document.activeElement !== document.body && !!document.activeElement.closest("main")),
    );

    // The service holds what the editor sent, and going back does not return to the filled form.
    const doc = (await started.api("GET", "/api/invoices/" + encodeURIComponent(number))).local;
    assert.equal(doc.customerNif, "5417123456");
    assert.deepEqual(
      doc.items.map((i) => [i.description, i.quantity, i.unitPrice, i.iva]),
      [[PRODUCT, 3, 175, 14]],
    );
    assert.equal(doc.total, 598.5);
    await page.call(() => history.back());
    await waitFor("the page before the editor", async () => (await page.path()) === "/app");
    assert.deepEqual(page.errors, []);
  });
});
