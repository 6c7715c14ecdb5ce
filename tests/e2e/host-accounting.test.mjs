// What the owner and the accountant look at, in the real host (Qt WebEngine 6.4, on a virtual X11
// display with a window manager, so the host's own save dialog can be answered with the keyboard)
// against the real service: the dashboard after a few sales shows their total, the sales report
// comes out as a PDF through the host's pdf_html, and the invoices ZIP is written through the save
// dialog and the host's staged file, then read back by unzip and by Python's zipfile; a ZIP
// stopped mid-way leaves nothing in the folder.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, firstMissingTool, serviceApi, signInOnHost, startCloud, startHost, testWithShots } from "./host-driver.mjs";
import { sleep, waitFor } from "./wait.mjs";
import { pressKey, startXvfb, x11 } from "./xdisplay.mjs";

const PASSWORD = "segredo-123";
const tools = ["Xvfb", "openbox", "pdftotext", "unzip", "python3"];
const missingTool = firstMissingTool(tools);
const skip = NOT_BUILT || (missingTool ? `${missingTool} is not installed` : false);

let temp;
let x;
let cloud;
let host;
let page;
let api;
let downloads;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-accounting-"));
const test = testWithShots(shots, () => page);

const press = (key) => pressKey(x.display, key);

async function windowNames() {
  const list = await x11(x.display, ["xprop", "-root", "_NET_CLIENT_LIST"]);
  const ids = list.match(/0x[0-9a-f]+/g) ?? [];
  return Promise.all(ids.map(async (id) => /WM_NAME\(\w+\) = "(.*)"/.exec(await x11(x.display, ["xprop", "-id", id, "WM_NAME"]))?.[1] ?? ""));
}

const sales = [
  { items: [{ description: "Arroz agulha 25 kg", quantity: 2, unitPrice: 16228.07, iva: 14 }], paymentMethod: "TPA" },
  { items: [{ description: "Óleo de soja 5 L", quantity: 3, unitPrice: 6315.79, iva: 14 }], paymentMethod: "Dinheiro" },
  { items: [{ description: "Entrega ao domicílio", quantity: 1, unitPrice: 2000, iva: 14 }], paymentMethod: "Multicaixa Express" },
];
const issued = [];

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-accounting-"));
  x = await startXvfb();
  await x.windowManager();
  cloud = await startCloud(temp);
  const email = `contas-${process.pid}@e2e.ao`;
  const made = await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } });
  assert.ok(made.status < 300, JSON.stringify(made.data));
  const signedIn = await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD });
  assert.equal(signedIn.status, 200, JSON.stringify(signedIn.data));
  api = serviceApi(cloud.origin, signedIn.data.idToken);
  const key = execFileSync("openssl", ["genpkey", "-algorithm", "ed25519"]).toString();
  await api("POST", "/api/tenant/fe-key", { privateKey: key });
  for (const [i, s] of sales.entries()) {
    const { invoice } = await api("POST", "/api/invoices", { invoiceType: "FR", customer: { name: "Hotel Baía Azul", nif: "5000123987" }, ...s }, { "Idempotency-Key": `contas-${process.pid}-${i}` });
    await api("POST", "/api/test/agt", { invoiceNumber: invoice.invoiceNumber, now: true });
    issued.push(invoice);
  }

  const home = fs.mkdtempSync(path.join(temp, "host-"));
  downloads = path.join(home, "Downloads");
  fs.mkdirSync(downloads);
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  host = await startHost(temp, { serviceUrl: cloud.origin, env: x.env, home });
  page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  await x?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screens in " + shots);
});

const flat = (text) => text.replace(/\s+/g, " ");
const kz = (n) => new Intl.NumberFormat("pt-AO", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n);
const bodyText = () => page.evaluate("document.body.innerText");

