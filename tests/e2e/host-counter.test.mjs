// The counter in the real host (Qt WebEngine 6.4) against the real cloud service and the private
// CUPS server: open the till, three codes typed at scanner speed, a sale paid part by card and part
// in cash with change, its receipt in the PDF queue, a sangria, and a blind closing printed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { pdfWrittenSince, pdfsIn } from "./queue-pdfs.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const OUT = process.env.ZUV_TEST_PDF_OUT;
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const skip = NOT_BUILT || (!OUT || !QUEUE ? "no private CUPS server (tools/cups-test-server.sh start)" : false);

// 399 + 2 × 100 + 1070 = 1669 Kz with VAT.
const PRODUCTS = [
  { name: "Água Kianda 1,5 L", barcode: "5601000000011", price: 350, iva: 14, stock: 50 },
  { name: "Pão de água", code: "PAO", barcode: "5601000000028", price: 100, iva: 0, scheme: "M10", stock: 50 },
  { name: "Arroz Tio Lucas 1 kg", barcode: "5601000000035", price: 1000, iva: 7, stock: 50 },
];
const SCANS = ["5601000000011", "2*5601000000028", "5601000000035"];

let temp;
let cloud;
let host;
let page;
let token;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-counter-"));

const pdfs = () => pdfsIn(OUT);
async function printed(before) {
  try {
    return await waitFor(
    "a new PDF from the queue",
    () => {
      const file = pdfWrittenSince(OUT, before);
      if (!file) return null;
      const full = path.join(OUT, file);
      return fs.readFileSync(full).toString("latin1").trimEnd().endsWith("%%EOF") ? full : null;
    },
    90000,
  );
  } catch (e) {
    // What the page said meanwhile (a print failure shows as a toast).
    const toasts = await page.call(() => [...document.querySelectorAll("[data-part=root][data-type]")].map((t) => t.innerText)).catch(() => []);
    throw new Error(`${e.message}; toasts: ${JSON.stringify(toasts)}; jobs: ${execFileSync("lpstat", ["-W", "all", "-o"]).toString()}`);
  }
}
const pdfText = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"]).toString().replace(/[\u00a0\u202f]/g, " ");
// Amounts are grouped with a no-break space: compared with a plain one.
const shown = (text) =>
  waitFor(`the text "${text}"`, () => page.call((t) => document.body.innerText.replace(/[\u00a0\u202f]/g, " ").includes(t), text));
const cartRows = () => page.call(() => [...document.querySelectorAll("[data-line]")].map((r) => r.innerText.replace(/[\s\u202f]+/g, " ")));

async function api(method, p, body) {
  const answer = await cloud.call(method, p, body, token);
  assert.ok(answer.status < 300, `${method} ${p}: ${answer.status} ${JSON.stringify(answer.data)}`);
  return answer.data;
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-counter-"));
  cloud = await startCloud(temp);
  const email = `balcao-${process.pid}@e2e.ao`;
  const made = await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, name: "Ana Bela", tenant: { name: "Kianda Comércio, Lda" } });
  assert.ok(made.status < 300, JSON.stringify(made.data));
  token = (await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD })).data.idToken;
  await api("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
  for (const p of PRODUCTS) await api("POST", "/api/products", { type: "fisico", unit: "un", ...p });

  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  await page.call((queue) => {
    localStorage.setItem("zuvarento.print.silent", "1");
    localStorage.setItem("zuvarento.print.printer", queue);
  }, QUEUE);
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("counter screenshots and prints in " + shots);
});

