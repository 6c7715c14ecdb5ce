// The catalogue in Chromium against the real cloud service: a category, a product with its picture
// and a digital product with its file (sent to the service's signed upload address), a stock
// adjustment, and a customer with the statement.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "./browser.mjs";
import { CLOUD_EXE, startCloud } from "./host-driver.mjs";
import { DIST, startPageServer } from "./page-server.mjs";
import { png } from "./png.mjs";

const PASSWORD = "segredo-de-teste";

let server;
let context;
let cloud;
let cloudOrigin;
const temp = mkdtempSync(join(tmpdir(), "zuv-catalog-e2e-"));
const shots = join(temp, "shots");

/** A real 2×2 RGB PNG, so the service's check of the bytes accepts it. */
const picture = () => png(2, 2, Buffer.from([0, 200, 30, 30, 30, 200, 30, 0, 30, 30, 200, 200, 200, 30]));

before(async () => {
  assert.ok(existsSync(join(DIST, "index.html")), "build the page first: cd frontend && npm run build");
  assert.ok(existsSync(CLOUD_EXE), `build the cloud service first (${CLOUD_EXE})`);
  server = await startPageServer();
  cloud = await startCloud(temp, ["--allow-origin", server.origin]);
  cloudOrigin = cloud.origin;
  context = await launchChromium(join(temp, "profile"), { viewport: { width: 1440, height: 900 } });
  // Whatever endpoint the page was built with, its calls reach this run's service.
  await context.route(/\/api\/api\//, async (route) => {
    const url = new URL(route.request().url());
    const response = await route.fetch({ url: cloudOrigin + url.pathname + url.search });
    await route.fulfill({ response });
  });
  writeFileSync(join(temp, "agua.png"), picture());
  writeFileSync(join(temp, "manual.pdf"), Buffer.concat([Buffer.from("%PDF-1.4\n"), Buffer.alloc(300000, 32), Buffer.from("\n%%EOF\n")]));
});

