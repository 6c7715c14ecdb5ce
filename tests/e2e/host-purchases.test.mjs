// The back room end to end in the real host (Qt WebEngine 6.4) against the real cloud service: a
// supplier made on its page, a purchase saved as a draft and then received (the stock and the
// expense seen on the pages and in the service), a product counted, saved and applied, a transfer
// between two stores with its note opening as a PDF that is read back, and the products template
// file imported.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CHECK } from "./engine-css.mjs";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const skip = NOT_BUILT;

// The products template exactly as the import dialog offers it.
const TEMPLATE =
  "\uFEFFnome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\r\n" +
  "Arroz agulha 25 kg;Físico;FIS-001;Saco de arroz agulha;12500,00;14;;50;10;\r\n" +
  "Consultoria fiscal (hora);Serviço;SRV-001;Hora de consultoria;15000,00;14;;;;\r\n" +
  "Livro escolar;Físico;FIS-002;Produto isento de IVA;3500,50;0;M00 - Regime Simplificado;20;5;\r\n";

const PRODUCT = "Óleo de palma 5 L";

let temp;
let started;
let page;
let api;
let stores;
let product;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-purchases-"));
const shot = (name) => page.screenshot(path.join(shots, name + ".png"));

const step = testWithShots(shots, () => page);

const levelIn = async (warehouseId) => ((await api("GET", "/api/stock/product/" + product)).levels.find((l) => l.warehouseId === warehouseId)?.qty ?? 0);

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-purchases-"));
  started = await startSignedIn(temp, {
    email: `compras-${process.pid}@e2e.ao`,
    tenant: { name: "Kianda Comércio, Lda", stores: ["Loja do Lobito"] },
    record: true,
    prepare: async (call, made) => {
      stores = made.stores.map((s) => s.id);
      const { item } = await call("POST", "/api/products", { name: PRODUCT, type: "fisico", code: "OLE-5", price: 4000, iva: 14, stock: 5, cost: 2000 });
      product = item.id;
    },
  });
  ({ page, api } = started);
});