describe("the owner's and the accountant's screens in the real host", { skip }, () => {
  test("the dashboard after three sales shows what they invoiced and the VAT charged", async () => {
    const total = issued.reduce((s, d) => s + d.total, 0);
    const taxes = issued.reduce((s, d) => s + d.taxes, 0);
    await page.waitForText("Facturado este mês");
    await waitFor("the month's figures", async () => flat(await bodyText()).includes(flat(kz(total) + " Kz")));
    const text = flat(await bodyText());
    assert.ok(text.includes(flat(kz(taxes) + " Kz")), "the VAT on the dashboard:\n" + text);
    assert.ok(text.includes("Hotel Baía Azul"), "the best customer on the dashboard");
    for (const d of issued) assert.ok(text.includes(d.invoiceNumber), d.invoiceNumber + " among the latest documents");
    await page.screenshot(path.join(shots, "painel.png"));
  });

  test("the sales report comes out as an exact A4 PDF through the host, with the period's total, even where receipts print without asking", async () => {
    const pdfFolder = () => {
      const found = [];
      const walk = (dir) => {
        for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
          const full = path.join(dir, e.name);
          if (e.isDirectory()) walk(full);
          else if (e.name.endsWith(".pdf")) found.push(full);
        }
      };
      walk(path.join(host.home, "cache"));
      return found;
    };
    const before = new Set(pdfFolder());
    // The receipt printer prints without asking: a download still makes a file, not paper.
    const queue = process.env.ZUV_TEST_PDF_QUEUE;
    const printedOut = () => (process.env.ZUV_TEST_PDF_OUT ? fs.readdirSync(process.env.ZUV_TEST_PDF_OUT) : []);
    const printedBefore = printedOut().length;
    await page.call(
      (name) => {
        localStorage.setItem("zuvarento.print.silent", "1");
        if (name) localStorage.setItem("zuvarento.print.printer", name);
      },
      queue ?? "",
    );
    await page.open("/app/relatorios");
    await page.waitForText("Por método de pagamento", 30000);
    await page.click({ contains: "Descarregar PDF" });
    const pdf = await waitFor(
      "the report's PDF in the cache folder",
      () => pdfFolder().find((f) => !before.has(f) && fs.readFileSync(f).toString("latin1").trimEnd().endsWith("%%EOF")),
      60000,
    );
    const text = flat(execFileSync("pdftotext", ["-layout", pdf, "-"]).toString());
    assert.match(execFileSync("pdfinfo", [pdf]).toString(), /Page size:\s+595\.2\d* x 841\.89\d* pts \(A4\)/);
    assert.equal(printedOut().length, printedBefore, "the report went to the receipt printer");
    const total = issued.reduce((s, d) => s + d.total, 0);
    for (const expected of ["Kianda Comércio, Lda", flat(kz(total)), "TPA", "Multicaixa Express"])
      assert.ok(text.includes(expected), `"${expected}" in the report:\n${text}`);
    await waitFor("the PDF window", async () => (await host.targets()).some((t) => t.url.includes("pdf")), 20000).catch(() => undefined);
  });

  test("the invoices ZIP is saved through the save dialog and holds one PDF per document", async () => {
    await page.open("/app/contabilidade");
    await page.click({ contains: "Descarregar facturas" });
    await page.waitForText("PDF a descarregar");
    const windows = (await windowNames()).length;
    await page.click({ text: "Descarregar ZIP" });
    // The host's dialog proposes Downloads and the file's name: Enter saves it.
    await waitFor("the save dialog", async () => (await windowNames()).length > windows, 60000);
    await sleep(700);
    press("Return");
    await waitFor("the save dialog closed", async () => (await windowNames()).length === windows);
    const zip = await waitFor(
      "the ZIP in Downloads",
      () => {
        const done = fs.readdirSync(downloads).find((f) => f.startsWith("facturas-") && f.endsWith(".zip"));
        return done ? path.join(downloads, done) : null;
      },
      20000,
    );
    await page.waitForText("ZIP descarregado", 30000);
    execFileSync("unzip", ["-tq", zip]);
    const listed = JSON.parse(
      execFileSync("python3", ["-c", "import json, sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(json.dumps([[i.filename, i.compress_type, z.read(i)[:5].decode('latin1')] for i in z.infolist()]))", zip]).toString(),
    );
    const names = listed.map(([name]) => name).sort();
    assert.equal(names.length, 3, names.join(", "));
    for (const [name, method, head] of listed) {
      assert.equal(method, 0, name + " is stored");
      assert.equal(head, "%PDF-", name + " is a PDF");
      assert.ok(name.startsWith("Factura-Recibo/"), name);
    }
    // The service's numbers of the documents, as the ZIP names them.
    const numbers = await Promise.all(issued.map(async (d) => (await api("GET", "/api/invoices/" + encodeURIComponent(d.invoiceNumber))).local));
    assert.deepEqual(names, numbers.map((d) => "Factura-Recibo/" + (d.agtDocumentNo || d.invoiceNumber).replace(/[\\/:*?"<>|]+/g, "_") + ".pdf").sort());
  });

  test("a cancelled save dialog fetches no PDF and leaves no file", async () => {
    for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f), { recursive: true, force: true });
    await page.open("/app/contabilidade");
    await page.click({ contains: "Descarregar facturas" });
    await page.waitForText("PDF a descarregar");
    await page.call(() => {
      performance.clearResourceTimings();
      return true;
    });
    const windows = (await windowNames()).length;
    await page.click({ text: "Descarregar ZIP" });
    await waitFor("the save dialog", async () => (await windowNames()).length > windows, 60000);
    await sleep(700);
    press("Escape");
    await waitFor("the save dialog closed", async () => (await windowNames()).length === windows, 20000);
    await sleep(1500);
    assert.deepEqual(fs.readdirSync(downloads), []);
    const pdfs = await page.call(() => performance.getEntriesByType("resource").filter((e) => e.name.includes("/pdf/file")).length);
    assert.equal(pdfs, 0);
    assert.ok(!(await bodyText()).includes("A descarregar"));
    await page.click({ text: "Fechar" });
  });

  test("a ZIP stopped while its PDFs are on their way leaves no file, not even a hidden one", async () => {
    for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f), { recursive: true, force: true });
    await cloud.call("POST", "/api/test/faults", { pathPrefix: "/api/invoices/", method: "GET", kind: "delay", delayMs: 4000, count: 1000 });
    try {
      await page.open("/app/contabilidade");
      await page.click({ contains: "Descarregar facturas" });
      await page.waitForText("PDF a descarregar");
      const windows = (await windowNames()).length;
      await page.click({ text: "Descarregar ZIP" });
      await waitFor("the save dialog", async () => (await windowNames()).length > windows, 60000);
      await sleep(700);
      press("Return");
      await page.waitForText("A descarregar 0 de 3", 20000);
      // The file is chosen and open, and nothing is at its place yet.
      assert.deepEqual(fs.readdirSync(downloads), []);
      await page.click({ text: "Parar" });
      await sleep(5000);
      assert.deepEqual(fs.readdirSync(downloads), []);
      assert.ok(!(await bodyText()).includes("ZIP descarregado"));
    } finally {
      await cloud.call("DELETE", "/api/test/faults");
    }
  });
});
