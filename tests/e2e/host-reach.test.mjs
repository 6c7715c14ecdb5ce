// A manager of one store, in the real host against the real service: the company has records in two
// stores, and every page the manager opens (dashboard, reports, accounting, activity, stock,
// purchases, staff, stores) shows store 1's and none of store 2's names, numbers or totals.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { makeTestUser, NOT_BUILT, serviceApi, serviceToken, signInOnHost, startCloud, startHost, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const skip = NOT_BUILT;

let temp;
let cloud;
let host;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-reach-"));
const test = testWithShots(shots, () => page);

const kz = (n) => new Intl.NumberFormat("pt-AO", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n);
const flat = (text) => text.replace(/\s+/g, " ");
// Whether the amount stands on its own in the text, not as the tail of a larger one ("1 633,33").
function hasAmount(text, amount) {
  const wanted = flat(kz(amount));
  for (let at = text.indexOf(wanted); at >= 0; at = text.indexOf(wanted, at + 1)) {
    const before = text.slice(Math.max(0, at - 2), at);
    if (!/\d$/.test(before) && !/\d $/.test(before) && !/^\d/.test(text.slice(at + wanted.length))) return true;
  }
  return false;
}
const MANAGER_PERMS = ["sell", "discount", "refund", "seeCost", "reports", "stock", "purchases", "credit", "cash", "catalog", "ruxi", "team", "activity", "accounting"];

// What is store 1's (shown to its manager) and what is store 2's only (never shown to them).
const mine = { names: [], totals: [] };
const theirs = { names: ["Loja Miramar", "Caixa Miramar", "Vendedor Miramar", "Hotel Miramar", "Serviço Miramar"], totals: [] };

// The requests the page has sent and not seen answered yet.
const unanswered = new Set();

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-reach-"));
  cloud = await startCloud(temp);
  const pid = process.pid;
  const ownerEmail = `dona-${pid}@alcance.ao`;
  const made = await makeTestUser(cloud, { email: ownerEmail, password: PASSWORD, tenant: { name: "Alcance Comércio, Lda", stores: ["Loja Miramar"] } });
  const [s1, s2] = made.stores.map((s) => s.id);
  const owner = serviceApi(cloud.origin, await serviceToken(cloud, ownerEmail, PASSWORD));
  const inStore = (store) => (method, p, body, headers = {}) => owner(method, p, body, { "X-Store-Id": store, ...headers });
  await owner("POST", "/api/tenant/fe-key", { privateKey: execFileSync("openssl", ["genpkey", "-algorithm", "ed25519"]).toString() });

  const posto1 = (await owner("POST", "/api/team/postos", { storeId: s1, name: "Caixa Centro" })).posto.id;
  const posto2 = (await owner("POST", "/api/team/postos", { storeId: s2, name: "Caixa Miramar" })).posto.id;
  await owner("POST", "/api/cash/open", { postoId: posto1, openingFloat: 1000 });
  await owner("POST", "/api/cash/open", { postoId: posto2, openingFloat: 6543.21 });
  theirs.totals.push(6543.21);

  const product = (await owner("POST", "/api/products", { name: "Arroz Centro", type: "fisico", price: 1234.5, iva: 14, cost: 800 })).item.id;
  for (const [store, qty] of [
    [s1, 12],
    [s2, 91.375],
  ])
    await inStore(store)("POST", "/api/stock/adjust", { warehouseId: store, productId: product, qty, reason: "inventário" });
  const supplier = (await owner("POST", "/api/suppliers", { name: "Grossista Alcance" })).item.id;

  let key = 0;
  const sell = async (store, type, customer, line) => {
    const { invoice } = await inStore(store)(
      "POST",
      "/api/invoices",
      { invoiceType: type, customer, items: [line], paymentMethod: "TPA", format: "A4" },
      { "Idempotency-Key": `alcance-${pid}-${++key}` },
    );
    return invoice;
  };
  const fr1 = await sell(s1, "FR", { name: "Cliente Centro", nif: "5000111222" }, { productId: product, description: "Arroz Centro", quantity: 1, unitPrice: 1234.5, iva: 14 });
  const ft1 = await sell(s1, "FT", { name: "Cliente Centro", nif: "5000111222" }, { description: "Entrega Centro", quantity: 1, unitPrice: 200, iva: 14 });
  const fr2 = await sell(s2, "FR", { name: "Hotel Miramar", nif: "5000987654" }, { description: "Serviço Miramar", quantity: 1, unitPrice: 7777.77, iva: 14 });
  const ft2 = await sell(s2, "FT", { name: "Hotel Miramar", nif: "5000987654" }, { description: "Serviço Miramar", quantity: 1, unitPrice: 555.55, iva: 14 });
  mine.names.push(fr1.invoiceNumber, ft1.invoiceNumber);
  mine.totals.push(fr1.total);
  theirs.names.push(fr2.invoiceNumber, ft2.invoiceNumber);
  // Store 2's sales and invoice, and the company's totals that would hold them.
  theirs.totals.push(fr2.total, ft2.total, fr2.total + ft2.total, fr1.total + fr2.total, fr1.total + ft1.total + fr2.total + ft2.total, ft1.total + ft2.total);

  const purchase = (warehouseId, documentNumber, unitCost) =>
    owner("POST", "/api/purchases", {
      supplierId: supplier,
      warehouseId,
      documentNumber,
      date: new Date().toISOString().slice(0, 10),
      paymentMethod: "TPA",
      items: [{ productId: product, description: "Arroz Centro", quantity: 3, unitCost, iva: 14 }],
    });
  const pur1 = (await purchase(s1, "FT CENTRO/1", 900)).item;
  const pur2 = (await purchase(s2, "FT MIRAMAR/9", 2468.13)).item;
  mine.names.push(pur1.number);
  theirs.names.push(pur2.number, "FT MIRAMAR/9");
  theirs.totals.push(pur2.total);

  await makeTestUser(cloud, { email: `vendedor-${pid}@miramar.ao`, password: PASSWORD, name: "Vendedor Miramar", owner: false, tenantId: made.tenantId, permissions: ["sell"], storeIds: [s2] });
  const managerEmail = `gerente-${pid}@alcance.ao`;
  await makeTestUser(cloud, { email: managerEmail, password: PASSWORD, name: "Gerente Centro", owner: false, tenantId: made.tenantId, permissions: MANAGER_PERMS, storeIds: [s1] });
  mine.names.push("Gerente Centro", "Caixa Centro");

  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  await page.client.Network.enable();
  page.client.Network.requestWillBeSent(({ requestId }) => unanswered.add(requestId));
  page.client.Network.loadingFinished(({ requestId }) => unanswered.delete(requestId));
  page.client.Network.loadingFailed(({ requestId }) => unanswered.delete(requestId));
  await signInOnHost(page, managerEmail, PASSWORD);
  await page.waitForPath("/app");
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screens in " + shots);
});

