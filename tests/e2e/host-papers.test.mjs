// The page's papers as the real host (Qt WebEngine 6.4) writes them through pdf_html, read back by
// poppler: the A4 of a document with amounts up to the bound of money keeps every amount whole on
// its line with its "Kz", inside the margins and apart from the others (`pdftotext -bbox`); the A4
// and a report embed real font programs (`pdffonts`) and their letter-spaced headings extract as
// written.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, firstMissingTool, startSignedIn, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const missingTool = firstMissingTool(["pdftotext", "pdffonts"]);
const skip = NOT_BUILT || (missingTool ? `${missingTool} is not installed` : false);

let temp;
let started;
let page;
let api;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-papers-"));
const test = testWithShots(shots, () => page);

const kz = (n) => new Intl.NumberFormat("pt-AO", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n).replace(/\s/g, " ") + " Kz";
const line = (description, unitPrice, iva, quantity = 1) => ({ description, quantity, unitPrice, iva });

const LONG = "Concessão de exploração do terreno agrícola no Cuanza Sul por vinte e cinco anos, com as benfeitorias, a casa do guarda e o furo de água";

// Amounts from 100 million to the bound of money (9 999 999 999 999,99 Kz a line or a document; a
// price up to 1 000 000 000 000 Kz).
const CASES = [
  { name: "a base of 100 million", items: [line("Consultoria anual", 1e8, 14), line("Livro", 30, 0)], discount: 0, amounts: [1e8, 14e6, 114000030] },
  {
    name: "bases of 100 thousand million, with a discount",
    items: [line("Obra pública", 1e11, 14), line("Transporte", 1e11, 7)],
    discount: 1e6,
    amounts: [221e9, -1e6, 220999000000],
  },
  {
    name: "a document at the bound",
    // A long description: the text column gives way, not the amounts.
    items: [line(LONG, 1e12, 14, 8), line("Terreno", 879999999999.99, 0)],
    discount: 0,
    amounts: [1e12, 9.12e12, 8e12, 1.12e12, 879999999999.99, 9999999999999.99],
  },
  { name: "a line as wide as the bound", items: [line("Terreno", 999999999999.99, 0, 10)], discount: 0, amounts: [999999999999.99, 9999999999999.9] },
];

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-papers-"));
  started = await startSignedIn(temp, {
    email: `papeis-${process.pid}@e2e.ao`,
    tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" },
    // Documents issued without the tax authority print their A4 from the page.
    prepare: (call) => call("PATCH", "/api/tenant/fe-mode", { mode: "interno" }),
  });
  ({ page, api } = started);
  for (const [i, c] of CASES.entries()) {
    const body = { invoiceType: "FR", customer: { name: "Hotel Baía Azul", nif: "5000123987" }, items: c.items, discount: c.discount, scheme: "M00", paymentMethod: "TPA", format: "A4" };
    c.doc = (await api("POST", "/api/invoices", body, { "Idempotency-Key": `papeis-${process.pid}-${i}` })).invoice;
  }
});

after(async () => {
  await started?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screens in " + shots);
});

function cachedPdfs() {
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) walk(full);
      else if (e.name.endsWith(".pdf")) found.push(full);
    }
  };
  walk(path.join(started.host.home, "cache"));
  return found;
}

/** Clicks `what` and answers the PDF the host writes for it (a new file, or one written again), once it is whole. */
async function pdfOf(what) {
  const before = new Map(cachedPdfs().map((f) => [f, fs.statSync(f).mtimeMs]));
  await page.click(what);
  const written = (f) => before.get(f) !== fs.statSync(f).mtimeMs && fs.readFileSync(f).toString("latin1").trimEnd().endsWith("%%EOF");
  return waitFor("the PDF in the cache folder", () => cachedPdfs().find(written), 90000);
}

function words(pdf) {
  const html = execFileSync("pdftotext", ["-bbox", pdf, "-"]).toString();
  const re = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g;
  return [...html.matchAll(re)].map((m) => ({ xMin: +m[1], yMin: +m[2], xMax: +m[3], yMax: +m[4], text: m[5] }));
}

/** Every "Kz" with the digit groups before it on its baseline, each close to the next; a "Kz"
 * without its amount beside it, or an amount without its "Kz", is `stray`. */