after(async () => {
  await started?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("suppliers, purchases, counts, transfers and the import in the real host", { skip }, () => {
  step("a supplier is created on its page", async () => {
    await page.open("/app/fornecedores");
    await page.waitForText("A quem compra.");
    await page.click({ contains: "Adicionar o primeiro" });
    await page.type('#catalog-form input[maxlength="160"]', "Grossista do Kikolo");
    await page.type('#catalog-form input[placeholder="5000000000"]', "5000000000");
    await page.click({ text: "Guardar" });
    await page.waitForText("Fornecedor adicionado");
    await page.waitForText("Grossista do Kikolo");
    await shot("fornecedores");
    const { items } = await api("GET", "/api/suppliers");
    assert.deepEqual(
      items.map((s) => [s.name, s.nif]),
      [["Grossista do Kikolo", "5000000000"]],
    );
  });

  step("a purchase saved as a draft and then received puts the stock in and the expense in the accounts", async () => {
    await page.open("/app/compras");
    await page.waitForText("Mercadoria que entra.");
    await page.click({ contains: "Nova compra" });
    await page.waitForText("Linhas (custo sem IVA)");
    await page.choose("Fornecedor", "Grossista do Kikolo · 5000000000");
    await page.pickSuggestion('input[aria-label="Produto ou descrição"]', "Óleo", "OLE-5");
    await page.type('input[aria-label="Qtd"]', "10");
    await page.type('input[aria-label="Custo (Kz)"]', "2600");
    await page.waitForText("29\u00a0640,00 Kz");
    await shot("compra-editor");
    await page.click({ contains: "Guardar rascunho" });
    await page.waitForText("Rascunho CP-");
    const [draft] = (await api("GET", "/api/purchases")).items;
    assert.equal(draft.status, "DRAFT");
    assert.equal(await levelIn(stores[0]), 5, "a draft moves no stock");
    await waitFor("the draft on the list", async () => (await page.rowOf(draft.number))?.includes("Rascunho"));

    await page.click({ css: "tbody tr" });
    await page.waitForText("PDF da nota de encomenda");
    await page.click({ text: "Receber" });
    await page.waitForText(`Receber ${draft.number}?`);
    await page.click({ text: "Receber", within: '[role="alertdialog"]' });
    await page.waitForText("Compra recebida");
    await waitFor("the purchase received on the list", async () => (await page.rowOf(draft.number))?.includes("Recebida"));
    await shot("compras");

    const [purchase] = (await api("GET", "/api/purchases")).items;
    assert.equal(purchase.status, "RECEIVED");
    assert.equal(purchase.total, 29640);
    assert.equal(await levelIn(stores[0]), 15);
    const expenses = (await api("GET", "/api/expenses")).items;
    assert.deepEqual(
      expenses.map((e) => [e.supplierNif, e.base, e.iva, e.total, e.purchaseNumber]),
      [["5000000000", 26000, 14, 29640, purchase.number]],
    );
    // The cost is the average of the 5 at 2000 and the 10 at 2600.
    const { items } = await api("GET", "/api/products?q=OLE-5");
    assert.equal(items[0].cost, 2400);

    // The received purchase tells of its expense, which the expenses page lists; the stock page
    // shows what came in.
    await page.click({ css: "tbody tr" });
    await page.waitForText("1 despesa(s) registadas em Contabilidade.");
    await page.press("Escape");
    await page.open("/app/contabilidade/despesas");
    await waitFor("the purchase's expense on the expenses page", async () => (await page.rowOf(`Compra ${purchase.number} (IVA 14%)`))?.includes("29\u00a0640,00 Kz"));
    await shot("despesas");
    await page.open("/app/stock");
    await waitFor("the stock received on the stock page", async () => (await page.rowOf(PRODUCT))?.includes("15"));
  });

  step("a product counted, saved for later and applied", async () => {
    await page.click({ text: "Inventário" });
    await page.waitForText("Nova contagem neste armazém");
    await page.pickSuggestion('input[aria-label="Adicionar produto"]', "OLE", "OLE-5");
    await page.type(`input[aria-label="Contado: ${PRODUCT}"]`, "12");
    await waitFor("the difference counted", async () => (await page.rowOf("OLE-5"))?.includes("-3"));
    await shot("inventario");
    await page.click({ text: "Guardar para depois" });
    await page.waitForText("Inventário guardado");
    await page.waitForText("Por aplicar");
    assert.equal(await levelIn(stores[0]), 15, "a saved count moves no stock");
    await page.click({ text: "Aplicar" });
    await page.waitForText("Aplicado");
    assert.equal(await levelIn(stores[0]), 12);
    // Back on the levels, the count shows.
    await page.click({ text: "Stock" });
    await waitFor("the count on the stock page", async () => (await page.rowOf(PRODUCT))?.includes("12"));
  });

  step("a transfer between two stores opens its note as a PDF", async () => {
    await page.click({ text: "Transferências" });
    await page.waitForText("Transferir deste armazém");
    await page.choose("Para", "Loja do Lobito");
    await page.pickSuggestion('input[aria-label="Adicionar produto"]', "OLE", "OLE-5");
    await page.type(`input[aria-label="Quantidade: ${PRODUCT}"]`, "4");
    await waitFor("what stays", async () => (await page.rowOf("OLE-5"))?.includes("8"));
    await shot("transferencia");
    const before = new Set((await started.host.targets()).map((t) => t.id));
    await page.click({ contains: "Transferir e imprimir guia" });
    await page.waitForText("Transferência TR-");
    const window = await waitFor("the transfer note's PDF window", async () => (await started.host.targets()).find((t) => !before.has(t.id) && /\.pdf$/i.test(t.url)), 30000);
    const file = decodeURIComponent(new URL(window.url).pathname);
    assert.match(path.basename(file), /^\d{4}-\d\d-\d\d \d\dh\d\d TR-\d{4}-0001 Guia de transferência\.pdf$/);
    const text = execFileSync("pdftotext", ["-layout", file, "-"]).toString();
    for (const expected of ["Guia de transferência", "Kianda Comércio, Lda", "Loja principal", "Loja do Lobito", PRODUCT, "Recebido por"])
      assert.ok(text.includes(expected), `"${expected}" on the note:\n${text}`);
    assert.equal(await levelIn(stores[0]), 8);
    assert.equal(await levelIn(stores[1]), 4);
  });

  step("the products template file is tried, then imported", async () => {
    const file = path.join(temp, "modelo-produtos.csv");
    fs.writeFileSync(file, TEMPLATE);
    await page.open("/app/produtos");
    await page.click({ contains: "Importar CSV" });
    await page.waitForText("Importar produtos");
    await page.chooseFiles('input[aria-label="Ficheiro CSV"]', [file]);
    await page.waitForText("3 válidos");
    await page.waitForText("Livro escolar");
    await shot("importar");
    assert.deepEqual((await api("GET", "/api/products?q=FIS-002")).items, [], "the dry run writes nothing");
    await page.click({ text: "Importar 3 produtos" });
    await page.waitForText("3 produtos criados");
    await page.waitForText("Todas as linhas foram importadas.");
    const { items } = await api("GET", "/api/products?q=FIS-002");
    assert.deepEqual(
      items.map((p) => [p.name, p.price, p.iva, p.scheme, p.stock]),
      [["Livro escolar", 3500.5, 0, "M00", 20]],
    );
    assert.deepEqual(page.errors, []);
  });

  step("every style these screens added holds in the host's engine", async () => {
    const { problems, rules } = await page.evaluate(CHECK);
    assert.ok(rules > 0);
    assert.deepEqual(problems, []);
  });
});