const bodyText = async () => flat(await page.evaluate("document.body.innerText"));

// Each page: where it is, a text it shows once drawn, what of store 1's it shows once its data
// came, and the tabs that show more of it.
const PAGES = [
  { name: "painel", route: "/app", ready: "Documentos recentes", shows: () => [mine.names[0]] },
  { name: "relatorios", route: "/app/relatorios", ready: "Total de vendas", shows: () => [], tabs: ["Produtos", "Lojas e pessoas", "Fechos de caixa"] },
  { name: "contabilidade", route: "/app/contabilidade", ready: "Contabilidade", shows: () => [] },
  { name: "actividade", route: "/app/actividade", ready: "Registo de actividade", shows: () => [mine.names[0]] },
  { name: "stock", route: "/app/stock", ready: "Movimentos", shows: () => ["Arroz Centro"], tabs: ["Movimentos", "Inventário", "Transferências"] },
  { name: "compras", route: "/app/compras", ready: "Compras", shows: () => [mine.names[2]] },
  { name: "funcionarios", route: "/app/funcionarios", ready: "Funcionários", shows: () => ["Gerente Centro"] },
  { name: "lojas", route: "/app/lojas", ready: "Lojas e postos", shows: () => ["Caixa Centro"] },
];

describe("a manager of one store in the real host", { skip }, () => {
  for (const p of PAGES) {
    test(`the ${p.name} page shows store 1's records and nothing of store 2's`, async () => {
      await page.open(p.route);
      await page.waitForText(p.ready);
      for (const text of p.shows()) await page.waitForText(text);
      const seen = {};
      for (const tab of [null, ...(p.tabs ?? [])]) {
        if (tab) await page.click({ text: tab });
        // Everything the screen asked for has been answered and drawn before the page is read.
        await waitFor("the page to settle", async () => {
          if (unanswered.size > 0 || (await page.evaluate("!!document.querySelector('.chakra-skeleton')"))) return false;
          await page.evaluate("new Promise((r) => requestAnimationFrame(() => setTimeout(r)))");
          return unanswered.size === 0;
        });
        await page.screenshot(path.join(shots, p.name + (tab ? "-" + tab.replace(/\W+/g, "-") : "") + ".png"));
        const text = await bodyText();
        const names = theirs.names.filter((n) => text.includes(n));
        const totals = theirs.totals.filter((t) => typeof t === "number" && hasAmount(text, t)).map(kz);
        if (names.length || totals.length) seen[tab ?? p.route] = { names, totals };
      }
      assert.deepEqual(seen, {}, `${p.route} shows store 2's records`);
    });
  }
});