describe("the counter in the real host", { skip }, () => {
  test("opens the till, sells three scanned products with card and cash, takes a sangria and closes blind", { timeout: 240000 }, async () => {
    await page.call(() => {
      history.pushState({}, "", "/app/balcao");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.waitForText("Abrir a caixa");
    await page.type("input[inputmode=decimal]", "1000");
    await page.screenshot(path.join(shots, "abrir-caixa.png"));
    await page.click({ text: "Abrir caixa" });
    await page.waitForText("caixa aberta por");
    await page.screenshot(path.join(shots, "balcao-vazio.png"));

    // A scanner: each code and its Enter as fast as the protocol carries them, nothing awaited between.
    await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
    for (const code of SCANS) {
      await page.client.Input.insertText({ text: code });
      await page.press("Enter");
    }
    await waitFor("three lines in the cart", async () => (await cartRows()).length === 3);
    const rows = await cartRows();
    assert.match(rows[0], /Água Kianda/);
    assert.match(rows[1], /Pão de água 2 /);
    assert.match(rows[2], /Arroz Tio Lucas/);
    await shown("1 669,00 Kz");
    await page.screenshot(path.join(shots, "balcao-carrinho.png"));

    // 1000 by card, the rest in cash: 1000 handed over for 669, 331 of change.
    await page.click({ text: "Pagar (F4)" });
    await shown("Pagar 1 669,00 Kz");
    await page.click({ text: "TPA" });
    await page.type("[role=dialog] input[inputmode=decimal]", "1000");
    await page.click({ text: "Pagar o resto com outro método" });
    await page.waitForText("Falta");
    await page.type("[role=dialog] input[inputmode=decimal]", "1000");
    await shown("Troco 331,00 Kz");
    await page.screenshot(path.join(shots, "pagamento.png"));
    const before = pdfs();
    await page.click({ text: "Emitir e imprimir" });
    await page.waitForText("emitida");
    const receipt = pdfText(await printed(before));
    fs.writeFileSync(path.join(shots, "talao.txt"), receipt);
    for (const expected of ["Factura-Recibo · Original", "Água Kianda 1,5 L", "Pão de água", "Arroz Tio Lucas 1 kg", "TOTAL Kz", "1 669,00", "TPA", "Dinheiro", "Troco", "331,00"])
      assert.ok(receipt.includes(expected), `"${expected}" on the receipt:\n${receipt}`);
    await waitFor("the cart emptied", async () => (await cartRows()).length === 0);

    const current = (await api("GET", "/api/cash/current")).session;
    assert.equal(current.sales.count, 1);
    assert.equal(current.sales.byMethod["Dinheiro"], 669);
    assert.equal(current.sales.byMethod["TPA"], 1000);
    await page.waitForText("1 venda (");

    await page.click({ text: "Sangria" });
    await page.waitForText("Sangria (saída de dinheiro)");
    await page.type("[role=dialog] input[inputmode=decimal]", "200");
    await page.type("[role=dialog] input[maxlength='200']", "depósito no banco");
    await page.click({ text: "Registar" });
    await waitFor("the sangria stored", async () => (await api("GET", "/api/cash/current")).session.movements?.length === 1);
    await waitFor("the movement dialog closed", () => page.call(() => !document.querySelector("[role=dialog]")));
    await page.screenshot(path.join(shots, "depois-sangria.png"));

    // Blind count: 1000 + 669 − 200 = 1469 expected in the drawer, 1460 counted.
    await page.click({ text: "Fechar caixa" });
    await page.waitForText("Dinheiro na gaveta (com o fundo)");
    const seen = await page.call(() => document.querySelector("[role=dialog]").innerText);
    assert.doesNotMatch(seen, /esperado \d|1 469|1\u202f469|1\u00a0469/, "nothing expected shows before the count");
    await page.type("[role=dialog] input[inputmode=decimal]", "1460");
    await page.click({ css: "[role=dialog] button[type=submit]" });
    await page.waitForText("Caixa fechada");
    const result = await page.call(() => document.querySelector("[data-testid=closing-result]").innerText.replace(/[\u00a0\u202f]/g, " "));
    assert.match(result, /Dinheiro esperado 1 469,00 Kz · contado 1 460,00 Kz · -9,00 Kz/);
    assert.match(result, /TPA esperado 1 000,00 Kz · contado 0,00 Kz · -1 000,00 Kz/);
    await page.screenshot(path.join(shots, "caixa-fechada.png"));

    const beforeClosing = pdfs();
    await page.click({ text: "Imprimir fecho" });
    const closing = pdfText(await printed(beforeClosing));
    fs.writeFileSync(path.join(shots, "fecho.txt"), closing);
    for (const expected of ["FECHO DE CAIXA", "Kianda Comércio, Lda", "Fundo de maneio", "Sangria: depósito no banco", "Esperado", "1 469,00", "1 460,00", "DIFERENÇA TOTAL", "-1 009,00", "Assinatura"])
      assert.ok(closing.includes(expected), `"${expected}" on the closing report:\n${closing}`);

    await page.click({ text: "Concluir" });
    await page.waitForText("Abrir a caixa");
    assert.equal((await api("GET", "/api/cash/current")).session, null);
    assert.deepEqual(page.errors, []);
  });
});
