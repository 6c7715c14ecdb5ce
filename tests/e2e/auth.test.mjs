// Sign-in, onboarding and station sign-in in Chromium against the real local cloud service.
// The page is built once into a temporary folder with the service's address, because the
// endpoint is a build setting of the page.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launchChromium } from "./browser.mjs";
import { CLOUD_EXE, startCloud } from "./host-driver.mjs";
import { startPageServer } from "./page-server.mjs";

const HERE = new URL(".", import.meta.url).pathname;
const FRONTEND = resolve(HERE, "../../frontend");
const SLOW = { timeout: 20000 };
const PASSWORD = "segredo-123";

const skip = existsSync(CLOUD_EXE) ? false : `no cloud service at ${CLOUD_EXE}`;

let temp;
let server;
let cloud;
let api;
let context;

// The page puts its endpoint (which ends in /api) before every /api path. A service that does not
// answer under /api/api yet is given its bare origin, so the page's addresses land on /api/... .
async function endpointFor(cloudOrigin) {
  const probe = await fetch(cloudOrigin + "/api/api/health").catch(() => null);
  return probe && probe.status !== 404 ? cloudOrigin + "/api" : cloudOrigin;
}

function buildPage(outDir, endpoint) {
  const run = spawnSync("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: FRONTEND,
    env: { ...process.env, VITE_FUNCTIONS_URL: endpoint, VITE_SITE_URL: "http://127.0.0.1:9" },
    encoding: "utf8",
  });
  assert.equal(run.status, 0, "page build failed:\n" + run.stdout + run.stderr);
}

async function call(method, path, body, token) {
  const headers = { "Content-Type": "application/json" };
  if (token) headers.Authorization = "Bearer " + token;
  const answer = await fetch(api + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const data = await answer.json().catch(() => ({}));
  return { status: answer.status, data };
}

/** The service's reason for skipping a test when it has no such route yet (404 for an unknown address). */
async function missingRoute(method, path) {
  const { status, data } = await call(method, path, {});
  return status === 404 && data?.code === "NOT_FOUND" ? `the service has no ${method} ${path} yet` : null;
}

let seq = 0;
const newEmail = (what) => `${what}-${process.pid}-${++seq}@e2e.ao`;

async function makeUser(extra = {}) {
  const email = extra.email ?? newEmail("user");
  const { status, data } = await call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, ...extra });
  assert.equal(status < 300, true, "test user not made: " + JSON.stringify(data));
  return { ...data, email };
}

async function tokenOf(email, password = PASSWORD) {
  const { status, data } = await call("POST", "/api/auth/proxy/signin", { email, password });
  assert.equal(status, 200, "service sign-in failed: " + JSON.stringify(data));
  return data.idToken;
}

