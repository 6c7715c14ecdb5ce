// Every style rule the page gives the host's own engine (Qt WebEngine 6.4 = Chromium 102) must be one
// that engine keeps. It drops a declaration it cannot parse without a word, and a rule whose selector
// it cannot parse whole, so the styles are recorded as the page writes them, before parsing: each
// insertRule text, each <style> text and each linked sheet. Then every rule is checked for
// color-mix() and for selectors and declarations the engine refuses. The screens a visitor reaches
// without an account are opened on the way, and the look of the sign-in screen is checked where the
// kit's colour mixing used to vanish: placeholders and the hovered primary button.
// Needs the host built (build/ or ZUV_BUILD_DIR) from the current frontend/dist-desktop.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CHECK, RECORDER } from "./engine-css.mjs";
import { HOST_EXE, startHost } from "./host-driver.mjs";
import { sleep, waitFor } from "./wait.mjs";

let temp;
let host;
let page;
let client;
const shots = process.env.ZUV_SHOTS_DIR ?? fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-css-shots-"));

const evaluate = (expression) => page.evaluate(expression);
const screenshot = (name) => page.screenshot(path.join(shots, name));

async function go(route, text) {
  await evaluate(`(() => { history.pushState(null, "", ${JSON.stringify(route)}); dispatchEvent(new PopStateEvent("popstate")); })()`);
  await waitFor(route, () => evaluate(`document.getElementById("root")?.textContent.includes(${JSON.stringify(text)})`), 15000);
  await sleep(300);
}

async function centreOf(selector) {
  return evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
}

before(async () => {
  assert.ok(fs.existsSync(HOST_EXE), `${HOST_EXE} is missing: build the host first`);
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-css-"));
  host = await startHost(temp);
  page = await host.main(null);
  client = page.client;
  await client.Page.addScriptToEvaluateOnNewDocument({ source: RECORDER });
  // The first load ran before the recorder was in place: load again from the start.
  await client.Page.navigate({ url: "zuvarento://localhost/entrar" });
  await waitFor("the sign-in screen", () => evaluate(`!!window.__zuvCss && document.getElementById("root")?.textContent.includes("Bem-vindo")`), 30000);
  await client.Emulation.setDeviceMetricsOverride({ width: 1280, height: 860, deviceScaleFactor: 1, mobile: false });
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

test("on the sign-in screen an empty field shows a grey placeholder and the hovered primary button keeps its colour", async () => {
  await sleep(500);
  await screenshot("sign-in-empty.png");
  // The engine keeps the placeholder rule's colour, and it resolves to another colour than the text's.
  const field = await evaluate(`(() => {
    const input = document.querySelector('input[type=email]');
    let colour = null;
    const walk = (rules) => {
      for (const rule of rules) {
        if (rule.cssRules) walk(rule.cssRules);
        if (rule.selectorText && rule.selectorText.includes("::placeholder") && rule.style.color) colour = rule.style.color;
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules);
    const probe = document.createElement("span");
    probe.style.color = colour ?? "";
    document.body.appendChild(probe);
    const placeholder = getComputedStyle(probe).color;
    probe.remove();
    return { value: input.value, text: getComputedStyle(input).color, rule: colour, placeholder };
  })()`);
  assert.equal(field.value, "");
  assert.ok(field.rule, "no placeholder colour survived parsing");
  assert.notEqual(field.placeholder, field.text, "the placeholder is drawn in the text colour");

  const submit = 'form button[type=submit]';
  const still = await evaluate(`getComputedStyle(document.querySelector(${JSON.stringify(submit)})).backgroundColor`);
  const { x, y } = await centreOf(submit);
  await client.Input.dispatchMouseEvent({ type: "mouseMoved", x, y });
  await sleep(400);
  const hovered = await evaluate(`(() => {
    const b = document.querySelector(${JSON.stringify(submit)});
    const s = getComputedStyle(b);
    return { hover: b.matches(":hover"), bg: s.backgroundColor, image: s.backgroundImage };
  })()`);
  assert.ok(hovered.hover, "the pointer is over the button");
  assert.notEqual(hovered.bg, "rgba(0, 0, 0, 0)", "the hovered button lost its background");
  assert.equal(hovered.bg, still);
  await screenshot("sign-in-hover.png");
  await client.Input.dispatchMouseEvent({ type: "mouseMoved", x: 2, y: 2 });
});

test("every style the screens without an account load is one the host's engine keeps, with no color-mix()", async () => {
  // The phone method, the recovery form, the station sign-in and the e-mail action screen.
  await evaluate(`document.querySelector('input[value=phone]')?.click()`);
  await waitFor("the phone form", () => evaluate(`document.getElementById("root").textContent.includes("Número de telemóvel")`));
  await evaluate(`document.querySelector('input[value=email]')?.click()`);
  await go("/recuperar-senha", "Enviar");
  await go("/posto", "posto");
  await go("/auth/action?mode=resetPassword&oobCode=x", "");
  await go("/entrar", "Bem-vindo");
  await screenshot("sign-in-after-tour.png");
  const { problems, rules } = await evaluate(CHECK);
  assert.ok(rules > 50, `only ${rules} style texts were recorded`);
  assert.deepEqual(problems, []);
  // The parts of the kit's moves are registered: an element that sets none has the identity.
  const parts = await evaluate(`(() => {
    const s = getComputedStyle(document.body);
    return ["--zuv-translate-x", "--zuv-rotate", "--zuv-scale-y"].map((p) => s.getPropertyValue(p).trim());
  })()`);
  assert.deepEqual(parts, ["0px", "0deg", "1"]);
});
