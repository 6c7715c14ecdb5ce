// The assistant in the real host (Qt WebEngine 6.4) against the real service with its demo
// company: today's sales answered from the records after a sale, and a customer prepared by the
// assistant, confirmed on its card and found in the customers list.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CLOUD_EXE, HOST_EXE, SITE_DIR, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const EMAIL = "demo@zuvarento.ao";
const PASSWORD = "demo-e2e-segredo";
const missing = [HOST_EXE, CLOUD_EXE, path.join(SITE_DIR, "index.html")].find((f) => !fs.existsSync(f));
const skip = missing ? `${missing} is missing: build first` : false;

let temp;
let cloud;
let host;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-ruxi-shots-"));

async function open(route) {
  await page.call((r) => {
    history.pushState({}, "", r);
    dispatchEvent(new PopStateEvent("popstate"));
  }, route);
}

async function shooting(name, step) {
  try {
    await step();
  } catch (e) {
    await page.screenshot(path.join(shots, name + "-falhou.png")).catch(() => undefined);
    throw e;
  }
}

/** "1 234,50 Kz" (any kind of blank between thousands) as a number. */
const amountOf = (text) => Number(text.replace(/[\s\u00a0\u202f]/g, "").replace(/Kz$/, "").replace(",", "."));

const answers = () => page.call(() => [...document.querySelectorAll('[data-testid="ruxi-answer"]')].map((e) => e.innerText));

/** Sends a message from the panel and waits for the answer that follows it. */
async function ask(text) {
  const before = (await answers()).length;
  await page.type('textarea[aria-label="Mensagem para o Ruxi"]', text);
  await page.press("Enter");
  await waitFor("the assistant's answer", async () => (await answers()).length > before, 20000);
  await waitFor("the end of the turn", () => page.call(() => !document.querySelector('button[aria-label="Parar"]')), 20000);
  const all = await answers();
  return all[all.length - 1];
}

/** Today's sales in the assistant's answer: the bold figure, or 0 when it says there are none. */
function salesFigure(answer) {
  if (/Ainda não há vendas/.test(answer)) return 0;
  const m = /Vendas de hoje[^:]*:\s*([\d\s\u00a0\u202f.,]+Kz)/.exec(answer);
  assert.ok(m, "no figure in: " + answer);
  return amountOf(m[1]);
}

async function issueSale(token, unitPrice) {
  const answer = await fetch(cloud.origin + "/api/invoices", {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: "Bearer " + token, "Idempotency-Key": "e2e-ruxi-" + unitPrice },
    body: JSON.stringify({
      invoiceType: "FR",
      customer: { name: "Consumidor final", nif: "999999999" },
      items: [{ description: "Serviço de montagem", quantity: 1, unitPrice, iva: 14 }],
      paymentMethod: "Dinheiro",
    }),
  });
  const body = await answer.json();
  assert.equal(answer.status, 201, JSON.stringify(body));
  return body.invoice;
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-ruxi-"));
  cloud = await startCloud(temp, ["--demo", "--demo-password", PASSWORD]);
  // The demo's owner has already seen the guided tour, so it does not cover the assistant.
  const tokens = await cloud.call("POST", "/api/auth/proxy/signin", { email: EMAIL, password: PASSWORD });
  assert.equal((await cloud.call("POST", "/api/auth/tour", { done: true }, tokens.data.idToken)).status, 200);
  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  await signInOnHost(page, EMAIL, PASSWORD);
  await page.waitForPath("/app");
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("the assistant in the real host", { skip }, () => {
  test("answers today's sales from the records, the new sale included", () => shooting("vendas", async () => {
    await page.click({ text: "Abrir o Ruxi, assistente do Zuvarento" });
    await page.waitForText("Olá! Sou o Ruxi.");
    const before = salesFigure(await ask("Quanto vendi hoje?"));

    const signIn = await cloud.call("POST", "/api/auth/proxy/signin", { email: EMAIL, password: PASSWORD });
    const sale = await issueSale(signIn.data.idToken, 1000);
    await page.click({ text: "Nova conversa" });
    await page.waitForText("Olá! Sou o Ruxi.");
    const after = salesFigure(await ask("Quanto vendi hoje?"));
    assert.equal(Math.round(after * 100), Math.round((before + sale.total) * 100), `before ${before}, sale ${sale.total}`);
    await page.screenshot(path.join(shots, "vendas.png"));
  }));

  test("prepares a customer, runs it only when confirmed, and the customers list shows it", () => shooting("cliente", async () => {
    const name = "Loja Ruxi Teste";
    await ask(`Cria o cliente ${name}, NIF 5000000077, telefone 923 456 780`);
    await page.waitForText("Criar cliente");
    const customers = async () => (await cloud.call("GET", "/api/customers?q=" + encodeURIComponent(name), undefined, (await cloud.call("POST", "/api/auth/proxy/signin", { email: EMAIL, password: PASSWORD })).data.idToken)).data.items ?? [];
    assert.equal((await customers()).length, 0, "nothing is created before the confirmation");
    await page.screenshot(path.join(shots, "cartao.png"));
    await page.click({ text: "Confirmar" });
    await page.waitForText("Feito");
    await page.waitForText(`Cliente «${name}» criado.`);
    assert.equal((await customers()).length, 1);

    await page.click({ text: "Fechar" });
    await open("/app/clientes");
    await page.waitForText(name);
    await page.screenshot(path.join(shots, "clientes.png"));
    assert.deepEqual(page.errors, []);
  }));

  test("the assistant page lists the conversations, without the header button or the floating panel", () => shooting("pagina", async () => {
    await page.click({ text: "Abrir o Ruxi, assistente do Zuvarento" });
    await page.waitForText("Assistente do Zuvarento");
    await page.screenshot(path.join(shots, "painel.png"));
    await open("/app/ruxi");
    await page.waitForText("Assistente do Zuvarento · as acções só correm depois de confirmar");
    const shown = () =>
      page.call(() => ({
        button: !!document.querySelector('[aria-label="Abrir o Ruxi, assistente do Zuvarento"]'),
        panel: !!document.querySelector('[role="dialog"][aria-label="Ruxi, assistente do Zuvarento"]'),
        titles: [...document.querySelectorAll('button[aria-label="Mudar o nome"]')].length,
      }));
    // Both conversations of this session are listed once the list has loaded.
    const now = await waitFor("the conversation list", async () => {
      const seen = await shown();
      return seen.titles === 2 ? seen : null;
    });
    assert.equal(now.button, false, "no header button on the assistant's page");
    assert.equal(now.panel, false, "no floating panel on the assistant's page");
    await page.screenshot(path.join(shots, "pagina.png"));
    assert.deepEqual(page.errors, []);
  }));
});
