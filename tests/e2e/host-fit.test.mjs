// Bars, headers, fields and tables that must fit in the real host (Qt WebEngine 6.4) at the common
// screen sizes, against the service's demo company: the reports' tab bar shows no scrollbar while
// its tabs fit, the assistant's subtitle stays on one line, on the floating panel and on its page,
// the counter's code field shows its whole placeholder, and the activity log and the documents list
// show every column inside their box from the smallest window the host allows.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, startSignedIn, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const SIZES = [
  [1366, 768],
  [1920, 1080],
];
// From the main window's smallest size up.
const NARROW = [
  [1024, 680],
  [1280, 800],
  [1366, 768],
];

let temp;
let started;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-fit-shots-"));
const test = testWithShots(shots, () => page);

const resize = (width, height) => page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });

/** The shown tab list's tabs, and how far each scroller from the list up to the tabs' root overflows. */
const tabBar = () =>
  page.call(() => {
    const list = [...document.querySelectorAll('[role="tablist"]')].find((el) => el.getClientRects().length > 0);
    if (!list) return null;
    const tabs = [...list.querySelectorAll('[role="tab"]')].map((t) => t.innerText.trim());
    const overflow = [];
    for (let el = list; el && el !== document.body && !el.matches('[data-part="root"]'); el = el.parentElement) {
      const style = getComputedStyle(el);
      if (/auto|scroll/.test(style.overflowX + style.overflowY)) overflow.push({ wide: el.scrollWidth - el.clientWidth, tall: el.scrollHeight - el.clientHeight });
    }
    return { tabs, overflow };
  });

/** How many lines the text holding `start` takes on the page. */
const linesOf = (start) =>
  page.call((s) => {
    const el = [...document.querySelectorAll("p, span, div")].find((e) => e.childElementCount === 0 && e.innerText?.startsWith(s) && e.getClientRects().length > 0);
    if (!el) return null;
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  }, start);

/** The field's placeholder against the room inside it, in CSS pixels. The engine gives no computed
 * style of ::placeholder, so its font is read from the style rules that reach it. */
const placeholderRoom = (css) =>
  page.call((c) => {
    const el = document.querySelector(c);
    if (!el || el.getClientRects().length === 0) return null;
    const style = getComputedStyle(el);
    let family = style.fontFamily;
    let size = style.fontSize;
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        for (const selector of (rule.selectorText ?? "").split(",")) {
          const base = selector.trim().match(/^(.*)::placeholder$/)?.[1];
          if (base === undefined || !el.matches(base || "*")) continue;
          family = rule.style.fontFamily || family;
          size = rule.style.fontSize || size;
        }
      }
    }
    const resolve = (v) => v.replace(/var\((--[^,)]+)[^)]*\)/g, (_, name) => style.getPropertyValue(name).trim());
    const ctx = document.createElement("canvas").getContext("2d");
    ctx.font = [style.fontStyle, style.fontWeight, resolve(size), resolve(family)].join(" ");
    const text = ctx.measureText(el.placeholder).width;
    const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { font: ctx.font, text: Math.ceil(text), room: Math.floor(room) };
  }, css);

/** The shown table's scroll box: how far the table passes it, whether the keyboard reaches it, and
 * the header cells that cut their own text. */
const tableFit = () =>
  page.call(() => {
    const table = [...document.querySelectorAll("table")].find((t) => t.getClientRects().length > 0 && t.querySelector("tbody tr"));
    if (!table) return null;
    let box = table.parentElement;
    while (box && !/auto|scroll/.test(getComputedStyle(box).overflowX)) box = box.parentElement;
    if (!box) return null;
    const cut = (el) => el.scrollWidth > el.clientWidth;
    const outside = [...table.querySelectorAll("th")].filter((th) => cut(th) || [...th.querySelectorAll("*")].some(cut)).map((th) => th.innerText.trim());
    return { wider: box.scrollWidth - box.clientWidth, focusable: box.tabIndex >= 0, outside };
  });