function amountsOf(list) {
  const cents = /^-?\d{1,3},\d\d$/;
  const group = /^-?\d{1,3}$/;
  const beside = (a, b) => Math.abs(a.yMax - b.yMax) < 0.5 && a.xMax <= b.xMin + 0.01 && b.xMin - a.xMax < b.yMax - b.yMin;
  const amounts = [];
  const stray = [];
  list.forEach((w, k) => {
    if (cents.test(w.text) && !(list[k + 1]?.text === "Kz" && beside(w, list[k + 1]))) stray.push(`${w.text} without its Kz beside it`);
    if (w.text !== "Kz") return;
    if (!(k > 0 && cents.test(list[k - 1].text) && beside(list[k - 1], w))) return stray.push("Kz without its amount beside it");
    let first = k - 1;
    while (first > 0 && group.test(list[first - 1].text) && beside(list[first - 1], list[first])) first--;
    const run = list.slice(first, k + 1);
    amounts.push({
      text: run.map((r) => r.text).join(" "),
      xMin: Math.min(...run.map((r) => r.xMin)),
      yMin: Math.min(...run.map((r) => r.yMin)),
      xMax: Math.max(...run.map((r) => r.xMax)),
      yMax: Math.max(...run.map((r) => r.yMax)),
    });
  });
  return { amounts, stray };
}

/** What pdffonts lists: each font's type and whether its program is embedded, read by the
 * columns its rule of dashes marks out. */
function fonts(pdf) {
  const [, rule, ...rows] = execFileSync("pdffonts", [pdf]).toString().trimEnd().split("\n");
  const spans = [...rule.matchAll(/-+/g)].map((m) => [m.index, m.index + m[0].length]);
  return rows.map((row) => {
    const [, type, , embedded] = spans.map(([from, to]) => row.slice(from, to).trim());
    return { row, type, embedded: embedded === "yes" };
  });
}

function assertRealFonts(pdf) {
  const list = fonts(pdf);
  assert.ok(list.length > 0, "no fonts listed");
  for (const f of list) {
    assert.ok(f.type && f.type !== "Type 3", "a Type 3 font: " + f.row);
    assert.ok(f.embedded, "a font left out: " + f.row);
  }
}

// The A4's margins (14 mm) in points.
const MARGIN = (14 * 72) / 25.4;
const PAGE_WIDTH = (210 * 72) / 25.4;

describe("the page's papers written by the real host", { skip }, () => {
  test("a document's A4 keeps every amount up to the bound whole on its line with its Kz, apart from the others", async () => {
    for (const c of CASES) {
      await page.open("/app/documentos/" + encodeURIComponent(c.doc.invoiceNumber));
      // The document's own page, not the one before it.
      await page.waitForText(c.doc.invoiceNumber, 30000);
      await page.waitForText("Imprimir A4", 30000);
      const pdf = await pdfOf({ contains: "Imprimir A4" });
      const { amounts, stray } = amountsOf(words(pdf));
      assert.deepEqual(stray, [], c.name);
      const texts = new Set(amounts.map((a) => a.text));
      for (const n of [...c.amounts, c.doc.total]) assert.ok(texts.has(kz(n)), `${c.name}: ${kz(n)} among ${[...texts].join(" | ")}`);
      for (const [i, a] of amounts.entries()) {
        assert.ok(a.xMin >= MARGIN - 0.5 && a.xMax <= PAGE_WIDTH - MARGIN + 0.5, `${c.name}: ${a.text} inside the margins (${a.xMin}–${a.xMax})`);
        for (const b of amounts.slice(i + 1)) {
          const apart = a.xMax <= b.xMin || b.xMax <= a.xMin || a.yMax <= b.yMin || b.yMax <= a.yMin;
          assert.ok(apart, `${c.name}: ${a.text} overlaps ${b.text}`);
        }
      }
      assertRealFonts(pdf);
    }
  });

  test("a report embeds real fonts and its letter-spaced headings extract as written", async () => {
    await page.open("/app/relatorios");
    await page.waitForText("Por método de pagamento", 30000);
    const pdf = await pdfOf({ contains: "Descarregar PDF" });
    assertRealFonts(pdf);
    const text = execFileSync("pdftotext", [pdf, "-"]).toString();
    for (const heading of ["RELATÓRIO", "POR MÉTODO DE PAGAMENTO"]) assert.ok(text.includes(heading), `"${heading}" in:\n${text}`);
  });
});
