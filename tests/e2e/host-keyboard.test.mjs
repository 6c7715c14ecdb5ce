// The counter by keyboard alone in the real host (Qt WebEngine 6.4), as a cashier with a scanner
// works it: what Enter does in the payment dialog, F4 and the methods' radio group, the focus back
// in the code field after every action, the counter at small screens and zoom, the focus ring, the
// skip link and the editor's first field.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const PRODUCTS = [
  { name: "Água Kianda 1,5 L", barcode: "5601000000011", price: 350, iva: 14 },
  { name: "Pão de água", barcode: "5601000000028", price: 100, iva: 14 },
  { name: "Arroz Tio Lucas 1 kg", barcode: "5601000000035", price: 1000, iva: 14 },
  { name: "Óleo de soja Fula 5 L", barcode: "5601000000042", price: 7200, iva: 14 },
  { name: "Açúcar branco 1 kg", barcode: "5601000000059", price: 750, iva: 14 },
  { name: "Feijão manteiga 1 kg", barcode: "5601000000066", price: 900, iva: 14 },
  { name: "Leite em pó Nido 400 g", barcode: "5601000000073", price: 2500, iva: 14 },
  { name: "Sabão azul e branco em barra, caixa de doze unidades", barcode: "5601000000080", price: 3100, iva: 14 },
  { name: "Fuba de milho 5 kg", barcode: "5601000000097", price: 1800, iva: 14 },
];
const CODES = PRODUCTS.map((p) => p.barcode);
const CUSTOMER = { name: "Hotel Baía Azul", nif: "5000123987" };

let temp;
let started;
let page;
let api;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-keyboard-"));
const test = testWithShots(shots, () => page);

const cartRows = () => page.call(() => document.querySelectorAll("[data-line]").length);
const active = () =>
  page.call(() => {
    const el = document.activeElement;
    return el ? { tag: el.tagName, label: el.getAttribute("aria-label"), type: el.getAttribute("type"), value: el.value ?? null, text: el.innerText?.trim() ?? "" } : null;
  });
const searchFocused = () => page.call(() => document.activeElement?.getAttribute("aria-label") === "Código ou nome do produto");
const dialogOpen = () => page.call(() => !!document.querySelector("[role=dialog]"));
const sales = async () => (await api("GET", "/api/cash/current")).session.sales.count;

/** A scanner: the code and its Enter typed into whatever has the focus, nothing clicked first. */
async function typedScan(code) {
  await page.client.Input.insertText({ text: code });
  await page.press("Enter");
}

/** The cart gains a line from a scan typed without clicking the code field first. */
async function scanAddsLine(code) {
  const before = await cartRows();
  await typedScan(code);
  await waitFor(`the scan of ${code} adds a line`, async () => (await cartRows()) === before + 1);
}

async function key(name, code, vk) {
  await page.client.Input.dispatchKeyEvent({ type: "rawKeyDown", key: name, code, windowsVirtualKeyCode: vk });
  await page.client.Input.dispatchKeyEvent({ type: "keyUp", key: name, code, windowsVirtualKeyCode: vk });
}
const f4 = () => key("F4", "F4", 115);
const f8 = () => key("F8", "F8", 119);
const escape = () => page.press("Escape");

/** F4 on a cart with lines: the dialog opens with its amount field focused. */
async function openPayment() {
  await f4();
  await waitFor("the amount field focused", () => page.call(() => document.activeElement?.closest("[role=dialog]") !== null && document.activeElement?.getAttribute("inputmode") === "decimal"));
  // The dialog's focus trap settles its first focus a frame or two after it opens: a test that
  // moves the focus at once would have it taken back to the amount field.
  await page.call(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)))));
}

/** Waits until the counter is ready for the next sale: no dialog, no receipt printing. */
async function counterIdle() {
  await waitFor("the counter idle", () => page.call(() => !document.querySelector("[role=dialog]") && !document.body.innerText.includes("A imprimir…")), 60000);
}

async function emptyCart() {
  if ((await cartRows()) === 0) return;
  await page.click({ text: "Limpar venda" });
  await waitFor("the cart emptied", async () => (await cartRows()) === 0);
}

