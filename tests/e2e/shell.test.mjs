// The shell in Chromium over the built page: the guards send a signed-out visitor to the sign-in,
// and a signed-in person gets the layout with navigation, header and the maintenance screen, against
// the real cloud service on a free port.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "./browser.mjs";
import { CLOUD_EXE, startCloud } from "./host-driver.mjs";
import { DIST, startPageServer } from "./page-server.mjs";

const PASSWORD = "segredo-de-teste";

let server;
let context;
let cloud;
let cloudOrigin;
let cloudPrefix = "";
const temp = mkdtempSync(join(tmpdir(), "zuv-shell-e2e-"));
const shots = join(temp, "shots");

async function cloudPost(path, body) {
  const answer = await fetch(cloudOrigin + cloudPrefix + path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  const json = await answer.json();
  assert.ok(answer.ok, `${path}: ${JSON.stringify(json)}`);
  return json;
}

before(async () => {
  assert.ok(existsSync(join(DIST, "index.html")), "build the page first: cd frontend && npm run build");
  assert.ok(existsSync(CLOUD_EXE), `build the cloud service first (${CLOUD_EXE})`);
  server = await startPageServer();
  cloud = await startCloud(temp, ["--allow-origin", server.origin]);
  cloudOrigin = cloud.origin;
  // The page puts its endpoint (ending in /api) before every /api/... path; the service answers at
  // the doubled prefix or, in older builds, at /api alone.
  const doubled = await fetch(cloudOrigin + "/api/api/health");
  cloudPrefix = doubled.ok ? "/api" : "";
  context = await launchChromium(join(temp, "profile"), { viewport: { width: 1440, height: 900 } });
  // Whatever endpoint the page was built with, its service calls reach this run's service.
  await context.route(/\/api\/api\//, async (route) => {
    const url = new URL(route.request().url());
    const path = url.pathname.replace(/^\/api/, cloudPrefix) + url.search;
    const response = await route.fetch({ url: cloudOrigin + path });
    await route.fulfill({ response });
  });
});

