// A document issued from the editor, the counter and the credit-note dialog, in the real host, with
// its answer lost on the way back after the service committed (the page's request fails at the
// answer, taken over through the DevTools protocol). Pressed again, the screen asks the service
// about the document's key before anything else is sent: the same form opens the document issued,
// a changed one is told it was issued, nothing issued sends the request, a service that cannot be
// asked sends nothing; the key outlasts a reload and a closed dialog.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { sleep, waitFor } from "./wait.mjs";

const skip = NOT_BUILT;

let temp;
let page;
let api;
let stop;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-lost-answer-"));
const test = testWithShots(shots, () => page);
const WATER = { name: "Água Kianda 1,5 L", barcode: "5601000000011", type: "servico", unit: "un", price: 350, iva: 14 };

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-lost-answer-"));
  ({ page, api, stop } = await startSignedIn(temp, {
    email: `resposta-perdida-${process.pid}@e2e.ao`,
    tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" },
    prepare: async (owner) => {
      await owner("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
      // Without the queue a sale the network failed is the counter's to send again.
      await owner("PATCH", "/api/stock/settings", { offlineQueue: false });
      await owner("POST", "/api/products", WATER);
      await owner("POST", "/api/cash/open", { openingFloat: 1000 });
    },
  }));
  await cut.start();
});