after(async () => {
  await context?.close();
  await cloud?.stop();
  await server?.close();
  for (const dir of [join(temp, "profile"), cloud?.home]) if (dir) rmSync(dir, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

async function cloudPost(path, body) {
  const answer = await fetch(cloudOrigin + "/api" + path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  const json = await answer.json();
  assert.ok(answer.ok, `${path}: ${JSON.stringify(json)}`);
  return json;
}

async function choose(page, scope, combobox, option) {
  await scope.getByRole("combobox", { name: combobox }).click();
  await page.locator("[role=option]:visible").filter({ hasText: option }).first().click();
}

test("category, product with picture, digital file, stock adjustment, customer and statement", { timeout: 180000 }, async () => {
  await cloudPost("/api/test/users", { tourDone: true, email: "catalogo@loja.ao", password: PASSWORD, name: "Ana Dono", tenant: { name: "Mercearia da Ana" } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(server.origin + "/entrar", { waitUntil: "load" });
  await page.locator('input[name="email"]').fill("catalogo@loja.ao");
  await page.locator('input[name="password"]').fill(PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.waitForURL((u) => u.pathname === "/app", { timeout: 20000 });

  // Category.
  await page.goto(server.origin + "/app/categorias", { waitUntil: "load" });
  await page.getByRole("heading", { name: "Categorias", exact: true }).waitFor({ timeout: 20000 });
  await page.getByText("Ainda não tem categorias").waitFor({ timeout: 20000 });
  await page.screenshot({ path: join(shots, "categorias-vazio.png") });
  await page.getByRole("button", { name: /Adicionar o primeiro/ }).click();
  let panel = page.getByRole("dialog");
  await panel.getByText("Nova categoria").waitFor();
  await panel.getByLabel("Nome").fill("Bebidas frescas");
  await panel.getByRole("button", { name: "Guardar" }).click();
  await page.getByText("Categoria adicionada").waitFor({ timeout: 15000 });
  await page.getByRole("cell", { name: "Bebidas frescas", exact: true }).waitFor({ timeout: 15000 });
  await page.screenshot({ path: join(shots, "categorias.png") });

  // Physical product with a picture and an initial stock.
  await page.goto(server.origin + "/app/produtos", { waitUntil: "load" });
  await page.getByRole("heading", { name: "Produtos e serviços", exact: true }).waitFor({ timeout: 20000 });
  await page.getByRole("button", { name: /Adicionar$/ }).first().click();
  panel = page.getByRole("dialog");
  await panel.getByText("Criar Novo Produto").waitFor();
  await panel.getByLabel("Nome do Produto").fill("Água Kianda 1,5 L");
  await panel.getByLabel("SKU (Código)").fill("AGU-15");
  await panel.getByLabel("Código de barras").fill("5601234567890");
  await choose(page, panel, "Categoria", "Bebidas frescas");
  await panel.getByRole("textbox", { name: "Preço (Kz)" }).fill("350");
  await panel.getByRole("textbox", { name: "Stock inicial" }).fill("12");
  await panel.locator('input[aria-label="Imagem do produto"]').setInputFiles(join(temp, "agua.png"));
  await panel.locator("img").first().waitFor();
  await page.screenshot({ path: join(shots, "produto-editor.png") });
  await panel.getByRole("button", { name: "Criar produto" }).click();
  await page.getByText("Produto criado").waitFor({ timeout: 20000 });
  const row = page.getByRole("row").filter({ hasText: "Água Kianda 1,5 L" });
  await row.waitFor({ timeout: 15000 });
  assert.match(await row.innerText(), /Bebidas frescas/);
  assert.match(await row.innerText(), /AGU-15/);
  await page.waitForFunction(() => [...document.querySelectorAll("tbody img")].some((i) => i.complete && i.naturalWidth === 2), null, { timeout: 15000 });

  // Digital product: the file goes to the signed address with progress, then is completed.
  await page.getByRole("button", { name: /Adicionar$/ }).first().click();
  panel = page.getByRole("dialog");
  await panel.getByLabel("Nome do Produto").fill("Manual de cozinha (PDF)");
  await choose(page, panel, "Tipo de Produto", "Produto Digital");
  await panel.getByRole("textbox", { name: "Preço (Kz)" }).fill("1500");
  await panel.locator('input[aria-label="Arquivo digital"]').setInputFiles(join(temp, "manual.pdf"));
  await panel.getByText(/manual\.pdf · 29\d KB/).waitFor();
  await panel.getByRole("button", { name: "Criar produto" }).click();
  await page.getByText("Produto criado").last().waitFor({ timeout: 20000 });
  await page.getByRole("row").filter({ hasText: "Manual de cozinha (PDF)" }).getByText("Manual de cozinha (PDF)").click();
  const viewer = page.getByRole("dialog");
  await viewer.getByText(/manual\.pdf · 29\d KB/).waitFor({ timeout: 15000 });
  const fileUrl = await viewer.getByRole("link", { name: /Descarregar/ }).getAttribute("href");
  const served = await fetch(new URL(fileUrl, cloudOrigin));
  assert.equal(served.status, 200);
  assert.equal((await served.arrayBuffer()).byteLength, 300000 + 16);
  await page.screenshot({ path: join(shots, "produto-digital.png") });
  await viewer.getByRole("button", { name: "Fechar" }).click();

  // Stock adjustment.
  await page.goto(server.origin + "/app/stock", { waitUntil: "load" });
  const level = page.getByRole("row").filter({ hasText: "Água Kianda 1,5 L" });
  await level.waitFor({ timeout: 20000 });
  await level.locator("td").nth(2).filter({ hasText: /^12\s*$/ }).waitFor();
  await level.getByRole("button", { name: "Acertar" }).click();
  const adjust = page.getByRole("dialog");
  await adjust.getByText("Acertar Água Kianda 1,5 L").waitFor();
  await adjust.getByRole("textbox", { name: "Quantidade real" }).fill("9");
  await adjust.getByRole("textbox", { name: "Motivo" }).fill("x");
  await adjust.getByRole("button", { name: "Acertar" }).click();
  await adjust.getByText("Indique o motivo (ex.: partido, oferta, contagem).").waitFor();
  await adjust.getByRole("textbox", { name: "Motivo" }).fill("garrafas partidas");
  await adjust.getByRole("button", { name: "Acertar" }).click();
  await page.getByText("Stock acertado").waitFor({ timeout: 15000 });
  await level.locator("td").nth(2).filter({ hasText: /^9\s*$/ }).waitFor({ timeout: 15000 });
  await page.screenshot({ path: join(shots, "stock.png") });
  await page.getByRole("tab", { name: "Movimentos" }).click();
  await page.getByText("garrafas partidas").waitFor({ timeout: 15000 });
  await page.screenshot({ path: join(shots, "stock-movimentos.png") });

  // Customer and statement.
  await page.goto(server.origin + "/app/clientes", { waitUntil: "load" });
  await page.getByRole("heading", { name: "Clientes", exact: true }).waitFor({ timeout: 20000 });
  await page.getByRole("button", { name: /Adicionar$/ }).first().click();
  panel = page.getByRole("dialog");
  await panel.getByLabel("Nome ou denominação").fill("Restaurante Mar Azul");
  await panel.getByLabel("NIF").fill("5417000000");
  await panel.getByLabel("Telefone").fill("923 456 789");
  await panel.getByLabel("Limite de crédito (Kz)").fill("50000");
  await panel.getByRole("button", { name: "Guardar" }).click();
  await page.getByText("Cliente adicionado").waitFor({ timeout: 15000 });
  await page.getByRole("cell", { name: /^Restaurante Mar Azul/ }).getByText("Restaurante Mar Azul").click();
  const statement = page.getByRole("dialog");
  await statement.getByText("NIF 5417000000").waitFor();
  await statement.getByText("Nada em dívida.").waitFor({ timeout: 15000 });
  await statement.getByText("Ainda não há documentos deste cliente.").waitFor();
  await statement.getByText("+244 923 456 789").waitFor();
  await page.screenshot({ path: join(shots, "cliente-extracto.png") });

  // The styles these screens added must hold in the host's older engine (it drops what it cannot parse).
  // Not checked here: the kit's toast and loading spinner still set the `translate` property.
  const unsafe = await page.evaluate(() => {
    const found = [];
    for (const sheet of document.styleSheets) {
      let rules;
      try {
        rules = sheet.cssRules;
      } catch {
        continue;
      }
      for (const rule of rules) {
        const text = rule.cssText;
        const hit = /[^;{]*(color-mix\(|:has\(|@starting-style|[\s:(,]\d*\.?\d+(dvh|dvw|svh|svw|lvh|lvw|lh)\b)[^;}]*/.exec(text);
        if (hit) found.push(hit[0].trim());
      }
    }
    return found;
  });
  assert.deepEqual(unsafe, []);
  assert.deepEqual(errors, []);
  await page.close();
});
