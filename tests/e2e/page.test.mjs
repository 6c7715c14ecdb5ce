// The built page renders in Chromium: index.html boots to its first screen and splash.html shows its
// brand line, served from frontend/dist-desktop by a static server on a free loopback port.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { DIST, startPageServer } from "./page-server.mjs";

const ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];

let server;
let context;
let profile;
const shots = mkdtempSync(join(tmpdir(), "zuv-page-shots-"));

before(async () => {
  assert.ok(existsSync(join(DIST, "index.html")), "build the page first: cd frontend && npm run build");
  server = await startPageServer();
  profile = mkdtempSync(join(tmpdir(), "zuv-page-profile-"));
  context = await chromium.launchPersistentContext(profile, { executablePath: "/usr/bin/chromium", args: ARGS, viewport: { width: 1280, height: 800 } });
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

test("Ctrl+P does not open the print dialog, and an unknown route falls back to the start screen", async () => {
  const page = await context.newPage();
  await page.goto(server.origin + "/app/qualquer", { waitUntil: "load" });
  await page.getByText("Bem-vindo").waitFor({ timeout: 15000 });
  assert.equal(new URL(page.url()).pathname, "/");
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