after(async () => {
  await stop?.();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

/**
 * The page's requests of documents, taken over: every one is logged; an armed `lose` fails the next
 * issue's answer (the service has committed it), `block` fails it before it leaves, `unreachable`
 * fails every lookup by key before it leaves.
 */
const cut = {
  log: [],
  lose: 0,
  block: 0,
  unreachable: false,
  async start() {
    const f = page.client.Fetch;
    await f.enable({
      patterns: [
        { urlPattern: "*/api/invoices*", requestStage: "Request" },
        { urlPattern: "*/api/invoices", requestStage: "Response" },
        { urlPattern: "*/credit-note", requestStage: "Response" },
      ],
    });
    f.requestPaused(async (e) => {
      const { requestId, request } = e;
      const issue = request.method === "POST" && (/\/api\/invoices$/.test(request.url) || /\/credit-note$/.test(request.url));
      const byKey = request.method === "GET" && request.url.includes("/api/invoices/by-key/");
      try {
        if (e.responseStatusCode === undefined && e.responseErrorReason === undefined) {
          const key = Object.entries(request.headers).find(([k]) => k.toLowerCase() === "idempotency-key")?.[1] ?? null;
          this.log.push({ method: request.method, url: request.url, key, asked: byKey ? decodeURIComponent(request.url.split("/by-key/")[1]) : null });
          if ((issue && this.block > 0) || (byKey && this.unreachable)) {
            if (issue) this.block -= 1;
            await f.failRequest({ requestId, errorReason: "ConnectionRefused" });
            return;
          }
          await f.continueRequest({ requestId });
          return;
        }
        if (issue && this.lose > 0) {
          this.lose -= 1;
          await f.failRequest({ requestId, errorReason: "ConnectionReset" });
          return;
        }
        const { body, base64Encoded } = await f.getResponseBody({ requestId });
        await f.fulfillRequest({ requestId, responseCode: e.responseStatusCode, responseHeaders: e.responseHeaders ?? [], body: base64Encoded ? body : Buffer.from(body).toString("base64") });
      } catch {
        /* the page went away with the request */
      }
    });
  },
  reset() {
    this.log = [];
    this.lose = 0;
    this.block = 0;
    this.unreachable = false;
  },
  posts() {
    return this.log.filter((r) => r.method === "POST" && (/\/api\/invoices$/.test(r.url) || /\/credit-note$/.test(r.url)));
  },
  asked() {
    return this.log.filter((r) => r.asked !== null).map((r) => r.asked);
  },
};

const bodyText = () => page.call(() => document.body.innerText);
const toasts = () => page.call(() => [...document.querySelectorAll("[data-part=root][data-type]:not([data-seen])")].map((t) => t.innerText));
const shownSomewhere = (pattern) =>
  waitFor(`the text ${pattern}`, async () => {
    const texts = [await bodyText(), ...(await toasts())];
    return texts.some((t) => pattern.test(t));
  });

/** Told the network failed, the page marks itself offline: the connection is back. */
async function online() {
  await waitFor("the page online", async () => {
    await page.call(() => dispatchEvent(new Event("online")));
    return page.call(() => !!document.querySelector('[aria-label="Ligação: Online"]'));
  });
}

/** No dialog open, no toast left over from the row before, every cut lifted. */
async function calm() {
  cut.reset();
  await waitFor("no dialog open", async () => {
    if (await page.call(() => !document.querySelector("[role=dialog], [role=alertdialog]"))) return true;
    await page.press("Escape");
    await sleep(300);
    return false;
  });
  await page.call(() => document.querySelectorAll("[data-part=root][data-type] [data-part=close-trigger]").forEach((b) => b.click()));
  await page.call(() => document.querySelectorAll("[data-part=root][data-type]").forEach((t) => (t.dataset.seen = "1")));
}

const documents = async (type) => (await api("GET", "/api/documents?type=" + type)).total;

// ---- the three screens ------------------------------------------------------------------------

const editor = {
  name: "the editor",
  type: "FR",
  async open() {
    // A page load of its own: the editor starts from an empty form.
    await page.goto("/app/documentos/novo");
    await page.waitForText("Falta: ");
    await this.fill("100");
  },
  async fill(price) {
    await page.type('input[name="customerNif"]', "5000123987");
    await page.type('input[name="customerName"]', "Hotel Baía Azul");
    await page.type('input[aria-label="Descrição (linha 1)"]', "Mesa");
    await page.type('input[aria-label="Preço (Kz) (linha 1)"]', price);
    await page.click({ css: "h1" });
  },
  send: () => page.click({ contains: "Emitir Factura-Recibo" }),
  lostShown: () => page.waitForText("Sem ligação"),
  change: () => editor.fill("200"),
  async reopen() {
    await page.goto("/app/documentos/novo");
    await page.waitForText("Falta: ");
    await this.fill("100");
  },
  async opened(number) {
    await page.waitForPath("/app/documentos/" + encodeURIComponent(number));
  },
  issued: () => waitFor("an invoice-receipt opened", async () => decodeURIComponent(await page.path()).startsWith("/app/documentos/FR ")),
  unknownText: /Não se sabe se o documento anterior foi emitido/,
  issuedText: (number) => new RegExp(`A ${number.replace("/", "\\/")} já foi emitida\\. O documento corrigido ainda não foi emitido`),
  lastNumber: async () => (await api("GET", "/api/documents?type=FR")).documents[0].invoiceNumber,
};

const CART = "zuvarento.balcao.web";
const cartLines = () => page.call(() => document.querySelectorAll("[data-line]").length);
const counter = {
  name: "the counter",
  type: "FR",
  async open() {
    // An empty cart, read when the counter opens on a page load of its own.
    await page.call((k) => localStorage.removeItem(k), CART);
    await page.goto("/app/balcao");
    await page.waitForText("caixa aberta por");
    await this.scan();
    await waitFor("one line in the cart", async () => (await cartLines()) === 1);
  },
  async scan() {
    await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
    await page.client.Input.insertText({ text: WATER.barcode });
    await page.press("Enter");
  },
  async send() {
    if (!(await page.call(() => [...document.querySelectorAll("[role=dialog]")].some((d) => d.innerText.includes("Valor entregue (Kz)"))))) {
      await page.click({ text: "Pagar (F4)" });
      await waitFor("the payment dialog", () => page.call(() => [...document.querySelectorAll("[role=dialog]")].some((d) => d.innerText.includes("Valor entregue (Kz)"))));
    }
    await page.click({ text: "Emitir e imprimir", within: "[role=dialog]" });
  },
  lostShown: () => shownSomewhere(/Sem ligação/),
  async change() {
    await page.click({ text: "Voltar", within: "[role=dialog]" });
    await waitFor("the dialog closed", () => page.call(() => !document.querySelector("[role=dialog]")));
    await this.scan();
    // Two waters at 399 Kz.
    await waitFor("two of the product", async () => (await bodyText()).replace(/[\u00a0\u202f]/g, " ").includes("798,00"));
  },
  async reopen() {
    await page.goto("/app/balcao");
    await page.waitForText("caixa aberta por");
    await waitFor("the cart kept", async () => (await cartLines()) === 1);
  },
  async opened(number) {
    await shownSomewhere(new RegExp(`A ${number.replace("/", "\\/")} já foi emitida`));
    await waitFor("the cart emptied", async () => (await cartLines()) === 0);
  },
  issued: () => waitFor("the cart emptied", async () => (await cartLines()) === 0),
  unknownText: /Não se sabe se a venda anterior foi emitida/,
  issuedText: (number) => new RegExp(`A ${number.replace("/", "\\/")} já foi emitida`),
  lastNumber: async () => (await api("GET", "/api/documents?type=FR")).documents[0].invoiceNumber,
};

// A partial credit note: one of the two chairs back (corrected: both), so the document can still
// take one when its dialog is opened again.
const credit = {
  name: "the credit-note dialog",
  type: "NC",
  async open() {
    const sale = { invoiceType: "FR", customer: { name: "Hotel Baía Azul", nif: "5000123987" }, items: [{ description: "Cadeira", quantity: 2, unitPrice: 100, iva: 14 }], paymentMethod: "Dinheiro" };
    this.original = (await api("POST", "/api/invoices", sale, { "Idempotency-Key": `nota-${process.pid}-${Date.now()}` })).invoice.invoiceNumber;
    await page.goto("/app/documentos/" + encodeURIComponent(this.original));
    await this.dialog();
  },
  async dialog() {
    await page.click({ contains: "Anular / rectificar factura" });
    await page.waitForText("Acções da factura");
    await page.click({ contains: "Rectificar factura" });
    await page.click({ text: "Continuar" });
    await page.type('[role=dialog] input[aria-label="Retirar Cadeira"]', "1");
    await page.type("[role=dialog] textarea", "Uma cadeira devolvida");
  },
  send: () => page.click({ text: "Emitir nota de crédito" }),
  lostShown: () => waitFor("the dialog says the network failed", async () => (await page.call(() => document.querySelector("[role=dialog] [role=alert]")?.innerText ?? "")).includes("ligação")),
  change: () => page.type('[role=dialog] input[aria-label="Retirar Cadeira"]', "2"),
  async reopen() {
    await page.press("Escape");
    await waitFor("the dialog closed", () => page.call(() => !document.querySelector("[role=dialog]")));
    await this.dialog();
  },
  async opened(number) {
    await page.waitForPath("/app/documentos/" + encodeURIComponent(number));
  },
  issued: () => waitFor("a credit note opened", async () => decodeURIComponent(await page.path()).startsWith("/app/documentos/NC ")),
  unknownText: /Não se sabe se a nota de crédito anterior foi emitida/,
  issuedText: (number) => new RegExp(`A ${number.replace("/", "\\/")} já foi emitida\\. A nota de crédito corrigida ainda não foi emitida`),
  lastNumber: async () => (await api("GET", "/api/documents?type=NC")).documents[0].invoiceNumber,
};

// ---- the table --------------------------------------------------------------------------------

const ROWS = [
  {
    name: "same form: the issued document opens, nothing sent again",
    async run(s, { number, key }) {
      await s.send();
      await s.opened(number);
      return { posts: 0, asked: [key] };
    },
  },
  {
    name: "changed form: told it was issued, nothing sent",
    async run(s, { number, key }) {
      await s.change();
      await s.send();
      await shownSomewhere(s.issuedText(number));
      return { posts: 0, asked: [key] };
    },
  },
  {
    name: "nothing issued (the request never got there): sent once, the changed form under a new key",
    block: true,
    async run(s, { key }) {
      await s.change();
      await s.send();
      await s.issued();
      assert.equal(cut.posts().length, 1);
      assert.notEqual(cut.posts()[0].key, key, "a changed form goes under a new key");
      return { posts: 1, asked: [key] };
    },
  },
  {
    name: "the service cannot be asked about the key: the unknown outcome said, nothing sent",
    async run(s, { number, key }) {
      cut.unreachable = true;
      await s.send();
      await shownSomewhere(s.unknownText);
      await sleep(500);
      assert.equal(cut.posts().length, 0, "nothing sent while the key cannot be asked");
      // The service is back: pressed again, it answers the document issued.
      cut.unreachable = false;
      await online();
      await s.send();
      await s.opened(number);
      return { posts: 0, asked: [key, key] };
    },
  },
  {
    name: "the page reloaded or the dialog opened again: still asked by the old key",
    async run(s, { number, key }) {
      await s.reopen();
      await online();
      await s.send();
      await s.opened(number);
      return { posts: 0, asked: [key] };
    },
  },
];

for (const screen of [editor, counter, credit]) {
  describe(`${screen.name}: the answer lost after the service committed, in the real host`, { skip }, () => {
    for (const row of ROWS) {
      test(`${screen.name}: ${row.name}`, async () => {
        await calm();
        await screen.open();
        const before = await documents(screen.type);
        if (row.block) cut.block = 1;
        else cut.lose = 1;
        await screen.send();
        await screen.lostShown();
        const [first] = cut.posts();
        assert.ok(first?.key, "the first request went with a key");
        assert.equal(await documents(screen.type), before + (row.block ? 0 : 1), row.block ? "nothing issued" : "issued, the answer lost");
        const number = row.block ? null : await screen.lastNumber();
        await online();
        cut.log = [];
        const expected = await row.run(screen, { number, key: first.key });
        assert.equal(cut.posts().length, expected.posts, JSON.stringify(cut.posts()));
        assert.deepEqual(cut.asked(), expected.asked, "asked about the first key");
        assert.equal(await documents(screen.type), before + 1, "one document in all");
      });
    }
  });
}
