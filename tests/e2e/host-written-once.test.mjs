// Writes the page sends, in the real host, with the answer lost after the service committed (the
// service's "drop" fault). The web engine may send the request again by itself (a kept-alive
// connection closed before the answer) or the page is told the network failed: then a write that
// may wait goes into the outbox under its key and the next pass sends it again, and a document's
// screen asks the service about its key when the user presses again. Each row drives the write once
// through its screen, lets the page resume, and counts what a doubled write would change. The
// queued writes, each kind cut off on its pass, have their own table in host-offline-sync.test.mjs;
// every write of the page's REST client has one against the real service in
// frontend/src/core/api/dropAfterCommit.integration.test.ts.
import { after, before, describe, test as nodeTest } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { outboxRows } from "./outbox-rows.mjs";
import { sleep, waitFor } from "./wait.mjs";

const skip = NOT_BUILT;

let temp;
let cloud;
let page;
let api;
let stop;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-once-shots-"));
const test = testWithShots(shots, () => page);
const WATER = { name: "Água Kianda 1,5 L", barcode: "5601000000011", type: "servico", unit: "un", price: 350, iva: 14 };

const OIL = "Óleo de soja 5 L";
const PRINT_QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const PRINT_OUT = process.env.ZUV_TEST_PDF_OUT;
const PRINTS = !!(PRINT_QUEUE && PRINT_OUT);
// Three products, two of them without a code and with an opening stock.
const IMPORTED =
  "\uFEFFnome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\r\n" +
  "Feijão manteiga 1 kg;Físico;;;1200,00;14;;30;5;\r\n" +
  "Açúcar branco 1 kg;Físico;;;900,00;14;;40;5;\r\n" +
  "Sal marinho 1 kg;Físico;SAL-1;;300,00;14;;;;\r\n";
// More answers lost than the engine ever sends a request again by itself when its kept-alive
// connection closed: the page is told the network failed, and its own road (the outbox, or the user
// pressing again under the write's key) meets the rest of the cut.
const LOST_ALL = 8;
/** What a row made, for the rows after it. */
const made = {};

/** The toasts shown since the row began. */
const toasts = () => page.call(() => [...document.querySelectorAll("[data-part=root][data-type]:not([data-seen])")].map((t) => t.innerText));

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-once-"));
  ({ cloud, page, api, stop } = await startSignedIn(temp, {
    email: `uma-vez-${process.pid}@e2e.ao`,
    tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" },
    prepare: async (owner) => {
      await owner("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
      await owner("PATCH", "/api/stock/settings", { offlineQueue: false });
      await owner("POST", "/api/products", { name: "Óleo de soja 5 L", type: "fisico", price: 100, iva: 14, stock: 2, stockAlert: 10 });
      await owner("POST", "/api/products", WATER);
    },
  }));
});