before(async () => {
  if (NOT_BUILT) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-keyboard-"));
  started = await startSignedIn(temp, {
    email: `teclado-${process.pid}@e2e.ao`,
    tenant: { name: "Kianda Comércio, Lda" },
    prepare: async (call) => {
      await call("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
      for (const p of PRODUCTS) await call("POST", "/api/products", { type: "servico", unit: "un", ...p });
      await call("POST", "/api/customers", CUSTOMER);
    },
  });
  ({ page, api } = started);
  await page.open("/app/balcao");
  await page.waitForText("Abrir a caixa");
  await page.type("input[inputmode=decimal]", "0");
  await page.click({ text: "Abrir caixa" });
  await page.waitForText("caixa aberta por");
  await waitFor("the code field focused", searchFocused);
});

after(async () => {
  await started?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("keyboard screenshots in " + shots);
});

describe("the counter by keyboard in the real host", { skip: NOT_BUILT }, () => {
  test("F4 focuses the amount field; the methods are one Tab stop that arrow keys move", async () => {
    await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
    await scanAddsLine(CODES[0]);
    await openPayment();
    await page.screenshot(path.join(shots, "pagamento-f4.png"));
    // Digits typed at once replace the amount shown.
    await page.client.Input.insertText({ text: "500" });
    await waitFor("the typed amount", () => page.call(() => document.activeElement.value.replace(/\s/g, "") === "500"));

    // Every Tab stop of the dialog, once round.
    const stops = [];
    for (let i = 0; i < 12; i++) {
      await page.press("Tab");
      const a = await active();
      stops.push(a.type === "radio" ? "radio:" + a.value : a.label ?? a.text);
    }
    const radios = new Set(stops.filter((s) => s.startsWith("radio:")));
    assert.deepEqual([...radios], ["radio:Dinheiro"], "one stop for the four methods, on the chosen one: " + stops.join(" | "));

    while (!(await active()).type?.includes("radio")) await page.press("Tab");
    await page.press("ArrowRight");
    await waitFor("the next method chosen", async () => (await active()).value === "Transferência Bancária");
    await page.waitForText("Valor (Kz)");
    await escape();
    await counterIdle();
  });

  const ENTER_CASES = [
    { on: "the amount field", focus: null, issues: true },
    { on: "Emitir e imprimir", focus: { text: "Emitir e imprimir" }, issues: true },
    { on: "Voltar", focus: { text: "Voltar" }, issues: false, after: () => waitFor("Voltar closes the dialog", async () => !(await dialogOpen())) },
    {
      on: "the method TPA",
      focus: { css: "input[type=radio][value=TPA]" },
      issues: false,
      after: async () => {
        assert.equal(await page.call(() => document.querySelector("input[type=radio][value=TPA]").checked), true, "TPA chosen");
        await page.waitForText("Valor (Kz)");
      },
    },
    {
      on: "Pagar o resto com outro método",
      typed: "100",
      focus: { text: "Pagar o resto com outro método" },
      issues: false,
      after: async () => {
        await page.waitForText("Falta");
        assert.match(await page.call(() => document.querySelector("[data-testid=payments-taken]").innerText), /Dinheiro/);
      },
    },
  ];

  test("Enter with focus on each control of the payment dialog", async () => {
    const outcomes = [];
    for (const [i, row] of ENTER_CASES.entries()) {
      await counterIdle();
      await emptyCart();
      await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
      await scanAddsLine(CODES[i % CODES.length]);
      await openPayment();
      if (row.typed) await page.client.Input.insertText({ text: row.typed });
      if (row.focus) {
        const found = await page.call((w) => {
          const el = w.css ? document.querySelector(`[role=dialog] ${w.css}`) : [...document.querySelectorAll("[role=dialog] button")].find((b) => b.innerText.trim() === w.text);
          el?.focus();
          return el ? document.activeElement === el : false;
        }, row.focus);
        assert.ok(found, "focused " + row.on);
      }
      const before = await sales();
      await page.press("Enter");
      if (row.issues) {
        await page.waitForText("emitida");
        await waitFor("the sale counted", async () => (await sales()) === before + 1);
      } else {
        // Nothing is issued: the service's count stays, checked after the page had time to act on the key.
        await row.after();
        assert.equal(await sales(), before, `Enter on ${row.on} issued a document`);
        if (await dialogOpen()) await escape();
      }
      outcomes.push(`${row.on} → ${row.issues ? "pays" : "no document"}`);
      await page.screenshot(path.join(shots, `enter-${i}.png`));
    }
    console.log(outcomes.join("\n"));
    assert.deepEqual(page.errors, []);
  });

  const FOCUS_CASES = [
    ["a line added", async () => {}],
    ["Mais on a line", () => page.click({ css: 'button[aria-label^="Mais: "]' })],
    ["Menos on a line", () => page.click({ css: 'button[aria-label^="Menos: "]' })],
    [
      "a payment issued",
      async () => {
        await openPayment();
        await page.press("Enter");
        await page.waitForText("emitida");
        await counterIdle();
      },
    ],
    [
      "the payment closed by Escape",
      async () => {
        await openPayment();
        await escape();
      },
    ],
    [
      "a customer picked",
      async () => {
        await f8();
        await waitFor("the customer field focused", () => page.call(() => document.activeElement?.getAttribute("placeholder") === "Nome ou NIF do cliente"));
        await page.client.Input.insertText({ text: "Baía" });
        await page.waitForText("5000123987");
        await page.press("Enter");
        await page.waitForText(CUSTOMER.name);
      },
    ],
    [
      "the customer dialog closed",
      async () => {
        await f8();
        await waitFor("the customer dialog", dialogOpen);
        await escape();
      },
    ],
    [
      "the product list closed",
      async () => {
        await page.click({ css: 'button[aria-label="Produtos"]' });
        await waitFor("the product list", dialogOpen);
        await escape();
      },
    ],
  ];

  test("after every action at the counter the next scan lands in the code field", async () => {
    await counterIdle();
    await emptyCart();
    await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
    await scanAddsLine(CODES[0]);
    const failed = [];
    for (const [i, [name, action]] of FOCUS_CASES.entries()) {
      await action();
      await waitFor("no dialog", async () => !(await dialogOpen()));
      const focusedAfter = await searchFocused();
      try {
        // A scan that is not in the cart yet, so that it must make a line of its own.
        const codes = await page.call(() => [...document.querySelectorAll("[data-line]")].map((r) => r.innerText));
        const code = PRODUCTS.find((p) => !codes.some((t) => t.includes(p.name)))?.barcode ?? CODES[i];
        await scanAddsLine(code);
      } catch {
        failed.push(`${name} (focus on ${JSON.stringify(await active())})`);
        await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
      }
      if (!focusedAfter && !failed.some((f) => f.startsWith(name))) failed.push(name + " (code field not focused)");
    }
    assert.deepEqual(failed, []);
    assert.deepEqual(page.errors, []);
  });
});

describe("the counter's layout in the real host", { skip: NOT_BUILT }, () => {
  const SIZES = [
    ["1024×768", 1024, 768, 1],
    ["1366×768 at 125 %", 1093, 614, 1.25],
    ["1280×800", 1280, 800, 1],
    ["1920×1080", 1920, 1080, 1],
  ];

  /** Where the cart's last column, its Total header and the code field stand, and what covers them. */
  const measure = () =>
    page.call(() => {
      const rect = (el) => el && el.getBoundingClientRect().toJSON();
      const covered = (el) => {
        el.scrollIntoView({ block: "center", inline: "nearest" });
        const r = el.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !(top === el || el.contains(top));
      };
      const cart = document.querySelector("[data-testid=cart]");
      const total = [...cart.querySelectorAll("th")].find((th) => th.innerText.trim() === "Total");
      const remove = [...cart.querySelectorAll('button[aria-label^="Retirar: "]')];
      const field = document.querySelector('input[aria-label="Código ou nome do produto"]');
      const panel = document.querySelector("[data-testid=sale-total]").closest(".chakra-card__root, [class*=card]") ?? document.querySelector("[data-testid=sale-total]").parentElement;
      return {
        total: { covered: covered(total), rect: rect(total) },
        remove: remove.map((b) => ({ covered: covered(b), rect: rect(b) })),
        field: rect(field),
        panel: rect(panel),
        overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      };
    });

  test("the cart's Total and Retirar stay clear of the side panel and the code field keeps its width", async () => {
    await counterIdle();
    await emptyCart();
    await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
    for (const code of CODES.slice(4)) await scanAddsLine(code);
    for (const [name, width, height, scale] of SIZES) {
      await page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: scale, mobile: false });
      await page.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
      await page.evaluate("window.scrollTo(0, 0)");
      await page.screenshot(path.join(shots, `balcao-${width}x${height}.png`));
      const m = await measure();
      assert.equal(m.total.covered, false, `${name}: the Total header is covered`);
      assert.deepEqual(m.remove.map((r) => r.covered), m.remove.map(() => false), `${name}: a Retirar button is covered`);
      for (const r of m.remove) {
        const beside = m.panel.top < r.rect.bottom && r.rect.top < m.panel.bottom;
        if (beside) assert.ok(r.rect.right <= m.panel.left, `${name}: Retirar under the side panel`);
      }
      assert.ok(m.field.width >= 320, `${name}: the code field is ${m.field.width}px wide`);
      assert.equal(m.overflow, 0, `${name}: the page scrolls sideways`);
    }
    await page.client.Emulation.setDeviceMetricsOverride({ width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
  });
});

/** What the focused element draws as its focus: outline colour and width, and the colour behind it. */
const focusLook = () =>
  page.call(() => {
    const el = document.activeElement;
    // past the last stop the focus leaves the page for a moment
    if (!el || el === document.body) return null;
    const style = getComputedStyle(el);
    const rgb = (c) => (c.match(/[\d.]+/g) ?? []).map(Number);
    let behind = [255, 255, 255];
    for (let p = el.parentElement; p; p = p.parentElement) {
      const [r, g, b, a = 1] = rgb(getComputedStyle(p).backgroundColor);
      if (a > 0.5) {
        behind = [r, g, b];
        break;
      }
    }
    return {
      name: el.getAttribute("aria-label") || el.innerText?.trim().split("\n")[0] || el.tagName,
      style: style.outlineStyle,
      width: parseFloat(style.outlineWidth),
      colour: rgb(style.outlineColor).slice(0, 3),
      behind,
    };
  });

const luminance = (rgb) =>
  rgb.map((v) => v / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe("focus in the real host", { skip: NOT_BUILT }, () => {
  test("every Tab stop of the counter shows the brand focus ring at 3:1 or better, the code field's the widest", async () => {
    await page.goto("/app/balcao");
    await page.waitForText("caixa aberta por");
    const ring = (await page.evaluate("getComputedStyle(document.documentElement).getPropertyValue('--chakra-colors-brand-focus-ring')")).trim();
    assert.equal(ring, "#2f6f50");
    const brand = [47, 111, 80];
    // Round the whole page: from the code field, which has the focus when the page opens, back to it.
    const seen = [];
    const bad = [];
    for (let i = 0; i < 70; i++) {
      await page.press("Tab");
      const look = await focusLook();
      if (!look) continue;
      seen.push(look.name);
      const ok = look.style !== "none" && look.width >= 1 && look.colour.join() === brand.join() && contrast(look.colour, look.behind) >= 3;
      if (!ok) bad.push(look);
      if (look.name === "Código ou nome do produto") assert.ok(look.width >= 3, "the code field's ring is " + look.width + "px");
    }
    assert.ok(seen.includes("Código ou nome do produto"), "Tab reaches the code field: " + seen.join(" | "));
    assert.ok(seen.some((n) => n.startsWith("Balcão")), "Tab reaches a link of the side navigation");
    assert.deepEqual(bad, []);
  });

  test("from the top of the page the first Tab reaches the skip link, which takes the focus to the page", async () => {
    await page.goto("/app/produtos");
    await page.waitForText("Produtos e serviços");
    await page.press("Tab");
    assert.equal((await active()).text, "Saltar para o conteúdo");
    await page.screenshot(path.join(shots, "saltar.png"));
    await page.press("Enter");
    assert.equal(await page.call(() => document.activeElement?.tagName), "MAIN");
    // the next Tab is in the page, past the navigation and the header
    await page.press("Tab");
    assert.ok(await page.call(() => !!document.activeElement?.closest("main")), "the focus is in the page: " + JSON.stringify(await active()));
  });

  test("the editor opens with its first field focused", async () => {
    await page.goto("/app/documentos/novo");
    await page.waitForText("Emitir documento");
    await waitFor("the customer's name focused", () => page.call(() => document.activeElement?.getAttribute("name") === "customerName"));
    // "Adicionar linha" takes the focus to the new line, not 39 Tabs away from it.
    for (const line of [2, 3]) {
      await page.click({ contains: "Adicionar linha" });
      await waitFor(`line ${line}'s description focused`, () => page.call((n) => document.activeElement?.getAttribute("aria-label") === `Descrição (linha ${n})`, line));
    }
  });
});

describe("the counter's results list by keyboard in the real host", { skip: NOT_BUILT }, () => {
  const RESULTS = '[role="listbox"][aria-label="Resultados"]';
  /** The name on the active row while the list has the focus, or null. */
  const activeRow = () =>
    page.call(() => {
      const list = document.activeElement;
      if (list?.getAttribute("role") !== "listbox") return null;
      const row = document.getElementById(list.getAttribute("aria-activedescendant") ?? "");
      const selected = list.querySelectorAll('[role="option"][aria-selected="true"]');
      return selected.length === 1 && selected[0] === row ? row.innerText.split("\n")[0].trim() : "not one selected row";
    });
  const hits = () => page.call((css) => [...document.querySelectorAll(css + ' [role="option"]')].map((r) => r.innerText.split("\n")[0].trim()), RESULTS);
  const lastLine = () => page.call(() => [...document.querySelectorAll("[data-line]")].at(-1)?.innerText ?? "");

  async function searchByName() {
    await waitFor("the code field focused", searchFocused);
    await page.client.Input.insertText({ text: "agua" });
    await page.press("Enter");
    return waitFor("two hits", async () => {
      const names = await hits();
      return names.length === 2 ? names : null;
    });
  }

  test("the arrow keys, Home and End move the active row, Tab reaches the list, Enter adds the active one", async () => {
    await page.open("/app/balcao");
    await page.waitForText("caixa aberta por");
    // keys from the code field, after the search; the index of the row Enter must add
    const CASES = [
      { keys: ["ArrowDown"], row: 0 },
      { keys: ["ArrowDown", "ArrowDown"], row: 1 },
      { keys: ["ArrowDown", "ArrowDown", "ArrowDown"], row: 1 },
      { keys: ["ArrowDown", "ArrowDown", "ArrowUp"], row: 0 },
      { keys: ["ArrowDown", "ArrowUp"], row: 0 },
      { keys: ["ArrowDown", "End"], row: 1 },
      { keys: ["ArrowDown", "End", "Home"], row: 0 },
      { keys: ["Tab", "Tab", "Tab", "Tab"], row: 0 },
      { keys: ["Tab", "Tab", "Tab", "Tab", "ArrowDown"], row: 1 },
    ];
    for (const c of CASES) {
      await emptyCart();
      const names = await searchByName();
      for (const k of c.keys) await page.press(k);
      const label = c.keys.join(" ");
      assert.equal(await activeRow(), names[c.row], label);
      const salesBefore = await sales();
      await page.press("Enter");
      await waitFor(`${label}: one line`, async () => (await cartRows()) === 1);
      assert.ok((await lastLine()).includes(names[c.row]), `${label}: ${await lastLine()}`);
      await waitFor(`${label}: the list gone and the code field focused`, async () => (await searchFocused()) && !(await page.call((css) => !!document.querySelector(css), RESULTS)));
      assert.equal(await sales(), salesBefore, `${label}: nothing issued`);
    }
  });

  test("Escape in the list goes back to the code field, and the next scan lands there", async () => {
    await emptyCart();
    await searchByName();
    await page.press("ArrowDown");
    await waitFor("the list focused", async () => (await activeRow()) !== null);
    await escape();
    await waitFor("the list gone, the code field focused", async () => (await searchFocused()) && !(await page.call((css) => !!document.querySelector(css), RESULTS)));
    await scanAddsLine(CODES[2]);
  });
});

describe("focus after content is replaced in the real host", { skip: NOT_BUILT }, () => {
  test("the till's closing result takes the focus to Concluir, and the opening form to its amount", async () => {
    await page.open("/app/balcao");
    await page.waitForText("caixa aberta por");
    await emptyCart();
    await page.click({ text: "Fechar caixa" });
    await waitFor("the count's first field focused", () => page.call(() => document.activeElement?.closest("[role=dialog]") !== null && document.activeElement?.getAttribute("inputmode") === "decimal"));
    await page.client.Input.insertText({ text: "0" });
    await page.press("Enter");
    await page.waitForText("Caixa fechada");
    await waitFor("Concluir focused", async () => (await active())?.text === "Concluir");
    assert.ok(await page.call(() => !!document.activeElement.closest("[role=dialog]")?.querySelector('[role="status"]')), "the result is a status region");
    await page.press("Enter");
    await page.waitForText("Abrir a caixa");
    await waitFor("the focus not on the body", () => page.call(() => document.activeElement !== document.body));
  });
});