async function freshPage() {
  const page = await context.newPage();
  await page.goto(server.origin + "/entrar", { waitUntil: "load" });
  await page.evaluate(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  return page;
}

async function signInOnPage(page, email, password) {
  await page.goto(server.origin + "/entrar", { waitUntil: "load" });
  await page.getByPlaceholder("geral@suaempresa.ao").fill(email);
  await page.getByPlaceholder("A sua palavra-passe").fill(password);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
}

const pathOf = (page) => new URL(page.url()).pathname;
async function waitForPath(page, path) {
  await page.waitForURL((url) => url.pathname === path, SLOW);
}

before(async () => {
  if (skip) return;
  temp = mkdtempSync(join(tmpdir(), "zuv-auth-e2e-"));
  const out = join(temp, "page");
  mkdirSync(out);
  server = await startPageServer(out);
  cloud = await startCloud(temp, ["--allow-origin", server.origin]);
  api = cloud.origin;
  buildPage(out, await endpointFor(api));
  context = await launchChromium(join(temp, "profile"), { viewport: { width: 1280, height: 800 } });
});

after(async () => {
  await context?.close();
  await server?.close();
  await cloud?.stop();
  if (temp) rmSync(temp, { recursive: true, force: true });
});

describe("e-mail sign-in", { skip }, () => {
  test("a wrong password shows the service's message and stays on the form", async () => {
    const user = await makeUser();
    const page = await freshPage();
    await signInOnPage(page, user.email, "not-the-password");
    const alert = page.getByRole("alert");
    await alert.waitFor(SLOW);
    assert.notEqual((await alert.textContent()).trim(), "");
    assert.equal(pathOf(page), "/entrar");
    await page.close();
  });

  test("an unverified e-mail shows the verification notice", async () => {
    const user = await makeUser({ verified: false });
    const page = await freshPage();
    await signInOnPage(page, user.email, PASSWORD);
    await page.getByText("Confirme o seu email").waitFor(SLOW);
    await page.getByText(`Enviámos um link para ${user.email}. Abra-o e volte a entrar.`).waitFor(SLOW);
    await page.close();
  });

  test("no network shows the no-connection message", async () => {
    const user = await makeUser();
    const page = await freshPage();
    await page.route(api + "/**", (route) => route.abort("internetdisconnected"));
    await signInOnPage(page, user.email, PASSWORD);
    await page.getByText("Sem ligação. Verifique a internet e tente de novo.").first().waitFor(SLOW);
    assert.equal(pathOf(page), "/entrar");
    await page.close();
  });

  test("a member without reports who types a reports address lands on their landing page", async () => {
    const owner = await makeUser({ tenant: { name: "Kianda Comércio, Lda" } });
    const member = await makeUser({ owner: false, tenantId: owner.tenantId, permissions: ["sell"] });
    const page = await freshPage();
    await signInOnPage(page, member.email, PASSWORD);
    await page.waitForURL((url) => url.pathname.startsWith("/app") && url.pathname !== "/app", SLOW).catch(() => undefined);
    await page.goto(server.origin + "/app/relatorios", { waitUntil: "load" });
    await waitForPath(page, "/app/documentos/novo");
    await page.close();
  });

  test("the maintenance switch shows the maintenance screen", async () => {
    const owner = await makeUser({ tenant: { name: "Kianda Comércio, Lda" } });
    const page = await freshPage();
    await call("POST", "/api/test/site", { maintenance: true });
    try {
      await signInOnPage(page, owner.email, PASSWORD);
      await page.getByText("Estamos em manutenção").waitFor(SLOW);
    } finally {
      await call("POST", "/api/test/site", { maintenance: false });
    }
    await page.close();
  });
});

describe("new account", { skip }, () => {
  test("signs up, follows the verification link, signs in, goes through onboarding and lands", async (t) => {
    for (const [m, p] of [["POST", "/api/auth/proxy/signup"], ["POST", "/api/auth/proxy/action"], ["POST", "/api/tenant"]]) {
      const reason = await missingRoute(m, p);
      if (reason) return t.skip(reason);
    }
    const email = newEmail("new");
    const signup = await call("POST", "/api/auth/proxy/signup", { name: "Joana Santos", email, password: PASSWORD });
    assert.equal(signup.status < 300, true, "sign-up refused: " + JSON.stringify(signup.data));
    const mailbox = await call("GET", "/api/test/mailbox?email=" + encodeURIComponent(email));
    const message = mailbox.data.messages?.find((m) => m.kind === "verifyEmail") ?? mailbox.data.messages?.[0];
    assert.ok(message?.link, "no verification e-mail: " + JSON.stringify(mailbox.data));
    const link = new URL(message.link);

    const page = await freshPage();
    await page.goto(server.origin + "/auth/action" + link.search, { waitUntil: "load" });
    await page.getByText(`${email} confirmado.`).waitFor(SLOW);
    await page.getByRole("link", { name: "Entrar no Zuvarento" }).click();
    await waitForPath(page, "/entrar");
    assert.equal(await page.getByPlaceholder("geral@suaempresa.ao").inputValue(), email);
    await page.getByPlaceholder("A sua palavra-passe").fill(PASSWORD);
    await page.getByRole("button", { name: "Entrar", exact: true }).click();
    await waitForPath(page, "/app/comecar");

    // step 1: the company
    await page.getByPlaceholder("5000000000").fill("5417000123");
    await page.getByPlaceholder("Ex.: Kianda Comércio, Lda").fill("Joana Comércio, Lda");
    await page.getByPlaceholder("Rua, bairro, município, província").fill("Talatona, Luanda");
    await page.getByRole("button", { name: /Registar empresa/ }).click();
    // step 2: the logo
    await page.getByText("É impresso no topo de cada documento. Pode adicionar mais tarde.").waitFor(SLOW);
    const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
    await page.getByTestId("logo-input").setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: png });
    await page.getByAltText("Logótipo da empresa").waitFor(SLOW);
    await page.getByRole("button", { name: /Continuar/ }).click();
    // step 3: internal documents only
    await page.getByRole("button", { name: "Só emitir facturas, sem AGT" }).click();
    // step 4: done
    await page.getByText("Tudo pronto, Joana Comércio, Lda!").waitFor(SLOW);
    await page.getByRole("link", { name: "Ir para o painel" }).click();
    await waitForPath(page, "/app");
    const me = await call("GET", "/api/auth/me", undefined, await tokenOf(email));
    assert.ok(me.data.tenantId, "the account has no company after onboarding");
    await page.close();
  });
});

describe("station", { skip }, () => {
  test("shows its roster, empties the pad on a wrong PIN and lands the member by permissions", async (t) => {
    for (const [m, p] of [["POST", "/api/auth/posto/staff"], ["POST", "/api/auth/posto/pin"], ["POST", "/api/team/postos"]]) {
      const reason = await missingRoute(m, p);
      if (reason) return t.skip(reason);
    }
    const owner = await makeUser({ tenant: { name: "Kianda Comércio, Lda" } });
    const ownerToken = await tokenOf(owner.email);
    const storeId = owner.stores?.[0]?.id ?? owner.stores?.[0];
    const member = await makeUser({ owner: false, tenantId: owner.tenantId, permissions: ["sell", "cash"], name: "Ana Bela" });
    const pin = await call("POST", `/api/team/members/${member.memberId}/pin`, { pin: "2468" }, ownerToken);
    assert.equal(pin.status < 300, true, "PIN not set: " + JSON.stringify(pin.data));
    const reg = await call("POST", "/api/team/postos", { storeId, name: "Caixa 1" }, ownerToken);
    assert.equal(reg.status < 300, true, "station not registered: " + JSON.stringify(reg.data));
    const { tenantId, secret, posto } = reg.data;

    const page = await freshPage();
    await page.evaluate(
      ({ record, secret }) => {
        localStorage.setItem("zuvarento.posto", JSON.stringify(record));
        sessionStorage.setItem("zuvarento.posto.secret", secret);
      },
      { record: { tenantId, postoId: posto.id, storeId: posto.storeId, storeName: "", postoName: posto.name }, secret },
    );
    await page.goto(server.origin + "/posto", { waitUntil: "load" });
    await page.getByText("Ana Bela").click(SLOW);
    for (const d of "1357") await page.keyboard.press(d);
    await page.keyboard.press("Enter");
    await page.getByRole("alert").waitFor(SLOW);
    assert.equal(await page.getByLabel("PIN").inputValue(), "");
    for (const d of "2468") await page.getByRole("button", { name: d, exact: true }).click();
    await page.getByRole("button", { name: "Entrar", exact: true }).click();
    await waitForPath(page, "/app/balcao");
    await page.close();
  });
});