after(async () => {
  await stop?.();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

const WRITES = [
  {
    name: "Criar armazém",
    path: "/api/stock/warehouses",
    held: async () => (await api("GET", "/api/stock/warehouses")).warehouses.filter((w) => w.name === "Armazém do Cazenga").length,
    open: async () => {
      await page.open("/app/stock");
      await page.click({ text: "Definições" });
      await page.type("input[aria-label='Nome do armazém central']", "Armazém do Cazenga");
    },
    send: () => page.click({ text: "Criar armazém" }),
    // Created: the field is emptied; refused: a toast says why.
    settled: async () => (await page.call(() => document.querySelector("input[aria-label='Nome do armazém central']")?.value === "")) || (await toasts()).length > 0,
  },
  {
    name: "Encomendar o que falta",
    path: "/api/purchases/from-alerts",
    held: async () => (await api("GET", "/api/purchases")).total,
    open: async () => {
      await page.open("/app/compras");
      await page.locate({ text: "Encomendar o que falta" });
    },
    send: () => page.click({ text: "Encomendar o que falta" }),
    // Made: a toast names the draft; refused: a toast says why.
    settled: async () => (await toasts()).length > 0,
  },
  ...[
    ["a customer", "/app/clientes", "Clientes", "/api/customers", { "Nome ou denominação": "João Manuel", NIF: "005678901LA042" }],
    ["a supplier", "/app/fornecedores", "Fornecedores", "/api/suppliers", { "Nome ou denominação": "Distribuidora Kwanza, Lda", NIF: "5417999001" }],
    ["a category", "/app/categorias", "Categorias", "/api/categories", { Nome: "Bebidas" }],
  ].map(([name, screen, title, route, fields]) => ({
    name,
    path: route,
    held: async () => (await api("GET", route)).total,
    open: async () => {
      await page.open(screen);
      await waitFor(`the screen ${screen}`, async () => (await page.path()) === screen && page.call((t) => document.querySelector("h1")?.innerText === t, title));
      await page.click({ text: "Adicionar" });
      for (const [label, value] of Object.entries(fields)) await page.type(await page.field(label, "[role=dialog]"), value);
    },
    send: () => page.click({ text: "Guardar", within: "[role=dialog]" }),
    // Saved, at once or through the outbox: the drawer closes; refused: it says why.
    settled: () => page.call(() => !document.querySelector("[role=dialog]") || !!document.querySelector("[role=dialog] [role=alert]")),
  })),
  {
    // A PUT sent again after its commit must not come back as a conflict with itself.
    name: "a customer edited",
    path: "/api/customers/",
    method: "PUT",
    held: async () => (await api("GET", "/api/customers")).items.filter((c) => c.name === "João Manuel Neto").length,
    open: async () => {
      await page.open("/app/clientes");
      await page.click({ css: 'button[aria-label="Editar: João Manuel"]' });
      await page.type(await page.field("Nome ou denominação", "[role=dialog]"), "João Manuel Neto");
    },
    send: () => page.click({ text: "Guardar", within: "[role=dialog]" }),
    settled: () => page.call(() => !document.querySelector("[role=dialog]") || !!document.querySelector("[role=dialog] [role=alert]")),
    // Saved: the drawer closed, with no refusal of the resend in it.
    after: async () => assert.equal(await page.call(() => document.querySelector("[role=dialog]")?.innerText ?? null), null),
  },
  {
    name: "the suggested categories, all at once",
    path: "/api/categories/defaults",
    held: async () => (await api("GET", "/api/categories")).total,
    open: async function () {
      await page.open("/app/categorias");
      await page.waitForText("Categorias sugeridas");
      // Folded once the company has a category of its own (it may fold after it first shows).
      await waitFor("the suggestions unfolded", async () => {
        if (await page.call(() => [...document.querySelectorAll("button")].some((b) => b.innerText.includes("Adicionar todas (") && b.getClientRects().length > 0))) return true;
        if (await page.call(() => document.body.innerText.includes("Ver sugestões"))) await page.click({ contains: "Ver sugestões" });
        await sleep(300);
        return false;
      });
      // The suggestions not taken yet: "Bebidas" was made by hand above.
      this.once = Number(await page.call(() => /Adicionar todas \((\d+)\)/.exec(document.body.innerText)?.[1]));
      assert.ok(this.once > 1, "the suggestions offered");
    },
    send: () => page.click({ contains: "Adicionar todas (" }),
    settled: async () => (await toasts()).length > 0,
  },
  {
    name: "a store",
    path: "/api/team/stores",
    held: async () => (await api("GET", "/api/team/stores")).stores.length,
    open: async () => {
      await page.open("/app/lojas");
      await page.waitForText("Lojas e postos");
      await page.click({ contains: "Nova loja" });
      await page.type(await page.field("Nome", "[role=dialog]"), "Loja do Lobito");
    },
    send: () => page.click({ text: "Guardar", within: "[role=dialog]" }),
    settled: async () => (await toasts()).some((t) => /Loja criada|Não foi possível/.test(t)) || !!(await page.call(() => document.querySelector("[role=dialog] [role=alert]"))),
  },
  {
    name: "a stock adjustment",
    path: "/api/stock/adjust",
    held: async () => (await api("GET", "/api/stock/moves")).total,
    open: async () => {
      await page.open("/app/stock");
      await page.click({ text: "Stock", within: "[role=tablist]" });
      await page.waitForText("Óleo de soja 5 L");
      await page.click({ text: "Acertar" });
      await page.type("[role=dialog] input[aria-label='Quantidade real']", "7");
      await page.type("[role=dialog] input[aria-label='Motivo']", "embalagens partidas");
    },
    send: () => page.click({ text: "Acertar", within: "[role=dialog]" }),
    settled: () => page.call(() => !document.querySelector("[role=dialog]") || !!document.querySelector("[role=dialog] [role=alert]")),
  },
  {
    name: "a product",
    path: "/api/products",
    held: async () => (await api("GET", "/api/products")).total,
    open: async () => {
      await page.open("/app/produtos");
      await waitFor("the products", async () => (await page.path()) === "/app/produtos" && page.call(() => document.querySelector("h1")?.innerText === "Produtos e serviços"));
      await page.click({ text: "Adicionar" });
      await page.type(await page.field("Nome do Produto", "[role=dialog]"), "Arroz Tio Lucas 1 kg");
      await page.type("[role=dialog] input[aria-label='Preço (Kz)']", "900");
    },
    send: () => page.click({ text: "Criar produto", within: "[role=dialog]" }),
    settled: () => page.call(() => !document.querySelector("[role=dialog]") || !!document.querySelector("[role=dialog] [role=alert]")),
  },
  {
    name: "an expense",
    path: "/api/expenses",
    held: async () => (await api("GET", "/api/expenses")).total,
    open: async () => {
      await page.open("/app/contabilidade/despesas");
      await waitFor("the expenses", async () => (await page.path()) === "/app/contabilidade/despesas" && page.call(() => document.querySelector("h1")?.innerText === "Despesas e compras"));
      await page.click({ text: "Adicionar" });
      // The list behind has a "Categoria" filter of its own.
      await page.click({ css: '[role=dialog] button[aria-label="Categoria"]' });
      await page.click({ text: "Renda" });
      await page.type("[role=dialog] input[placeholder='Ex.: ENDE, Unitel, Grossista Kwanza']", "Imobiliária do Maculusso");
      await page.type("[role=dialog] input[inputmode=decimal]", "45000");
    },
    send: () => page.click({ text: "Guardar", within: "[role=dialog]" }),
    settled: () => page.call(() => !document.querySelector("[role=dialog]") || !!document.querySelector("[role=dialog] [role=alert]")),
  },
  ...[
    ["a stock count saved and applied, the answer of the save lost", "/api/stock/counts", "5", async () => (await api("GET", "/api/stock/counts")).total],
    ["a stock count saved and applied, the answer of the apply lost", "/api/stock/counts/", "4", async () => (await api("GET", "/api/stock/moves")).total],
  ].map(([name, route, counted, held]) => ({
    name,
    path: route,
    held,
    open: async () => {
      await page.open("/app/stock");
      await page.click({ text: "Inventário", within: "[role=tablist]" });
      await page.pickSuggestion("input[aria-label='Adicionar produto']", "Óleo", "Óleo de soja 5 L");
      await page.type("input[aria-label='Contado: Óleo de soja 5 L']", counted);
    },
    send: () => page.click({ text: "Aplicar ao stock" }),
    // Applied: the lines empty and the level is what was counted; refused: a toast says why.
    settled: async () => (await page.call(() => !document.querySelector("input[aria-label='Contado: Óleo de soja 5 L']"))) || (await toasts()).some((t) => /Não foi possível/.test(t)),
    after: async () => {
      const { items } = await api("GET", "/api/stock?warehouseId=" + encodeURIComponent((await api("GET", "/api/stock/warehouses")).current));
      assert.equal(items.find((l) => l.productName === "Óleo de soja 5 L")?.qty, Number(counted), "the level is what was counted, set once");
    },
  })),
  {
    name: "a purchase saved as a draft",
    cuts: LOST_ALL,
    path: "/api/purchases",
    held: async () => (await api("GET", "/api/purchases")).total,
    open: async () => {
      await page.open("/app/compras");
      await page.waitForText("Mercadoria que entra.");
      await page.click({ contains: "Nova compra" });
      await page.waitForText("Linhas (custo sem IVA)");
      // The editor shows the suppliers it last read and asks again: the choice waits for the list
      // that holds the supplier made above.
      await waitFor("the supplier on the editor's list", () =>
        page.call(() => [...document.querySelectorAll("[role=dialog] select option")].some((o) => o.textContent.includes("Distribuidora Kwanza"))),
      );
      await page.choose("Fornecedor", "Distribuidora Kwanza, Lda · 5417999001");
      await page.pickSuggestion('input[aria-label="Produto ou descrição"]', "Óleo", "Óleo de soja 5 L");
      await page.type('input[aria-label="Qtd"]', "10");
      await page.type('input[aria-label="Custo (Kz)"]', "80");
      await page.waitForText("912,00 Kz");
    },
    send: () => page.click({ contains: "Guardar rascunho" }),
    // Saved, at once or through the outbox: the editor closes; refused: it says why.
    settled: () => page.call(() => !document.querySelector("[role=dialog]") || !!document.querySelector("[role=dialog] [role=alert]")),
    after: async () => {
      const drafts = (await api("GET", "/api/purchases?status=DRAFT")).items.filter((p) => p.supplierName === "Distribuidora Kwanza, Lda");
      assert.equal(drafts.length, 1, JSON.stringify(drafts));
      made.draft = drafts[0];
    },
  },
  {
    name: "the purchase received",
    cuts: LOST_ALL,
    path: "/api/purchases/",
    held: async () => (await api("GET", "/api/stock/moves")).total,
    open: async function () {
      this.level = await levelOf(OIL);
      this.expenses = (await api("GET", "/api/expenses")).total;
      await page.open("/app/compras");
      await page.type('input[aria-label="Procurar por fornecedor, número ou factura"]', made.draft.number);
      await waitFor("the draft alone on the list", () => page.call((n) => [...document.querySelectorAll("tbody tr")].map((r) => r.innerText.includes(n)).join() === "true", made.draft.number));
      await page.click({ css: "tbody tr" });
      await page.waitForText("PDF da nota de encomenda");
      await page.click({ text: "Receber" });
      await page.waitForText(`Receber ${made.draft.number}?`);
    },
    send: () => page.click({ text: "Receber", within: '[role="alertdialog"]' }),
    // Received, at once or through the outbox: the viewer closes; refused: a toast says why.
    settled: async () => (await page.call(() => !document.querySelector("[role=dialog], [role=alertdialog]"))) || (await toasts()).some((t) => /Não foi possível/.test(t)),
    after: async function () {
      assert.equal((await api("GET", "/api/purchases/" + made.draft.id)).item.status, "RECEIVED");
      assert.equal(await levelOf(OIL), this.level + 10, "the stock came in once");
      assert.equal((await api("GET", "/api/expenses")).total, this.expenses + 1, "the purchase booked once");
    },
  },
  {
    name: "a stock transfer",
    cuts: LOST_ALL,
    path: "/api/stock/transfers",
    held: async () => (await api("GET", "/api/stock/transfers")).total,
    open: async function () {
      const { warehouses } = await api("GET", "/api/stock/warehouses");
      this.to = warehouses.find((w) => w.name === "Armazém do Cazenga").id;
      this.levels = [await levelOf(OIL), await levelOf(OIL, this.to)];
      await page.open("/app/stock");
      await page.click({ text: "Transferências", within: "[role=tablist]" });
      await page.waitForText("Transferir deste armazém");
      await page.choose("Para", "Armazém do Cazenga");
      await page.pickSuggestion('input[aria-label="Adicionar produto"]', "Óleo", "Óleo de soja 5 L");
      await page.type(`input[aria-label="Quantidade: ${OIL}"]`, "3");
    },
    send: () => page.click({ contains: "Transferir e imprimir guia" }),
    // Made, at once or through the outbox: the lines empty; refused: a toast says why.
    settled: async () => (await page.call((n) => !document.querySelector(`input[aria-label="Quantidade: ${n}"]`), OIL)) || (await toasts()).some((t) => /Não foi possível/.test(t)),
    after: async function () {
      assert.deepEqual([await levelOf(OIL), await levelOf(OIL, this.to)], [this.levels[0] - 3, this.levels[1] + 3], "moved once");
    },
  },
  {
    name: "the till opened",
    path: "/api/cash/open",
    held: async () => (await api("GET", "/api/cash")).items.length,
    open: async () => {
      await page.open("/app/balcao");
      await page.waitForText("Abrir a caixa");
      await page.type("input[inputmode=decimal]", "1000");
    },
    send: () => page.click({ text: "Abrir caixa" }),
    settled: () => page.call(() => document.body.innerText.includes("caixa aberta por")),
  },
  {
    name: "a sale at the counter, the offline queue off: pressed again, it asks about its key",
    path: "/api/invoices",
    held: async () => (await api("GET", "/api/documents")).total,
    open: fillTheCart,
    send: pay,
    // Issued: the cart empties; the network lost: the cart stays and the user pays again.
    settled: async () => ((await cartLines()) === 0 ? (await counterIdle()) && "done" : (await toasts()).some((t) => /internet|ligação/i.test(t)) ? "again" : null),
    again: pay,
  },
  {
    name: "a sangria",
    path: "/api/cash/",
    held: async () => (await api("GET", "/api/cash/current")).session.movements.length,
    open: async () => {
      await page.open("/app/balcao");
      await page.click({ text: "Sangria" });
      await page.waitForText("Sangria (saída de dinheiro)");
      await page.type("[role=dialog] input[inputmode=decimal]", "200");
      await page.type("[role=dialog] input[maxlength='200']", "depósito no banco");
    },
    send: () => page.click({ text: "Registar" }),
    settled: () => page.call(() => !document.querySelector("[role=dialog]")),
  },
  {
    name: "a sale at the counter, the offline queue on: it waits in the outbox and goes once",
    path: "/api/invoices",
    prepare: () => api("PATCH", "/api/stock/settings", { offlineQueue: true }),
    held: async () => (await api("GET", "/api/documents")).total,
    open: fillTheCart,
    send: pay,
    settled: async () => (await cartLines()) === 0 && counterIdle(),
  },
  {
    name: "an invoice-receipt from the editor: pressed again, it asks about its key",
    path: "/api/invoices",
    prepare: () => api("PATCH", "/api/stock/settings", { offlineQueue: false }),
    held: async () => (await api("GET", "/api/documents")).total,
    open: async () => {
      await page.open("/app/documentos/novo");
      await page.waitForText("Falta: ");
      await page.type('input[name="customerNif"]', "5000123987");
      await page.type('input[name="customerName"]', "Hotel Baía Azul");
      await page.type('input[aria-label="Descrição (linha 1)"]', "Mesa");
      await page.type('input[aria-label="Preço (Kz) (linha 1)"]', "100");
      await page.click({ css: "h1" });
      await page.locate({ contains: "Emitir Factura-Recibo · 114,00 Kz" });
    },
    send: () => page.click({ contains: "Emitir Factura-Recibo" }),
    settled: async () => (/^\/app\/documentos\/FR/.test(decodeURIComponent(await page.path())) ? "done" : (await page.call(() => document.body.innerText.includes("Sem ligação"))) ? "again" : null),
    again: () => page.click({ contains: "Emitir Factura-Recibo" }),
  },
  {
    name: "a credit note of that invoice-receipt: pressed again, it asks about its key",
    path: "/api/invoices/",
    held: async () => (await api("GET", "/api/documents?type=NC")).total,
    open: async () => {
      await page.click({ contains: "Anular / rectificar factura" });
      await page.waitForText("Acções da factura");
      await page.click({ contains: "Anular factura" });
      await page.click({ text: "Continuar" });
      await page.type("[role=dialog] textarea", "Emitida por engano");
    },
    send: () => page.click({ text: "Confirmar anulação" }),
    settled: async () => (/^\/app\/documentos\/NC/.test(decodeURIComponent(await page.path())) ? "done" : (await page.call(() => document.querySelector("[role=dialog] [role=alert]")?.innerText ?? "")).includes("ligação") ? "again" : null),
    again: () => page.click({ text: "Confirmar anulação" }),
  },
  {
    name: "the till closed",
    path: "/api/cash/",
    held: async () => (await api("GET", "/api/cash")).items.filter((s) => s.status === "CLOSED").length,
    open: async () => {
      await page.open("/app/balcao");
      await page.click({ text: "Fechar caixa" });
      await page.waitForText("Dinheiro na gaveta (com o fundo)");
      await page.type("[role=dialog] input[inputmode=decimal]", "1000");
    },
    send: () => page.click({ css: "[role=dialog] button[type=submit]" }),
    settled: () => page.call(() => document.body.innerText.includes("Caixa fechada")),
  },
  ...[
    ["a pro-forma converted into an invoice-receipt: pressed again, it answers the same receipt", "PROFORMA", { validityDays: 15 }, "Pró-formas não têm valor fiscal."],
    ["an invoice converted into an invoice-receipt: back online, its page shows it converted", "FT", { paymentMethod: "Transferência Bancária" }, "Converter em Factura-Recibo"],
  ].map(([name, type, extra, shown]) => ({
    name,
    // Told, the user presses nothing more on the invoice's page: one answer lost, the engine's
    // resend or the page's own reading of the invoice meets it.
    cuts: type === "FT" ? 1 : LOST_ALL,
    path: "/api/invoices/",
    held: async () => (await api("GET", "/api/documents?type=FR")).total,
    open: async function () {
      const body = { invoiceType: type, customer: { name: "Hotel Baía Azul", nif: "5000123987" }, items: [{ description: "Mesa", quantity: 1, unitPrice: 500, iva: 14 }], ...extra };
      this.number = (await api("POST", "/api/invoices", body, { "Idempotency-Key": `uma-vez-${type}-${process.pid}` })).invoice.invoiceNumber;
      await page.open("/app/documentos/" + encodeURIComponent(this.number));
      await page.waitForText(shown);
      await convertAsked(type);
    },
    send: () => page.click({ text: "Converter", within: type === "FT" ? '[role="alertdialog"]' : "[role=dialog]" }),
    // Converted: the receipt's page. Told the network failed, the pro-forma's dialog stays open and
    // the user converts again; the invoice's dialog closes, and the invoice read again once back
    // online shows the receipt it was converted into.
    settled: async () => {
      if (/^\/app\/documentos\/FR/.test(decodeURIComponent(await page.path()))) return "done";
      if (type === "FT") return page.call(() => [...document.querySelectorAll("button")].some((b) => b.innerText.includes("Convertida em FR") && b.disabled));
      return (await page.call(() => document.querySelector("[role=dialog] [role=alert]")?.innerText ?? "")).includes("ligação") ? "again" : null;
    },
    again: () => page.click({ text: "Converter", within: "[role=dialog]" }),
    after: async function () {
      const { local } = await api("GET", "/api/invoices/" + encodeURIComponent(this.number));
      assert.equal(local.status, "CONVERTED");
      const shown = decodeURIComponent(await page.path());
      if (shown.startsWith("/app/documentos/FR")) assert.equal(shown, "/app/documentos/" + local.convertedTo, "the receipt shown is the one the conversion made");
      else assert.ok(await page.call((n) => document.body.innerText.includes("Convertida em " + n), local.convertedTo), "the invoice names the receipt it was converted into");
    },
  })),
  {
    name: "a receipt printed from its page: counted once, when its job ended printed",
    skip: PRINTS ? false : "no private CUPS server (tools/cups-test-server.sh start)",
    path: "/api/invoices/",
    held: async function () {
      return (await api("GET", "/api/invoices/" + encodeURIComponent(this.number))).local.printCount ?? 0;
    },
    prepare: async function () {
      const body = { invoiceType: "FR", customer: { name: "Consumidor final", nif: "999999999" }, items: [{ description: "Garrafão de água", quantity: 1, unitPrice: 100, iva: 14 }], paymentMethod: "Dinheiro" };
      this.number = (await api("POST", "/api/invoices", body, { "Idempotency-Key": `uma-vez-talao-${process.pid}` })).invoice.invoiceNumber;
      await page.call((queue) => {
        localStorage.setItem("zuvarento.print.silent", "1");
        localStorage.setItem("zuvarento.print.printer", queue);
      }, PRINT_QUEUE);
    },
    open: async function () {
      this.pdfs = new Set(fs.readdirSync(PRINT_OUT));
      await page.open("/app/documentos/" + encodeURIComponent(this.number) + "/talao");
      await page.waitForText("Talão de 80 mm");
      await page.locate({ text: "Imprimir" });
    },
    send: () => page.click({ text: "Imprimir" }),
    // The paper is out and the page is done with it.
    settled: async function () {
      return (await this.printedPapers()).length > 0 && page.call(() => [...document.querySelectorAll("button")].some((b) => b.innerText.trim() === "Imprimir" && !b.disabled));
    },
    printedPapers: async function () {
      return fs
        .readdirSync(PRINT_OUT)
        .filter((f) => f.endsWith(".pdf") && !this.pdfs.has(f))
        .filter((f) => fs.readFileSync(path.join(PRINT_OUT, f)).toString("latin1").trimEnd().endsWith("%%EOF"));
    },
    after: async function () {
      const papers = await this.printedPapers();
      assert.equal(papers.length, 1, "one paper");
      const text = execFileSync("pdftotext", [path.join(PRINT_OUT, papers[0]), "-"]).toString();
      assert.ok(text.includes(this.number) && text.includes("Original"), text);
      await page.call(() => {
        localStorage.removeItem("zuvarento.print.silent");
        localStorage.removeItem("zuvarento.print.printer");
      });
    },
  },
  {
    name: "a CSV product import: pressed again, it answers the same import",
    cuts: LOST_ALL,
    path: "/api/products/import",
    once: 3,
    held: async () => (await api("GET", "/api/products")).total,
    open: async function () {
      this.moves = (await api("GET", "/api/stock/moves")).total;
      const file = path.join(temp, "produtos.csv");
      fs.writeFileSync(file, IMPORTED);
      await page.open("/app/produtos");
      await page.click({ contains: "Importar CSV" });
      await page.waitForText("Importar produtos");
      await page.chooseFiles('input[aria-label="Ficheiro CSV"]', [file]);
      // The dry run is answered before the cut is set: the cut meets the import itself.
      await page.waitForText("3 válidos");
    },
    send: () => page.click({ text: "Importar 3 produtos" }),
    settled: async () =>
      (await page.call(() => document.querySelector("[role=dialog]")?.innerText ?? "")).includes("3 produtos criados")
        ? "done"
        : (await page.call(() => document.querySelector("[role=dialog]")?.innerText ?? "")).includes("Sem ligação")
          ? "again"
          : null,
    again: () => page.click({ text: "Importar 3 produtos" }),
    after: async function () {
      assert.equal((await api("GET", "/api/stock/moves")).total - this.moves, 2, "the two opening stocks once");
      assert.equal((await api("GET", "/api/products?q=" + encodeURIComponent("Feijão manteiga"))).total, 1);
    },
  },
  {
    name: "a staff member: pressed again, it answers the same member",
    cuts: LOST_ALL,
    path: "/api/team/members",
    held: async () => (await api("GET", "/api/team")).members.length,
    open: async () => {
      await page.open("/app/funcionarios");
      await page.waitForText("Quem trabalha nas suas lojas");
      await page.click({ contains: "Novo funcionário" });
      await page.type(await page.field("Nome", "[role=dialog]"), "Maria Kiala");
      await page.click({ text: "Loja principal", within: "[role=dialog]" });
      await page.type(await page.field("PIN", "[role=dialog]"), "4826");
    },
    send: () => page.click({ text: "Guardar", within: "[role=dialog]" }),
    settled: formSettled,
    again: () => page.click({ text: "Guardar", within: "[role=dialog]" }),
    after: async () => assert.ok((await toasts()).some((t) => t.includes("Funcionário criado")), JSON.stringify(await toasts())),
  },
  {
    name: "this computer registered as a station: pressed again, it answers the same station",
    cuts: LOST_ALL,
    path: "/api/team/postos",
    held: async () => (await api("GET", "/api/team")).postos.length,
    open: async () => {
      await page.open("/app/lojas");
      await page.waitForText("Lojas e postos");
      await page.click({ contains: "Registar este aparelho" });
      await page.type(await page.field("Nome do posto", "[role=dialog]"), "Caixa do Lobito");
    },
    send: () => page.click({ text: "Registar este aparelho", within: "[role=dialog]" }),
    settled: formSettled,
    again: () => page.click({ text: "Registar este aparelho", within: "[role=dialog]" }),
    after: async () => {
      await page.waitForText("Este aparelho é o posto Caixa do Lobito");
      // Back to a computer that is no station, for the rows after.
      await page.click({ contains: "Esquecer neste aparelho" });
      await waitFor("the station forgotten", async () => !(await page.call(() => document.body.innerText.includes("Este aparelho é o posto"))));
    },
  },
  {
    name: "a backup made now: pressed again, it answers the same copy",
    cuts: LOST_ALL,
    path: "/api/tenant/backups",
    // Only the copies made by hand: between 02:00 and 06:00 in Luanda the service makes the
    // company's nightly copy by itself while the suite runs.
    held: async () => (await api("GET", "/api/tenant/backups")).backups.filter((b) => b.kind === "manual").length,
    open: async () => {
      // The copy is then saved through the save dialog: here the user closes it.
      await page.evaluate(`(() => {
        const host = window.__ZUV_HOST__;
        const invoke = host.invoke.bind(host);
        host.invoke = (cmd, args) => (cmd === "plugin:dialog|save" ? Promise.resolve(null) : invoke(cmd, args));
      })()`);
      await page.open("/app/empresa");
      await page.click({ contains: "Cópia de segurança" });
      await page.locate({ text: "Fazer uma cópia agora" });
    },
    send: () => page.click({ text: "Fazer uma cópia agora" }),
    settled: async () => ((await toasts()).some((t) => t.includes("Cópia pronta")) ? "done" : (await toasts()).some((t) => t.includes("ligação")) ? "again" : null),
    again: async () => {
      await calm();
      await page.click({ text: "Fazer uma cópia agora" });
    },
  },
];

/** The company's dialog forms: saved, the dialog closes; told the network failed, the user presses again. */
async function formSettled() {
  if (await page.call(() => !document.querySelector("[role=dialog]"))) return "done";
  const said = await page.call(() => document.querySelector("[role=dialog] [role=alert]")?.innerText ?? "");
  return said.includes("ligação") ? "again" : null;
}

/** A document's conversion asked for: its dialog open, the payment chosen for a pro-forma. */
async function convertAsked(type) {
  await page.click({ contains: "Converter em Factura-Recibo" });
  if (type === "PROFORMA") {
    await page.waitForText("Como o cliente pagou?");
    await page.click({ contains: "Dinheiro" });
  }
  await page.locate({ text: "Converter" });
}

async function levelOf(name, warehouseId) {
  const where = warehouseId ?? (await api("GET", "/api/stock/warehouses")).current;
  const { items } = await api("GET", "/api/stock?warehouseId=" + encodeURIComponent(where));
  return items.find((l) => l.productName === name)?.qty ?? 0;
}

async function pay() {
  await page.click({ text: "Pagar (F4)" });
  await waitFor("the payment dialog", () => page.call(() => [...document.querySelectorAll("[role=dialog]")].some((d) => d.innerText.includes("Valor entregue (Kz)"))));
  await page.press("Enter");
}

async function fillTheCart() {
  await page.open("/app/balcao");
  await page.waitForText("caixa aberta por");
  await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
  await page.client.Input.insertText({ text: WATER.barcode });
  await page.press("Enter");
  await waitFor("the line in the cart", async () => (await cartLines()) === 1);
}

const cartLines = () => page.call(() => document.querySelectorAll("[data-line]").length);
// The receipt's print ended: the counter gives the code field its focus back when it does.
const counterIdle = () => page.call(() => !document.body.innerText.includes("A imprimir…"));

/** No dialog left open by the row before (a failed one leaves its drawer), no toast over the screen. */
async function calm() {
  // A row that failed may have left its cut unspent.
  await cloud.call("DELETE", "/api/test/faults");
  await waitFor("no dialog open", async () => {
    if (await page.call(() => !document.querySelector("[role=dialog]"))) return true;
    await page.press("Escape");
    await sleep(300);
    return false;
  });
  // A drawer slides out and gives the address back as it goes: the next screen opens after.
  await waitFor("the animations ended", () =>
    page.call(() => document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== "running")),
  );
  await page.call(() => document.querySelectorAll("[data-part=root][data-type] [data-part=close-trigger]").forEach((b) => b.click()));
  // A row reads only the toasts of its own write: those still fading out are marked as seen.
  await page.call(() => document.querySelectorAll("[data-part=root][data-type]").forEach((t) => (t.dataset.seen = "1")));
}

/** Back online (the page marks itself offline on a network failure), and the outbox sent. */
async function resumed() {
  await waitFor("the outbox sent", async () => {
    await page.call(() => dispatchEvent(new Event("online")));
    const left = await outboxRows(page);
    if (left.some((r) => r.status === "failed" || r.status === "conflict")) throw new Error("refused: " + JSON.stringify(left));
    if (left.length > 0) {
      await sleep(500);
      return false;
    }
    return page.call(() => !!document.querySelector('[aria-label="Ligação: Online"]'));
  });
}

describe("writes whose answer was lost after the commit, in the real host", { skip }, () => {
  for (const w of WRITES) {
    if (w.skip) {
      nodeTest(`${w.name}: one record`, { skip: w.skip }, () => undefined);
      continue;
    }
    test(`${w.name}: one record`, async () => {
      await calm();
      await w.prepare?.();
      const before = await w.held();
      await w.open.call(w);
      // The screen is ready, its reads done: the cut meets the write the next press sends.
      const cuts = w.cuts ?? 1;
      // The page tells itself it is offline when a send fails: counted from here.
      await page.call(() => {
        if (window.__toldOffline === undefined) addEventListener("offline", () => (window.__toldOffline += 1));
        window.__toldOffline = 0;
      });
      assert.equal((await cloud.call("POST", "/api/test/faults", { pathPrefix: w.path, method: w.method ?? "POST", kind: "drop", count: cuts })).status, 200);
      await w.send();
      await waitFor("the write committed", async () => (await w.held()) > before);
      // Whatever the engine and the page did with the lost answer has settled: the page is back
      // online with its outbox sent, and it shows the outcome; told the network failed, the user
      // presses again, as often as an answer was lost.
      for (let presses = 0; ; presses++) {
        await resumed();
        const outcome = await waitFor("the outcome shown", () => w.settled());
        if (outcome !== "again") break;
        assert.ok(presses < cuts, "told the network failed more often than an answer was lost");
        await w.again();
      }
      // Every lost answer was met by a send of this write.
      await waitFor("the cut spent", async () => (await cloud.call("GET", "/api/test/faults")).data.faults?.length === 0);
      if (cuts === LOST_ALL) assert.ok(await page.evaluate("window.__toldOffline > 0"), "the page was never told the network failed");
      assert.equal((await w.held()) - before, w.once ?? 1, `${w.name}: ${JSON.stringify(await toasts())}`);
      await w.after?.();
    });
  }
});
