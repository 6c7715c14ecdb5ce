// Bars and headers that must fit their line in the real host (Qt WebEngine 6.4) at the common
// screen sizes, against the service's demo company: the reports' tab bar shows no scrollbar while
// its tabs fit, and the assistant's subtitle stays on one line, on the floating panel and on its page.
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