after(async () => {
  await context?.close();
  await cloud?.stop();
  await server?.close();
  for (const dir of [join(temp, "profile"), cloud?.home]) if (dir) rmSync(dir, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

async function signIn(page, email) {
  await page.goto(server.origin + "/entrar", { waitUntil: "load" });
  await page.locator('input[name="email"]').fill(email);
  await page.locator('input[name="password"]').fill(PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
}

test("a signed-out visitor who types an address under /app lands on the sign-in screen", async () => {
  const page = await context.newPage();
  for (const path of ["/app/relatorios", "/app/balcao", "/app/qualquer-coisa", "/nada"]) {
    await page.goto(server.origin + path, { waitUntil: "load" });
    await page.waitForURL((u) => u.pathname === "/entrar", { timeout: 15000 });
  }
  await page.close();
});

test("the owner gets the layout with every section, the header controls, and the maintenance screen", async () => {
  const user = await cloudPost("/api/test/users", { tourDone: true, email: "dono@loja.ao", password: PASSWORD, name: "Ana Dono", tenant: { name: "Loja da Ana", stores: ["Filial"] } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await signIn(page, "dono@loja.ao");
  await page.waitForURL((u) => u.pathname === "/app", { timeout: 15000 });
  const nav = page.getByRole("navigation", { name: "Menu principal" }).first();
  await nav.getByRole("link", { name: /Painel/ }).waitFor({ timeout: 15000 });
  for (const label of ["Balcão", "Relatórios", "Lojas e postos", "Empresa e AGT", "A minha conta", "Sincronização"]) {
    assert.equal(await nav.getByRole("link", { name: new RegExp(label) }).count(), 1, label);
  }
  await page.getByRole("button", { name: "Ligação: Online" }).waitFor();
  await page.getByRole("combobox", { name: "Loja" }).waitFor({ timeout: 10000 });
  await page.getByText("Ainda não emitiu documentos").waitFor({ timeout: 15000 });
  await page.screenshot({ path: join(shots, "layout.png") });

  // Another store: stored, and a new page life so every request carries it.
  await page.getByRole("combobox", { name: "Loja" }).click();
  await page.getByRole("option", { name: "Filial" }).click();
  await page.waitForFunction(() => performance.getEntriesByType("navigation")[0]?.type === "reload", null, { timeout: 15000 });
  await page.getByRole("combobox", { name: "Loja" }).waitFor({ timeout: 15000 });
  const stored = await page.evaluate(() => localStorage.getItem("zuvarento.store"));
  assert.equal(stored, user.stores.find((s) => s.name === "Filial").id);
  assert.match(await page.getByRole("combobox", { name: "Loja" }).textContent(), /Filial/);

  await page.getByRole("button", { name: "Encolher menu lateral" }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem("zuvarento.sidebarCollapsed")), "1");
  await page.getByRole("link", { name: "Zuvarento, início" }).waitFor();
  await page.screenshot({ path: join(shots, "layout-collapsed.png") });
  await page.getByRole("button", { name: "Expandir menu lateral" }).click();

  await page.getByRole("button", { name: "Modo escuro" }).click();
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
  await page.screenshot({ path: join(shots, "layout-dark.png") });
  await page.getByRole("button", { name: "Modo escuro" }).click();
  await page.waitForFunction(() => document.documentElement.classList.contains("light"));

  // Below the lg breakpoint the navigation lives in a drawer that closes once an item is chosen.
  await page.setViewportSize({ width: 800, height: 900 });
  await page.getByRole("button", { name: "Abrir menu" }).click();
  const drawer = page.getByRole("dialog");
  await drawer.getByRole("link", { name: /Clientes/ }).click();
  await page.waitForURL((u) => u.pathname === "/app/clientes");
  await drawer.waitFor({ state: "hidden" });
  await page.setViewportSize({ width: 1440, height: 900 });

  await cloudPost("/api/test/site", { maintenance: true, message: "Voltamos às 14h." });
  await page.goto(server.origin + "/app/conta", { waitUntil: "load" });
  await page.getByText("Estamos em manutenção").waitFor({ timeout: 15000 });
  await page.getByText("Voltamos às 14h.").waitFor();
  assert.equal(await page.getByRole("navigation", { name: "Menu principal" }).first().getByRole("link", { name: /Painel/ }).count(), 1);
  await page.screenshot({ path: join(shots, "maintenance.png") });
  await cloudPost("/api/test/site", { maintenance: false });
  assert.ok(user.tenantId);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a cashier with only sell is sent to the editor and sees only what they may open", async () => {
  const owner = await cloudPost("/api/test/users", { tourDone: true, email: "dona2@loja.ao", password: PASSWORD, name: "Dona", tenant: { name: "Mercado Kianda" } });
  await cloudPost("/api/test/users", { tourDone: true, email: "caixa@loja.ao", password: PASSWORD, name: "Beto Caixa", owner: false, tenantId: owner.tenantId, permissions: ["sell"] });
  const page = await context.newPage();
  // Sent away from the counter, the sign-in returns there.
  await page.goto(server.origin + "/app/balcao", { waitUntil: "load" });
  await page.waitForURL((u) => u.pathname === "/entrar", { timeout: 15000 });
  await page.locator('input[name="email"]').fill("caixa@loja.ao");
  await page.locator('input[name="password"]').fill(PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.waitForURL((u) => u.pathname === "/app/balcao", { timeout: 15000 });
  await page.goto(server.origin + "/app", { waitUntil: "load" });
  await page.waitForURL((u) => u.pathname === "/app/documentos/novo", { timeout: 15000 });
  await page.goto(server.origin + "/app/relatorios", { waitUntil: "load" });
  await page.waitForURL((u) => u.pathname === "/app/documentos/novo", { timeout: 15000 });
  const nav = page.getByRole("navigation", { name: "Menu principal" }).first();
  await nav.getByRole("link", { name: /Balcão/ }).waitFor({ timeout: 15000 });
  await page.getByText("Preencha à esquerda e veja o documento a ganhar forma à direita.").waitFor();
  const hrefs = await nav.getByRole("link").evaluateAll((as) => as.map((a) => a.getAttribute("href")));
  assert.deepEqual(hrefs, ["/app/sincronizacao", "/app/balcao", "/app/documentos/novo", "/app/documentos", "/app/clientes", "/app/produtos", "/app/conta"]);
  await page.screenshot({ path: join(shots, "layout-cashier.png") });

  await page.locator('button[title^="Conta de "]').click();
  await page.getByRole("menuitem", { name: "Terminar sessão" }).click();
  await page.waitForURL((u) => u.pathname === "/posto" || u.pathname === "/entrar", { timeout: 15000 });
  await page.close();
});
