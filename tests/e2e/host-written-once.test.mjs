// Writes the page sends, in the real host, with the answer lost after the service committed (the
// service's "drop" fault). The web engine may send the request again by itself (a kept-alive
// connection closed before the answer) or the page is told the network failed: then a write that
// may wait goes into the outbox under its key and the next pass sends it again, and a document's
// screen asks the service about its key when the user presses again. Each row drives the write once
// through its screen, lets the page resume, and counts what a doubled write would change. The
// queued writes, each kind cut off on its pass, have their own table in host-offline-sync.test.mjs;
// every write of the page's REST client has one against the real service in
// frontend/src/core/api/dropAfterCommit.integration.test.ts.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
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

const toasts = () => page.call(() => [...document.querySelectorAll("[data-part=root][data-type]")].map((t) => t.innerText));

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
];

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
    test(`${w.name}: one record`, async () => {
      await calm();
      await w.prepare?.();
      const before = await w.held();
      await w.open.call(w);
      // The screen is ready, its reads done: the cut meets the write the next press sends.
      assert.equal((await cloud.call("POST", "/api/test/faults", { pathPrefix: w.path, method: w.method ?? "POST", kind: "drop", count: 1 })).status, 200);
      await w.send();
      await waitFor("the write committed", async () => (await w.held()) > before);
      // Whatever the engine and the page did with the lost answer has settled: the write met the
      // cut, the page is back online with its outbox sent, and it shows the outcome; told the
      // network failed, the user presses again.
      await waitFor("the cut spent", async () => (await cloud.call("GET", "/api/test/faults")).data.faults?.length === 0);
      await resumed();
      const outcome = await waitFor("the outcome shown", w.settled);
      if (outcome === "again") {
        await w.again();
        await waitFor("the outcome after pressing again", async () => (await w.settled()) === "done");
        await resumed();
      }
      assert.equal((await w.held()) - before, w.once ?? 1, `${w.name}: ${JSON.stringify(await toasts())}`);
      await w.after?.();
    });
  }
});
