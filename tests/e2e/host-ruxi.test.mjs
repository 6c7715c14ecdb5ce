// The assistant in the real host (Qt WebEngine 6.4) against the real service with its demo
// company: today's sales answered from the records after a sale, and a customer prepared by the
// assistant, confirmed on its card and found in the customers list.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "demo-e2e-segredo";

let temp;
let started;
let page;
let api;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-ruxi-shots-"));
const test = testWithShots(shots, () => page);

/** "1 234,50 Kz" (any kind of blank between thousands) as a number. */
const amountOf = (text) => Number(text.replace(/[\s\u00a0\u202f]/g, "").replace(/Kz$/, "").replace(",", "."));

const answers = () => page.call(() => [...document.querySelectorAll('[data-testid="ruxi-answer"]')].map((e) => e.innerText));

/** Sends a message from the panel and waits for the answer that follows it. */
async function ask(text) {
  const before = (await answers()).length;
  await page.type('textarea[aria-label="Mensagem para o Ruxi"]', text);
  await page.press("Enter");
  await waitFor("the assistant's answer", async () => (await answers()).length > before);
  await waitFor("the end of the turn", () => page.call(() => !document.querySelector('button[aria-label="Parar"]')));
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

async function issueSale(unitPrice) {
  const { invoice } = await api(
    "POST",
    "/api/invoices",
    {
      invoiceType: "FR",
      customer: { name: "Consumidor final", nif: "999999999" },
      items: [{ description: "Serviço de montagem", quantity: 1, unitPrice, iva: 14 }],
      paymentMethod: "Dinheiro",
    },
    { "Idempotency-Key": "e2e-ruxi-" + unitPrice },
  );
  return invoice;
}

before(async () => {
  if (NOT_BUILT) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-ruxi-"));
  started = await startSignedIn(temp, { demo: true, password: PASSWORD });
  ({ page, api } = started);
});

after(async () => {
  await started?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("the assistant in the real host", { skip: NOT_BUILT }, () => {
  test("answers today's sales from the records, the new sale included", async () => {
    await page.click({ css: 'button[title="Abrir o Ruxi, assistente do Zuvarento"]' });
    await page.waitForText("Olá! Sou o Ruxi.");
    const before = salesFigure(await ask("Quanto vendi hoje?"));

    const sale = await issueSale(1000);
    await page.click({ text: "Nova conversa" });
    await page.waitForText("Olá! Sou o Ruxi.");
    const after = salesFigure(await ask("Quanto vendi hoje?"));
    assert.equal(Math.round(after * 100), Math.round((before + sale.total) * 100), `before ${before}, sale ${sale.total}`);
    await page.screenshot(path.join(shots, "vendas.png"));
  });

  test("prepares a customer, runs it only when confirmed, and the customers list shows it", async () => {
    const name = "Loja Ruxi Teste";
    await ask(`Cria o cliente ${name}, NIF 5000000077, telefone 923 456 780`);
    await page.waitForText("Criar cliente");
    const customers = async () => (await api("GET", "/api/customers?q=" + encodeURIComponent(name))).items ?? [];
    assert.equal((await customers()).length, 0, "nothing is created before the confirmation");
    await page.screenshot(path.join(shots, "cartao.png"));
    await page.click({ text: "Confirmar" });
    await page.waitForText("Feito");
    await page.waitForText(`Cliente «${name}» criado.`);
    assert.equal((await customers()).length, 1);

    await page.click({ text: "Fechar" });
    await page.open("/app/clientes");
    await page.waitForText(name);
    await page.screenshot(path.join(shots, "clientes.png"));
    assert.deepEqual(page.errors, []);
  });

  test("the assistant page lists the conversations, without the header button or the floating panel", async () => {
    await page.click({ css: 'button[title="Abrir o Ruxi, assistente do Zuvarento"]' });
    await page.waitForText("Assistente do Zuvarento");
    await page.screenshot(path.join(shots, "painel.png"));
    await page.open("/app/ruxi");
    await page.waitForText("Assistente do Zuvarento · as acções só correm depois de confirmar");
    const shown = () =>
      page.call(() => ({
        button: !!document.querySelector('[title="Abrir o Ruxi, assistente do Zuvarento"]'),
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
  });
});