before(async () => {
  if (NOT_BUILT) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-fit-"));
  started = await startSignedIn(temp, { demo: true, password: "demo-e2e-segredo" });
  ({ page } = started);
});

after(async () => {
  await started?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("bars that fit their line in the real host", { skip: NOT_BUILT }, () => {
  for (const [width, height] of SIZES) {
    test(`the reports' tab bar has no scrollbar at ${width}×${height}`, async () => {
      await resize(width, height);
      await page.open("/app/relatorios");
      const bar = await waitFor("the reports' tabs", async () => {
        const seen = await tabBar();
        return seen?.tabs.includes("Fechos de caixa") ? seen : null;
      });
      await page.screenshot(path.join(shots, `relatorios-${width}.png`));
      assert.ok(bar.overflow.length > 0, "the tabs scroll when they do not fit");
      assert.deepEqual(bar.overflow, bar.overflow.map(() => ({ wide: 0, tall: 0 })));
    });
  }

  test("the counter's code field shows its whole placeholder", async () => {
    await page.open("/app/balcao");
    const field = 'input[aria-label="Código ou nome do produto"]';
    const shown = await waitFor("the counter", () => page.call(() => (document.body.innerText.includes("Abrir a caixa") ? "closed" : document.querySelector('input[aria-label="Código ou nome do produto"]') ? "open" : null)));
    if (shown === "closed") {
      await page.type("input[inputmode=decimal]", "0");
      await page.click({ text: "Abrir caixa" });
    }
    await page.locate({ css: field });
    for (const [width, height] of NARROW) {
      await resize(width, height);
      await page.screenshot(path.join(shots, `balcao-${width}.png`));
      const fit = await placeholderRoom(field);
      assert.ok(fit && fit.text <= fit.room, `at ${width}×${height}: ${JSON.stringify(fit)}`);
    }
  });

  for (const [route, heading] of [
    ["/app/actividade", "Registo de actividade"],
    ["/app/documentos", "Documentos"],
  ]) {
    test(`${route} shows every column inside its box`, async () => {
      await resize(1280, 800);
      await page.open(route);
      await waitFor(`the heading ${heading}`, () => page.call((h) => document.querySelector("main h1")?.innerText.trim() === h, heading));
      await waitFor("the table's rows", tableFit);
      for (const [width, height] of NARROW) {
        await resize(width, height);
        await page.screenshot(path.join(shots, `${route.split("/").pop()}-${width}.png`));
        // Only the smallest window may scroll the table sideways, by keyboard as well.
        const fit = await tableFit();
        assert.deepEqual(fit, { wider: width < 1280 ? fit.wider : 0, focusable: true, outside: [] }, `at ${width}×${height}`);
      }
      assert.deepEqual(page.errors, []);
    });
  }

  test("the assistant's subtitle stays on one line on the panel and on its page", async () => {
    await resize(1366, 768);
    await page.open("/app");
    await page.click({ css: 'button[title="Abrir o Ruxi, assistente do Zuvarento"]' });
    await page.waitForText("Olá! Sou o Ruxi.");
    // With a conversation the header also holds "Nova conversa", which leaves the subtitle least room.
    await page.type('textarea[aria-label="Mensagem para o Ruxi"]', "Quanto vendi hoje?");
    await page.press("Enter");
    await page.waitForText("Nova conversa");
    await page.screenshot(path.join(shots, "painel.png"));
    assert.equal(await linesOf("Assistente do Zuvarento"), 1);

    await page.click({ text: "Fechar" });
    await page.open("/app/ruxi");
    await page.waitForText("Assistente do Zuvarento · as acções só correm depois de confirmar");
    for (const [width, height] of [[1024, 768], ...SIZES]) {
      await resize(width, height);
      await page.screenshot(path.join(shots, `pagina-${width}.png`));
      assert.equal(await linesOf("Assistente do Zuvarento · "), 1, `at ${width}×${height}`);
    }
    assert.deepEqual(page.errors, []);
  });
});
