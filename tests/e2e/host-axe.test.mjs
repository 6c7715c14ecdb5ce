// axe-core (WCAG 2.0 and 2.1, levels A and AA) over the screens a cashier and an owner use, in the
// real host (Qt WebEngine 6.4), so that any violation fails: sign-in, the staff sign-in, the
// counter with its dialogs, the editor, the lists, an issued document, and a registered station's
// roster and PIN pad with its error.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { makeTestUser, NOT_BUILT, serviceApi, serviceToken, signInOnHost, startCloud, startHost, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
const PASSWORD = "segredo-123";
const PRODUCTS = [
  { name: "Água Kianda 1,5 L", barcode: "5601000000011", price: 350, iva: 14 },
  { name: "Pão de água", barcode: "5601000000028", price: 100, iva: 14 },
];

let temp;
let cloud;
let host;
let page;
let api;
let email;
let owner;
let issued;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-axe-"));
const test = testWithShots(shots, () => page);

/** The violations axe finds on the page as it stands: rule, impact and the elements, one line each. */
async function violations() {
  await page.evaluate(`window.axe ? true : (0, eval)(${JSON.stringify(AXE_SOURCE)}) && true`);
  const found = await page.evaluate(`axe.run(document, { runOnly: { type: "tag", values: ${JSON.stringify(TAGS)} }, resultTypes: ["violations"] }).then((r) =>
    r.violations.map((v) => v.id + " (" + v.impact + "): " + v.nodes.map((n) => n.html.slice(0, 160) + " — " + n.failureSummary.replace(/\\s+/g, " ")).join("; ")))`);
  return found;
}

/** Until the page's finite animations and transitions (a dialog coming in, the sample receipt's
 * stamp, a button fading in once its data came) have ended, and none began in a further moment. */
const settled = async () => {
  const still = () => page.call(() => document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== "running"));
  for (let quiet = 0; quiet < 2; ) {
    quiet = (await still()) ? quiet + 1 : 0;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
};

/** Switches the colour mode as another tab of the program would (the theme's storage event), so
 * that an open dialog stays open. */
async function colourMode(mode) {
  await page.call((m) => {
    localStorage.setItem("theme", m);
    window.dispatchEvent(new StorageEvent("storage", { key: "theme", newValue: m }));
  }, mode);
  await waitFor(`the ${mode} mode`, () => page.call((m) => document.documentElement.classList.contains(m), mode));
}

/** axe over the screen as it stands, in the light mode and in the dark one. */
async function checkScreen(name) {
  for (const mode of ["light", "dark"]) {
    await colourMode(mode);
    await settled();
    await page.screenshot(path.join(shots, name.replace(/\W+/g, "-") + "-" + mode + ".png"));
    assert.deepEqual(await violations(), [], `axe on ${name} (${mode})`);
  }
  await colourMode("light");
}

const dialogShown = (text) => waitFor(`the dialog "${text}"`, () => page.call((t) => [...document.querySelectorAll("[role=dialog]")].some((d) => d.innerText.includes(t)), text));

