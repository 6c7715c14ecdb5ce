// Setting the shop up end to end in the real host (Qt WebEngine 6.4) against the real cloud
// service: the company's data edited and seen on the next receipt, a store made and this computer
// registered as a station of it (its secret in the host's protected storage, never in the page's
// storage), a staff member made with a PIN who then signs in with it on the station, the receipt
// printer chosen from the private CUPS server's queues with a test receipt and the company's
// receipt printed to it, and the station forgotten again (its secret gone from protected storage).
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CHECK } from "./engine-css.mjs";
import { NOT_BUILT, signInOnHost, startSignedIn, testWithShots } from "./host-driver.mjs";
import { pdfWrittenSince, pdfsIn } from "./queue-pdfs.mjs";
import { waitFor } from "./wait.mjs";

let OUT = process.env.ZUV_TEST_PDF_OUT;
let QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const CUPS_SERVER_SH = path.resolve(new URL(".", import.meta.url).pathname, "../../tools/cups-test-server.sh");

/** A private CUPS server of this file's own, so the queues it prints to are left as the next files found them. */
function startOwnCups() {
  for (const line of execFileSync("bash", [CUPS_SERVER_SH, "start"]).toString().split("\n")) {
    const m = /^export (\w+)='(.*)'$/.exec(line.trim());
    if (m) process.env[m[1]] = m[2];
  }
  OUT = process.env.ZUV_TEST_PDF_OUT;
  QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
}
const skip = NOT_BUILT || (!OUT || !QUEUE ? "no private CUPS server (tools/cups-test-server.sh start)" : false);

const EMAIL = `empresa-${process.pid}@e2e.ao`;
const PASSWORD = "segredo-123";
const SECRET_KEY = "zuvarento.posto.secret";
const COMPANY = { name: "Kianda Comércio e Serviços, Lda", address: "Rua Rainha Ginga 12, Ingombota, Luanda", phone: "923456789" };
const STORE = "Loja do Kinaxixi";
const STATION = "Caixa 2";
const MEMBER = { name: "Ana Bela Sousa", username: "ana.bela", pin: "2468" };

let temp;
let started;
let page;
let api;
let receipt;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-company-"));
const shot = (name) => page.screenshot(path.join(shots, name + ".png"));
const step = testWithShots(shots, () => page);
const dialog = '[role="dialog"]';

/** What the host's file secret store holds (no keyring runs for the test host), and its mode. */
function protectedStorage() {
  const file = path.join(started.host.home, "config/com.zuvarento.desktop/secrets/secrets.json");
  if (!fs.existsSync(file)) return { values: {}, mode: null };
  return { values: JSON.parse(fs.readFileSync(file, "utf8")), mode: fs.statSync(file).mode & 0o777 };
}

const pageStorage = () => page.evaluate("JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage })");

const pdfs = () => pdfsIn(OUT);

/** The text of the next PDF the queue writes after `press` runs. */
async function printedText(press) {
  const before = pdfs();
  await press();
  const file = await waitFor(
    "a new PDF from the queue",
    () => {
      const name = pdfWrittenSince(OUT, before);
      const full = name && path.join(OUT, name);
      return full && fs.readFileSync(full).toString("latin1").trimEnd().endsWith("%%EOF") ? full : null;
    },
    60000,
  );
  return execFileSync("pdftotext", ["-layout", file, "-"]).toString();
}

before(async () => {
  if (skip) return;
  startOwnCups();
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-company-"));
  started = await startSignedIn(temp, {
    email: EMAIL,
    password: PASSWORD,
    tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" },
    record: true,
    // The company's signing key, so its documents get the tax authority's number.
    prepare: (call) => call("POST", "/api/tenant/fe-key", { privateKey: execFileSync("openssl", ["genpkey", "-algorithm", "ed25519"]).toString() }),
  });
  ({ page, api } = started);
});

