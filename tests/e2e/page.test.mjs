// The built page renders in Chromium: index.html boots to its first screen and splash.html shows its
// brand line, served from frontend/dist-desktop by a static server on a free loopback port.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "./browser.mjs";
import { DIST, startPageServer } from "./page-server.mjs";

let server;
let context;
let profile;
const shots = mkdtempSync(join(tmpdir(), "zuv-page-shots-"));

before(async () => {
  assert.ok(existsSync(join(DIST, "index.html")), "build the page first: cd frontend && npm run build");
  server = await startPageServer();
  profile = mkdtempSync(join(tmpdir(), "zuv-page-profile-"));
  context = await launchChromium(profile, { viewport: { width: 1280, height: 800 } });
});

after(async () => {
  await context?.close();
  await server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

test("index.html boots, renders its first screen and raises no page error", async () => {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(server.origin + "/", { waitUntil: "load" });
  await page.getByText("Bem-vindo").waitFor({ timeout: 15000 });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "pt-AO");
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("light")), true);
  const font = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
  assert.match(font, /IBM Plex Sans Variable/);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(245, 242, 234)");
  await page.screenshot({ path: join(shots, "index.png") });
  assert.deepEqual(errors, []);
  await page.close();
});

test("a colour mode stored as dark is applied at start", async () => {
  const page = await context.newPage();
  await page.goto(server.origin + "/", { waitUntil: "load" });
  await page.evaluate(() => localStorage.setItem("theme", "dark"));
  await page.reload({ waitUntil: "load" });
  await page.getByText("Bem-vindo").waitFor({ timeout: 15000 });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, "rgb(20, 23, 20)");
  await page.screenshot({ path: join(shots, "index-dark.png") });
  await page.evaluate(() => localStorage.removeItem("theme"));
  await page.close();
});

test("Ctrl+P does not open the print dialog, and an unknown route of a visitor ends at the sign-in screen", async () => {
  const page = await context.newPage();
  await page.goto(server.origin + "/app/qualquer", { waitUntil: "load" });
  await page.getByText("Bem-vindo").waitFor({ timeout: 15000 });
  assert.equal(new URL(page.url()).pathname, "/entrar");
  const prevented = await page.evaluate(() => {
    const e = new KeyboardEvent("keydown", { key: "p", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(prevented, true);
  await page.close();
});

test("splash.html shows its brand line, status and footer without any script", async () => {
  const page = await context.newPage();
  await page.setViewportSize({ width: 440, height: 280 });
  await page.goto(server.origin + "/splash.html", { waitUntil: "load" });
  assert.equal(await page.locator("script").count(), 0);
  assert.equal(await page.getByText("A preparar o balcão…").isVisible(), true);
  assert.match(await page.locator(".foot").innerText(), /^SOFTWARE CERTIFICADO AGT Nº \S+/);
  assert.equal(await page.locator("style[nonce='__ZUV_STYLE_NONCE__']").count(), 1);
  const noScroll = await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth);
  assert.equal(noScroll, true);
  await page.screenshot({ path: join(shots, "splash.png") });
  await page.close();
});

// The host's policy allows only the application's own scripts (no inline script, no eval).
const POLICY = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' http://127.0.0.1:7001";

test("under the host's script policy the page boots, then signals ready and starts the update watch", async () => {
  const strict = await startPageServer(DIST, { csp: POLICY });
  const page = await context.newPage();
  try {
    await page.addInitScript(() => {
      const calls = [];
      window.__zuvCalls = calls;
      window.__zuvViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__zuvViolations.push(e.violatedDirective + " " + e.blockedURI));
      Object.defineProperty(window, "__ZUV_HOST__", {
        value: Object.freeze({
          label: "main",
          invoke: (cmd, args) => {
            const rendered = (document.getElementById("root")?.childElementCount ?? 0) > 0;
            calls.push({ cmd, at: performance.now(), rendered });
            if (cmd.startsWith("plugin:secrets|")) return Promise.resolve(null);
            if (cmd === "plugin:updater|check") return Promise.resolve(null);
            if (cmd === "app_ready") return Promise.resolve(null);
            return Promise.reject(`Command ${cmd} not found`);
          },
          createChannel: () => "__CHANNEL__:1",
        }),
      });
    });
    await page.goto(strict.origin + "/", { waitUntil: "load" });
    await page.getByText("Bem-vindo").waitFor({ timeout: 15000 });
    await page.waitForFunction(() => window.__zuvCalls.some((c) => c.cmd === "app_ready"), null, { timeout: 10000 });
    const calls = await page.evaluate(() => window.__zuvCalls);
    const ready = calls.find((c) => c.cmd === "app_ready");
    assert.equal(ready.rendered, true, "app_ready comes after the first render");
    const firstUpdateCheck = calls.findIndex((c) => c.cmd === "plugin:updater|check");
    assert.ok(firstUpdateCheck === -1 || calls[firstUpdateCheck].rendered, "the update watch starts after the render");
    assert.equal(calls.filter((c) => c.cmd === "app_ready").length, 1);
    await page.waitForFunction(() => window.__zuvCalls.some((c) => c.cmd === "plugin:updater|check"), null, { timeout: 10000 });
    assert.deepEqual(await page.evaluate(() => window.__zuvViolations), []);
  } finally {
    await page.close();
    await strict.close();
  }
});