before(async () => {
  if (NOT_BUILT) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-axe-"));
  cloud = await startCloud(temp);
  email = `axe-${process.pid}@e2e.ao`;
  owner = await makeTestUser(cloud, { email, password: PASSWORD, name: "Ana Bela", tenant: { name: "Kianda Comércio, Lda" } });
  api = serviceApi(cloud.origin, await serviceToken(cloud, email, PASSWORD));
  await api("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
  for (const p of PRODUCTS) await api("POST", "/api/products", { type: "servico", unit: "un", ...p });
  await api("POST", "/api/customers", { name: "Hotel Baía Azul", nif: "5000123987" });
  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("axe screenshots in " + shots);
});

describe("axe-core finds nothing in the real host", { skip: NOT_BUILT }, () => {
  test("the sign-in screen, and its error", async () => {
    await checkScreen("entrar");
    await page.type('input[name="email"]', email);
    await page.type('input[name="password"]', "errada-de-todo");
    await page.click({ text: "Entrar" });
    await page.waitForText("incorrect");
    await checkScreen("entrar com erro");
  });

  test("the staff sign-in of a computer that is no station", async () => {
    await page.goto("/posto");
    await page.waitForText("Este aparelho não é um posto");
    await checkScreen("posto");
  });

  test("the dashboard", async () => {
    await signInOnHost(page, email, PASSWORD);
    await page.waitForPath("/app");
    await page.waitForText("Painel");
    await checkScreen("painel");
  });

  test("the counter: the till's opening, the cart, payment, customer and product list", async () => {
    await page.open("/app/balcao");
    await page.waitForText("Abrir a caixa");
    await checkScreen("abrir caixa");
    await page.type("input[inputmode=decimal]", "0");
    await page.click({ text: "Abrir caixa" });
    await page.waitForText("caixa aberta por");
    await checkScreen("balcao vazio");
    await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
    for (const p of PRODUCTS) {
      await page.client.Input.insertText({ text: p.barcode });
      await page.press("Enter");
      await page.waitForText(p.name);
    }
    await checkScreen("balcao com carrinho");

    // A search by name lists its hits; the list is walked with the arrow keys.
    await page.client.Input.insertText({ text: "agua" });
    await page.press("Enter");
    await page.locate({ css: '[role="listbox"][aria-label="Resultados"]' });
    await page.press("ArrowDown");
    await waitFor("the results list focused", () => page.call(() => document.activeElement?.getAttribute("role") === "listbox"));
    await checkScreen("balcao com resultados");
    await page.press("Escape");

    await page.click({ text: "Pagar (F4)" });
    await dialogShown("Valor entregue (Kz)");
    await checkScreen("pagamento");
    await page.press("Escape");

    await page.click({ text: "Cliente (F8)" });
    await dialogShown("Consumidor final");
    await page.client.Input.insertText({ text: "Baía" });
    await page.waitForText("5000123987");
    await checkScreen("cliente");
    await page.press("Escape");

    await page.click({ css: 'button[aria-label="Produtos"]' });
    await dialogShown("Adicionar à venda");
    await page.waitForText(PRODUCTS[0].name);
    await checkScreen("lista de produtos");
    await page.press("Escape");

    await page.click({ text: "Pagar (F4)" });
    await dialogShown("Valor entregue (Kz)");
    await page.press("Enter");
    await page.waitForText("emitida");
    await waitFor("the counter idle", () => page.call(() => !document.querySelector("[role=dialog]") && !document.body.innerText.includes("A imprimir…")), 60000);
    await checkScreen("balcao depois da venda");

    await page.click({ text: "Entrada" });
    await dialogShown("Entrada");
    await checkScreen("entrada de dinheiro");
    await page.press("Escape");
    await page.click({ text: "Fechar caixa" });
    await dialogShown("Fechar a caixa");
    await checkScreen("fechar caixa");
    await page.client.Input.insertText({ text: "100" });
    await page.press("Enter");
    await dialogShown("Caixa fechada");
    await checkScreen("caixa fechada");
    await page.click({ text: "Concluir" });
    await page.waitForText("Abrir a caixa");
  });

  test("the editor", async () => {
    await page.open("/app/documentos/novo");
    await page.waitForText("Falta: ");
    await checkScreen("editor");
  });

  test("the products and the documents, and an issued invoice-receipt", async () => {
    await page.open("/app/produtos");
    await page.waitForText(PRODUCTS[0].name);
    await checkScreen("produtos");
    await page.open("/app/clientes");
    await page.waitForText("Hotel Baía Azul");
    await checkScreen("clientes");
    await page.click({ contains: "Adicionar" });
    await waitFor("the drawer", () => page.call(() => !!document.querySelector("[role=dialog]")));
    await checkScreen("novo cliente");
    await page.press("Escape");
    await page.open("/app/actividade");
    await page.locate({ css: '[role="region"][aria-label="Registo de actividade"]' });
    await checkScreen("atividade");
    await page.open("/app/stock");
    await checkScreen("stock");
    await page.open("/app/documentos");
    const number = await waitFor("an issued document in the list", () =>
      page.call(() => [...document.querySelectorAll("tbody tr")].map((r) => r.innerText).find((t) => /FR /.test(t))?.match(/FR \S+/)?.[0] ?? null),
    );
    issued = number;
    await checkScreen("documentos");
    await page.open("/app/documentos/" + encodeURIComponent(number));
    await page.waitForText("Factura-Recibo");
    await checkScreen("documento");
    assert.deepEqual(page.errors, []);
  });

  test("every other screen of the owner, and each tab of the reports", async () => {
    const routes = [
      "/app/documentos/" + encodeURIComponent(issued) + "/talao",
      "/app/categorias",
      "/app/compras",
      "/app/fornecedores",
      "/app/contabilidade",
      "/app/contabilidade/despesas",
      "/app/empresa",
      "/app/agt",
      "/app/lojas",
      "/app/funcionarios",
      ["/app/ruxi", "Olá! Sou o Ruxi."],
      "/app/sincronizacao",
      "/app/conta",
      "/app/relatorios",
    ];
    let before = await page.call(() => document.querySelector("main h1")?.innerText ?? "");
    for (const entry of routes) {
      // A screen without a heading of its own is known by a text of its own.
      const [route, mark] = Array.isArray(entry) ? entry : [entry, null];
      await page.open(route);
      // The screen before stays until the new one is ready.
      before = await waitFor(`${route} loaded`, () =>
        page.call(
          (b, m) => {
            const heading = document.querySelector("main h1, main h2")?.innerText ?? "";
            const shown = m ? document.querySelector("main")?.innerText.includes(m) : heading && heading !== b;
            return shown && !document.body.innerText.includes("A carregar…") ? heading || m : null;
          },
          before,
          mark,
        ),
      );
      await checkScreen(route.slice(5).replace(/%20/g, " ") || "painel");
    }
    const tabs = await page.call(() => [...document.querySelectorAll('[role="tab"]')].filter((t) => t.getClientRects().length > 0).map((t) => t.innerText.trim()));
    assert.ok(tabs.length > 1, JSON.stringify(tabs));
    for (const tab of tabs.slice(1)) {
      await page.call((t) => [...document.querySelectorAll('[role="tab"]')].find((e) => e.innerText.trim() === t).click(), tab);
      await waitFor(`the tab ${tab}`, () => page.call((t) => [...document.querySelectorAll('[role="tab"][aria-selected="true"]')].some((e) => e.innerText.trim() === t) && !document.body.innerText.includes("A carregar…"), tab));
      await checkScreen("relatorios " + tab);
    }
    assert.deepEqual(page.errors, []);
  });

  test("the password recovery screen and the onboarding", async () => {
    await page.forget();
    await page.goto("/recuperar-senha");
    await waitFor("the recovery form", () => page.call(() => !!document.querySelector('input[type="email"], input[name="email"]')));
    await checkScreen("recuperar senha");
    // An account without a company lands on the onboarding.
    const newcomer = `axe-novo-${process.pid}@e2e.ao`;
    await makeTestUser(cloud, { email: newcomer, password: PASSWORD, name: "Joana Santos" });
    await page.goto("/entrar");
    await signInOnHost(page, newcomer, PASSWORD);
    await page.waitForPath("/app/comecar");
    await page.waitForText("Registar empresa");
    await checkScreen("comecar");
    await page.forget();
    await signInOnHost(page, email, PASSWORD);
    await page.waitForPath("/app");
  });

  test("a registered station: the roster, the PIN pad and a wrong PIN", async () => {
    const member = await makeTestUser(cloud, { email: `axe-caixa-${process.pid}@e2e.ao`, password: PASSWORD, owner: false, tenantId: owner.tenantId, permissions: ["sell", "cash"], name: "Rosa Kiala" });
    await api("POST", `/api/team/members/${member.memberId}/pin`, { pin: "2468" });
    const { tenantId, secret, posto } = await api("POST", "/api/team/postos", { storeId: owner.stores[0].id, name: "Caixa 1" });
    await page.call(
      async (rec, sec) => {
        localStorage.setItem("zuvarento.posto", JSON.stringify(rec));
        await window.__ZUV_HOST__.invoke("plugin:secrets|set", { key: "zuvarento.posto.secret", value: sec });
      },
      { tenantId, postoId: posto.id, storeId: posto.storeId, storeName: "", postoName: posto.name },
      secret,
    );
    await page.goto("/posto");
    // The owner signed in by the screens before: the station opens once that session ends.
    const shown = await waitFor("the station's screen", () =>
      page.call(() => ["Terminar sessão e abrir o posto", "Rosa Kiala"].find((t) => document.body.innerText.includes(t)) ?? null),
    );
    if (shown !== "Rosa Kiala") await page.click({ text: "Terminar sessão e abrir o posto" });
    await page.waitForText("Rosa Kiala");
    await checkScreen("posto registado");
    await page.click({ contains: "Rosa Kiala" });
    await page.locate({ css: '[aria-label="PIN"]' });
    await checkScreen("teclado do PIN");
    for (const d of "1357") await page.press(d);
    await page.press("Enter");
    await page.locate({ css: '[role="alert"]' });
    await checkScreen("teclado do PIN com erro");
    assert.deepEqual(page.errors, []);
  });
});