after(async () => {
  await started?.stop();
  if (!skip) execFileSync("bash", [CUPS_SERVER_SH, "stop"]);
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("the company, its stores, stations, staff and receipt printer in the real host", { skip }, () => {
  step("the company's data edited on its page shows on the next receipt", async () => {
    await page.open("/app/empresa");
    await page.waitForText("Dados fiscais");
    await page.type(await page.field("Nome da empresa"), COMPANY.name);
    await page.type(await page.field("Morada"), COMPANY.address);
    await page.type(await page.field("Telefone"), COMPANY.phone);
    await shot("empresa");
    await page.click({ text: "Guardar alterações" });
    await page.waitForText("Dados da empresa actualizados");
    const { tenant } = await api("GET", "/api/tenant");
    assert.deepEqual([tenant.company.name, tenant.company.address, tenant.company.phone], [COMPANY.name, COMPANY.address, COMPANY.phone]);

    const body = { invoiceType: "FR", customer: { name: "Consumidor final", nif: "999999999" }, items: [{ description: "Arroz agulha 25 kg", quantity: 1, unitPrice: 12500, iva: 14 }], paymentMethod: "Dinheiro" };
    const { invoice } = await api("POST", "/api/invoices", body, { "Idempotency-Key": `empresa-${process.pid}` });
    await api("POST", "/api/test/agt", { invoiceNumber: invoice.invoiceNumber, now: true });
    receipt = invoice.invoiceNumber;
    await page.open("/app/documentos/" + encodeURIComponent(receipt) + "/talao");
    await page.waitForText("Talão de 80 mm");
    const preview = () => page.evaluate(`document.querySelector('[data-testid="receipt-preview"]')?.innerText ?? ""`);
    await waitFor("the new company data on the receipt", async () => {
      const text = await preview();
      return text.includes(COMPANY.name) && text.includes(COMPANY.address) && text.includes("Tel. " + COMPANY.phone);
    });
    assert.ok(!(await preview()).includes("Kianda Comércio, Lda"));
    await shot("talao");
  });

  step("a store made on the stores page, and this computer registered as its station", async () => {
    await page.open("/app/lojas");
    await page.waitForText("Lojas e postos");
    await page.click({ contains: "Nova loja" });
    await page.type(await page.field("Nome", dialog), STORE);
    await page.type(await page.field("Morada", dialog), "Largo do Kinaxixi, Luanda");
    await page.type('input[aria-label="Fechar a sessão do posto ao fim de (minutos sem uso)"]', "30");
    await page.click({ text: "Guardar", within: dialog });
    await page.waitForText("Loja criada");
    await page.waitForText("sessão do posto fecha ao fim de 30 min");
    const stored = (await api("GET", "/api/team")).stores.find((s) => s.name === STORE);
    assert.equal(stored?.idleMinutes, 30);

    await page.click({ contains: "Registar este aparelho" });
    await page.choose("Loja", STORE);
    await page.type(await page.field("Nome do posto", dialog), STATION);
    await page.click({ text: "Registar este aparelho", within: dialog });
    await page.waitForText(`Este aparelho é agora o posto "${STATION}"`);
    await page.waitForText("Este aparelho é o posto");
    await shot("lojas");
    const posto = (await api("GET", "/api/team")).postos.find((p) => p.name === STATION);
    assert.equal(posto?.storeId, stored.id);

    // The secret sits in the host's protected storage, readable by this user only, and nowhere in
    // the page's own storage.
    const { values, mode } = protectedStorage();
    const secret = values[SECRET_KEY];
    assert.ok(typeof secret === "string" && secret.length >= 20, JSON.stringify(Object.keys(values)));
    assert.equal(mode, 0o600);
    assert.equal(await page.call((key) => window.__ZUV_HOST__.invoke("plugin:secrets|get", { key }), SECRET_KEY), secret);
    assert.ok(!(await pageStorage()).includes(secret), "the station secret is in the page's storage");
    assert.match(await page.evaluate("localStorage.getItem('zuvarento.posto')"), new RegExp(posto.id));
  });

  step("a staff member made with a PIN on the staff page", async () => {
    await page.open("/app/funcionarios");
    await page.waitForText("Quem trabalha nas suas lojas");
    await page.click({ contains: "Novo funcionário" });
    await page.type(await page.field("Nome", dialog), MEMBER.name);
    assert.equal(await page.evaluate(`document.querySelector('${await page.field("Utilizador", dialog)}').value`), MEMBER.username);
    await page.click({ text: STORE, within: dialog });
    await page.type(await page.field("PIN", dialog), MEMBER.pin);
    await shot("funcionario");
    await page.click({ text: "Guardar", within: dialog });
    await page.waitForText("Funcionário criado");
    await page.waitForText(MEMBER.username);
    const member = (await api("GET", "/api/team")).members.find((m) => m.name === MEMBER.name);
    assert.equal(member?.username, MEMBER.username);
    assert.deepEqual(member.storeIds, [(await api("GET", "/api/team")).stores.find((s) => s.name === STORE).id]);
  });

  step("the receipt printer is chosen from the CUPS queues and prints the test receipt and the company's receipt", async () => {
    await page.open("/app/lojas");
    await page.waitForText("Este aparelho é o posto");
    await page.click({ css: 'button[aria-label="Impressora dos talões"]' });
    const offered = await waitFor("the queues offered", () =>
      page.call(() => {
        const names = [...document.querySelectorAll('[role="option"]')].filter((o) => o.getClientRects().length > 0).map((o) => o.innerText.trim());
        return names.includes("ZuvPdf") ? names : null;
      }),
    );
    for (const queue of ["Impressora predefinida do sistema", "ZuvPdf", "ZuvPlain", "ZuvFile"]) assert.ok(offered.includes(queue), JSON.stringify(offered));
    await page.click({ text: QUEUE });
    await page.click({ text: "Imprimir sem perguntar" });
    assert.deepEqual(await page.evaluate(`[localStorage.getItem("zuvarento.print.printer"), localStorage.getItem("zuvarento.print.silent")]`), [QUEUE, "1"]);
    await shot("impressora");

    const test = await printedText(() => page.click({ text: "Imprimir talão de teste" }));
    assert.ok(test.includes("Talão de teste") && test.includes("Impressão do posto, 80 mm."), test);

    await page.open("/app/documentos/" + encodeURIComponent(receipt) + "/talao");
    await page.waitForText("Talão de 80 mm");
    const paper = await printedText(() => page.click({ text: "Imprimir" }));
    for (const expected of [COMPANY.name, COMPANY.address, "Tel. " + COMPANY.phone, receipt]) assert.ok(paper.includes(expected), `"${expected}" on the receipt:\n${paper}`);
  });

  step("the staff member signs in with the PIN on this station", async () => {
    await page.open("/app/lojas");
    await page.click({ contains: "Abrir o ecrã do posto" });
    await page.click({ contains: "Terminar sessão e abrir o posto" });
    await page.waitForText(`${STORE} · ${STATION}`);
    await page.click({ contains: MEMBER.name });
    await page.locate({ css: '[aria-label="PIN"]' });
    for (const d of MEMBER.pin) await page.click({ text: d });
    await shot("posto");
    await page.click({ text: "Entrar" });
    await page.waitForPath("/app/balcao");
    await page.waitForText(MEMBER.name);
  });

  step("forgetting the station on this computer removes its secret from protected storage", async () => {
    await page.click({ contains: MEMBER.name });
    await page.click({ text: "Terminar sessão" });
    await page.waitForPath("/posto");
    // The member's session leaves the protected storage once the sign-out has sent what it held.
    await waitFor("the member's session cleared", async () => (await page.call(() => window.__ZUV_HOST__.invoke("plugin:secrets|get", { key: "zuvarento.idToken" }))) === null);
    await page.open("/entrar");
    await signInOnHost(page, EMAIL, PASSWORD);
    await page.waitForPath("/app");
    await page.open("/app/lojas");
    await page.click({ contains: "Esquecer neste aparelho" });
    await waitFor("the banner gone", async () => !(await page.call(() => document.body.innerText.includes("Este aparelho é o posto"))));
    assert.equal(protectedStorage().values[SECRET_KEY], undefined);
    assert.equal(await page.call((key) => window.__ZUV_HOST__.invoke("plugin:secrets|get", { key }), SECRET_KEY), null);
    assert.equal(await page.evaluate("localStorage.getItem('zuvarento.posto')"), null);
  });

  step("every style these screens added holds in the host's engine", async () => {
    const { problems, rules } = await page.evaluate(CHECK);
    assert.ok(rules > 0);
    assert.deepEqual(problems, []);
    assert.deepEqual(page.errors, []);
  });
});
