// What a user sees, in the real desktop host (Qt WebEngine 6.4 = Chromium 102) against the real
// cloud service on a free port, the host told the address at start: sign-in refusals, onboarding,
// the layout with the company logo from the service, the station PIN pad, the network chip when the
// service stops and returns, and a new account made
// on the service's sign-up page in Debian's Chromium and confirmed from its e-mailed link.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "./browser.mjs";
import { makeTestUser, NOT_BUILT, serviceToken, signInOnHost, startCloud, startHost } from "./host-driver.mjs";

const PASSWORD = "segredo-123";

let temp;
let cloud;
let host;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-flows-shots-"));

let seq = 0;
const newEmail = (what) => `${what}-${process.pid}-${++seq}@e2e.ao`;

async function makeUser(extra = {}) {
  const email = extra.email ?? newEmail("user");
  return { ...(await makeTestUser(cloud, { email, password: PASSWORD, ...extra })), email };
}

const tokenOf = (email) => serviceToken(cloud, email, PASSWORD);

before(async () => {
  if (NOT_BUILT) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-flows-"));
  // On disk, so that a service started again on the same port knows the same sessions.
  cloud = await startCloud(temp, ["--data", path.join(temp, "cloud-data")]);
  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("in the real host against the service", { skip: NOT_BUILT }, () => {
  test("the page takes the service's address from the host", async () => {
    assert.equal(await page.evaluate(`document.querySelector('meta[name="zuv-service"]')?.content`), cloud.origin);
    const signUp = await page.evaluate(`[...document.querySelectorAll("a")].find((a) => a.textContent.trim() === "Crie uma grátis")?.href`);
    assert.equal(signUp, cloud.origin + "/registar");
    const health = await page.evaluate(`fetch(${JSON.stringify(cloud.origin + "/api/api/health")}).then((r) => r.status)`);
    assert.equal(health, 200);
  });

  test("a wrong password and an unverified e-mail keep the person on the sign-in form with the reason", async () => {
    const user = await makeUser();
    await signInOnHost(page, user.email, "nao-e-esta");
    await page.waitForText("Email ou palavra-passe incorrectos.");
    assert.equal(await page.path(), "/entrar");

    const unverified = await makeUser({ verified: false });
    await signInOnHost(page, unverified.email, PASSWORD);
    await page.waitForText("Confirme o seu email");
    await page.waitForText(`Enviámos um link para ${unverified.email}. Abra-o e volte a entrar.`);
    await page.screenshot(path.join(shots, "unverified.png"));
    assert.equal(await page.path(), "/entrar");
  });

  test("an account without a company lands on the onboarding", async () => {
    const user = await makeUser();
    await page.forget();
    await signInOnHost(page, user.email, PASSWORD);
    await page.waitForPath("/app/comecar");
    await page.waitForText("Registar empresa");
    await page.screenshot(path.join(shots, "onboarding.png"));
    await page.forget();
  });

  test("the owner gets the layout, and the company logo served by the service shows", async () => {
    const owner = await makeUser({ tenant: { name: "Kianda Comércio, Lda" } });
    const token = await tokenOf(owner.email);
    const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
    const form = new FormData();
    form.append("file", new Blob([png], { type: "image/png" }), "logo.png");
    const upload = await fetch(cloud.origin + "/api/tenant/logo", { method: "POST", headers: { Authorization: "Bearer " + token }, body: form });
    const { logoUrl } = await upload.json();
    assert.ok(logoUrl?.startsWith(cloud.origin), "logo address: " + logoUrl);

    await signInOnHost(page, owner.email, PASSWORD);
    await page.waitForPath("/app");
    await page.waitForText("Painel");
    for (const label of ["Balcão", "Relatórios", "Empresa e AGT", "Sincronização"]) await page.waitForText(label);
    await page.locate({ css: '[aria-label="Ligação: Online"]' });
    await page.screenshot(path.join(shots, "layout.png"));

    const logo = await page.call(
      (src) =>
        new Promise((resolve) => {
          const img = document.createElement("img");
          img.alt = "Logótipo da empresa";
          img.onload = () => resolve({ loaded: true, width: img.naturalWidth });
          img.onerror = () => resolve({ loaded: false, width: img.naturalWidth });
          img.src = src;
          document.body.append(img);
        }),
      logoUrl,
    );
    assert.deepEqual(logo, { loaded: true, width: 1 }, "the host's policy lets the service's images in");
    await page.forget();
  });

  test("the station PIN pad empties on a wrong PIN and lets the member in with the right one", async () => {
    const owner = await makeUser({ tenant: { name: "Kianda Comércio, Lda" } });
    const token = await tokenOf(owner.email);
    const member = await makeUser({ owner: false, tenantId: owner.tenantId, permissions: ["sell", "cash"], name: "Ana Bela" });
    const pin = await cloud.call("POST", `/api/team/members/${member.memberId}/pin`, { pin: "2468" }, token);
    assert.ok(pin.status < 300, JSON.stringify(pin.data));
    const storeId = owner.stores?.[0]?.id ?? owner.stores?.[0];
    const reg = await cloud.call("POST", "/api/team/postos", { storeId, name: "Caixa 1" }, token);
    assert.ok(reg.status < 300, JSON.stringify(reg.data));
    const { tenantId, secret, posto } = reg.data;
    const record = { tenantId, postoId: posto.id, storeId: posto.storeId, storeName: "", postoName: posto.name };
    await page.call(
      async (rec, sec) => {
        localStorage.setItem("zuvarento.posto", JSON.stringify(rec));
        await window.__ZUV_HOST__.invoke("plugin:secrets|set", { key: "zuvarento.posto.secret", value: sec });
      },
      record,
      secret,
    );
    await page.goto("/posto");
    await page.click({ contains: "Ana Bela" });
    await page.locate({ css: '[aria-label="PIN"]' });
    for (const d of "1357") await page.press(d);
    await page.press("Enter");
    await page.locate({ css: '[role="alert"]' });
    assert.equal(await page.evaluate(`document.querySelector('[aria-label="PIN"]').value`), "");
    for (const d of "2468") await page.click({ text: d });
    await page.screenshot(path.join(shots, "pin-pad.png"));
    await page.click({ text: "Entrar" });
    await page.waitForPath("/app/balcao");
    await page.forget();
  });

  test("a new account made on the service's sign-up page, confirmed from its link, signs in in the host", async () => {
    const email = newEmail("registo");
    const browser = await launchChromium(path.join(temp, "chromium"));
    try {
      const tab = await browser.newPage();
      const errors = [];
      tab.on("pageerror", (e) => errors.push(String(e)));
      await tab.goto(cloud.origin + "/registar");
      // The product's mark and name head the page, drawn (not a broken image).
      const mark = await tab.locator("header svg").boundingBox();
      assert.ok(mark && mark.width === 30 && mark.height === 30, JSON.stringify(mark));
      assert.equal((await tab.locator("header").innerText()).trim(), "zuvarento");
      await tab.screenshot({ path: path.join(shots, "sign-up-page.png") });
      await tab.getByLabel("Nome").fill("Joana Santos");
      await tab.getByLabel("Email").fill(email);
      await tab.getByLabel("Palavra-passe", { exact: true }).fill(PASSWORD);
      await tab.getByLabel("Confirmar palavra-passe").fill(PASSWORD);
      await tab.getByRole("button", { name: "Criar conta" }).click();
      await tab.getByText(`Enviámos um link para ${email}.`).waitFor({ timeout: 15000 });

      const box = await cloud.call("GET", "/api/test/mailbox?email=" + encodeURIComponent(email));
      const message = box.data.messages?.find((m) => m.kind === "verifyEmail");
      assert.ok(message, "no verification message: " + JSON.stringify(box.data));
      assert.equal(message.link, `${cloud.origin}/auth/action?mode=verifyEmail&oobCode=${message.code}`);
      await tab.goto(message.link);
      await tab.getByText(`${email} confirmado.`).waitFor({ timeout: 20000 });
      await tab.screenshot({ path: path.join(shots, "confirmed-in-browser.png") });
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }

    await signInOnHost(page, email, PASSWORD);
    await page.waitForPath("/app/comecar");
    await page.forget();
  });

  test("the network chip turns offline soon after the service stops, and back when it returns", async () => {
    const owner = await makeUser({ tenant: { name: "Kianda Comércio, Lda" } });
    await signInOnHost(page, owner.email, PASSWORD);
    await page.waitForPath("/app");
    await page.locate({ css: '[aria-label="Ligação: Online"]' });

    const port = new URL(cloud.origin).port;
    await cloud.stop();
    const stopped = Date.now();
    // One health check every 5 s while online: the time it took is told, not bounded here.
    await page.locate({ css: '[aria-label="Ligação: Sem internet"]' });
    console.log(`offline shown ${Date.now() - stopped} ms after the service stopped`);
    await page.screenshot(path.join(shots, "chip-offline.png"));

    cloud = await startCloud(temp, ["--data", path.join(temp, "cloud-data"), "--port", port]);
    const restarted = Date.now();
    // Forced offline, the probe asks every 10 s.
    await page.locate({ css: '[aria-label="Ligação: Online"]' });
    console.log(`online shown ${Date.now() - restarted} ms after the service came back`);
    assert.equal(await page.path(), "/app", "the session outlived the stop");
    await page.forget();
  });

  test("no script error reached the host's page", () => {
    assert.deepEqual(page.errors, []);
  });
});
