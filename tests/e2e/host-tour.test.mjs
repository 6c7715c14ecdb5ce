// The guided tour in the real host on a real X11 window (Xvfb with a window manager): the window
// maximised on a 1366 × 768 screen, then at the window's minimum size. At every step the spotlight
// and the card are where the placement rules put them, measured on the page and read back from
// the host's own screenshot; a new owner gets the tour by itself and its end is kept by the service.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { readPng } from "./png.mjs";
import { sleep, waitFor } from "./wait.mjs";
import { startXvfb, x11 } from "./xdisplay.mjs";

const PASSWORD = "segredo-123";
const skip = NOT_BUILT;

// The owner's sixteen steps: title and the anchor each one highlights.
const OWNER_STEPS = [
  ["Bem-vindo ao Zuvarento", "page-header"],
  ["Painel", "/app"],
  ["Balcão", "/app/balcao"],
  ["Emitir documento", "/app/documentos/novo"],
  ["Documentos", "/app/documentos"],
  ["Clientes", "/app/clientes"],
  ["Produtos e serviços", "/app/produtos"],
  ["Categorias", "/app/categorias"],
  ["Stock e compras", "/app/stock"],
  ["Relatórios", "/app/relatorios"],
  ["Registo de actividade", "/app/actividade"],
  ["Empresa e AGT", "/app/empresa"],
  ["Ligação", "header-network"],
  ["Notificações", "header-notifications"],
  ["Ruxi, o assistente", "header-ruxi"],
  ["Visita guiada", "header-tour"],
];

// The placement rules, written out again here so the page's own code is not what checks itself.
function expectedCard(spot, W, H, h) {
  const w = Math.min(340, W - 24);
  const clampX = (x) => Math.max(12, Math.min(x, W - w - 12));
  const clampY = (y) => Math.max(12, Math.min(y, H - h - 12));
  if (!spot) return { left: (W - w) / 2, top: Math.max(12, (H - h) / 2), width: w };
  const right = spot.left + spot.width;
  const bottom = spot.top + spot.height;
  if (spot.left < W / 3 && spot.width < W / 3 && right + 14 + w <= W - 12) return { left: right + 14, top: clampY(spot.top), width: w };
  if (bottom + 14 + h <= H - 12) return { left: clampX(spot.left), top: bottom + 14, width: w };
  if (spot.top - 14 - h >= 12) return { left: clampX(right - w), top: spot.top - 14 - h, width: w };
  return { left: clampX(spot.left - w - 14), top: clampY(spot.top) };
}

// What the page shows of the tour now, and where the step's anchor is by the rule of the tour.
function readTour(anchor) {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  };
  const target = [...document.querySelectorAll("[data-tour]")].find((el) => {
    if (el.getAttribute("data-tour") !== anchor) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
  });
  const card = document.querySelector('[data-testid="tour-card"]');
  const spot = document.querySelector('[data-testid="tour-spotlight"]');
  const layer = document.querySelector('[data-testid="tour-layer"]');
  if (!card) return null;
  const probe = document.createElement("div");
  probe.style.color = "var(--chakra-colors-brand-muted)";
  document.body.append(probe);
  const ring = getComputedStyle(probe).color;
  probe.remove();
  const canvas = getComputedStyle(document.querySelector("main").parentElement.parentElement).backgroundColor;
  return {
    counter: card.querySelector("[aria-live]")?.textContent,
    title: card.querySelector("h2")?.textContent,
    body: card.querySelector("h2")?.parentElement?.nextElementSibling?.textContent ?? "",
    focused: document.activeElement?.textContent,
    target: target ? box(target) : null,
    card: box(card),
    content: card.firstElementChild.offsetHeight,
    spot: spot ? box(spot) : null,
    // The page's own area, without the scroll bar a long page shows.
    win: { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight },
    inner: { width: innerWidth, height: innerHeight },
    brand: getComputedStyle(card).borderTopColor,
    panel: getComputedStyle(card).backgroundColor,
    ring,
    canvas,
    layer: getComputedStyle(layer).backgroundColor,
  };
}

const rgb = (text) => (text.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map(Number);
const near = (a, b, tolerance) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const inside = (p, r, pad = 0) => r && p.x >= r.left - pad && p.x <= r.left + r.width + pad && p.y >= r.top - pad && p.y <= r.top + r.height + pad;

let temp;
let cloud;
let x;
let host;
let page;
let owner;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-tour-shots-"));

async function shot(name) {
  const file = path.join(shots, name + ".png");
  await page.screenshot(file);
  return readPng(fs.readFileSync(file));
}

/** The tour once it has stopped moving (the glide takes 0.25 s). */
async function settledTour(anchor) {
  let last = null;
  return waitFor(
    "the tour to settle",
    async () => {
      const now = await page.call(readTour, anchor);
      const same = now && last && JSON.stringify(now) === JSON.stringify(last);
      last = now;
      return same ? now : null;
    },
    10000,
  );
}

/** Checks the current step against the rules, on the page and in the screenshot. */
async function checkStep(i, n, sizeName) {
  const [title, anchor] = OWNER_STEPS[i];
  await sleep(350);
  const seen = await settledTour(anchor);
  const where = `${sizeName}, step ${i + 1} (${title})`;
  assert.equal(seen.counter, `${i + 1} de ${n}`, where);
  assert.equal(seen.title, title, where);
  assert.equal(seen.focused, i === n - 1 ? "Concluir" : "Seguinte", where);
  const { width: W, height: H } = seen.win;

  const spot = seen.target && {
    left: Math.round(seen.target.left - 6),
    top: Math.round(seen.target.top - 6),
    width: Math.round(seen.target.width + 12),
    height: Math.round(seen.target.height + 12),
  };
  if (spot) {
    assert.ok(seen.spot, `${where}: a spotlight`);
    for (const k of ["left", "top", "width", "height"]) assert.equal(seen.spot[k], spot[k], `${where}: spotlight ${k}`);
    // The anchor lies inside the window after the scroll into view.
    assert.ok(seen.target.top >= 0 && seen.target.top + seen.target.height <= H, `${where}: target in sight ${JSON.stringify(seen.target)}`);
  } else {
    assert.equal(seen.spot, null, `${where}: no spotlight without a target`);
  }
  const card = expectedCard(spot, W, H, seen.content + 32);
  assert.ok(Math.abs(seen.card.left - card.left) <= 1, `${where}: card left ${seen.card.left} ≠ ${card.left}`);
  assert.ok(Math.abs(seen.card.top - card.top) <= 1, `${where}: card top ${seen.card.top} ≠ ${card.top}`);
  assert.equal(seen.card.width, Math.min(340, W - 24), `${where}: card width`);
  assert.ok(seen.card.left >= 12 && seen.card.left + seen.card.width <= W - 12, `${where}: card inside the margins`);

  const png = await shot(`${sizeName}-${String(i + 1).padStart(2, "0")}`);
  assert.equal(png.width, seen.inner.width, "the screenshot is the window");
  const brand = rgb(seen.brand);
  const pixel = (px, py) => png.pixel(px, py);
  const expectColour = (px, py, colour, what, tolerance = 12) =>
    assert.ok(near(pixel(px, py), colour, tolerance), `${where}: ${what} at ${px},${py} is ${pixel(px, py)}, not ${colour}`);
  // The card: its 4 px brand edge on top, its panel inside.
  const cx = Math.round(seen.card.left + seen.card.width / 2);
  expectColour(cx, Math.round(seen.card.top) + 1, brand, "the card's top edge");
  expectColour(Math.round(seen.card.left) + 6, Math.round(seen.card.top + seen.card.height) - 5, rgb(seen.panel), "the card's panel");
  if (spot) {
    // The 2 px brand border on every side, the 4 px ring just outside it.
    const midX = spot.left + Math.round(spot.width / 2);
    const midY = spot.top + Math.round(spot.height / 2);
    const edges = [
      [midX, spot.top, 0, -1],
      [midX, spot.top + spot.height - 1, 0, 1],
      [spot.left, midY, -1, 0],
      [spot.left + spot.width - 1, midY, 1, 0],
    ];
    for (const [ex, ey, dx, dy] of edges) {
      if (inside({ x: ex, y: ey }, seen.card, 3)) continue;
      expectColour(ex, ey, brand, "the spotlight's border");
      expectColour(ex + 3 * dx, ey + 3 * dy, rgb(seen.ring), "the spotlight's ring");
    }
  }
  // An empty corner of the page, darkened by the spotlight's shadow or by the dimmed layer.
  const corner = { x: W - 6, y: H - 6 };
  if (!inside(corner, seen.card, 2) && !inside(corner, seen.spot, 12)) {
    const base = rgb(seen.canvas);
    const dark = spot ? base.map((v, k) => 0.5 * v + 0.5 * [17, 20, 17][k]) : base.map((v) => 0.5 * v);
    expectColour(corner.x, corner.y, dark, "the darkened page", 4);
  }
  return seen;
}

async function walk(sizeName, advance) {
  const n = OWNER_STEPS.length;
  const seen = [];
  for (let i = 0; i < n; i++) {
    seen.push(await checkStep(i, n, sizeName));
    await advance(i);
  }
  await waitFor("the tour to close", async () => (await page.call(() => !document.querySelector('[data-testid="tour-card"]'))));
  return seen;
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-tour-"));
  cloud = await startCloud(temp);
  x = await startXvfb("1366x768");
  await x.windowManager();
  host = await startHost(temp, { serviceUrl: cloud.origin, env: x.env });
  page = await host.main("Bem-vindo", { realWindow: true });
  const email = `tour-${process.pid}@e2e.ao`;
  const made = await cloud.call("POST", "/api/test/users", { email, password: PASSWORD, verified: true, tenant: { name: "Loja da Visita" } });
  assert.ok(made.status < 300, JSON.stringify(made.data));
  owner = { email };
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await x?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

describe("the guided tour on a real window", { skip }, () => {
  test("maximised on a 1366 × 768 screen: starts by itself, every step placed by the rules, walked with the arrow key", async () => {
    await signInOnHost(page, owner.email, PASSWORD);
    await page.waitForPath("/app");
    const size = await page.evaluate("({ w: innerWidth, h: innerHeight })");
    assert.equal(size.w, 1366, JSON.stringify(size));
    assert.ok(size.h > 700 && size.h <= 768, JSON.stringify(size));
    await waitFor("the tour to start by itself", () => page.call(() => !!document.querySelector('[data-testid="tour-card"]')), 10000);
    const seen = await walk("1366x768", () => page.press("ArrowRight"));
    // The navigation items sit in the left third: their cards go to the right of them.
    assert.ok(seen[2].card.left > seen[2].spot.left + seen[2].spot.width, JSON.stringify(seen[2]));
    const me = await cloud.call("POST", "/api/auth/proxy/signin", { email: owner.email, password: PASSWORD });
    await waitFor("the service to keep the end of the tour", async () => {
      const profile = await fetch(cloud.origin + "/api/auth/me", { headers: { Authorization: "Bearer " + me.data.idToken } }).then((r) => r.json());
      return typeof profile.tourDoneAt === "string" && profile.tourDoneAt !== "";
    });
  });

  test("at the window's minimum size, opened from the header button on the account page and walked with the mouse", async () => {
    const ids = (await x11(x.display, ["xprop", "-root", "_NET_CLIENT_LIST"])).match(/0x[0-9a-f]+/g) ?? [];
    const names = await Promise.all(ids.map(async (id) => [id, await x11(x.display, ["xprop", "-id", id, "WM_NAME"])]));
    const main = names.find(([, n]) => n.includes('"Zuvarento"'))?.[0];
    assert.ok(main, names.join("\n"));
    await x11(x.display, ["wmctrl", "-i", "-r", main, "-b", "remove,maximized_vert,maximized_horz"]);
    // Asked for less than the minimum, the window stops at its minimum.
    await x11(x.display, ["wmctrl", "-i", "-r", main, "-e", "0,0,0,800,500"]);
    await waitFor("the window at its minimum", async () => {
      const s = await page.evaluate("({ w: innerWidth, h: innerHeight })");
      return s.w === 1024 && s.h === 680;
    }, 10000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await page.evaluate("({ w: innerWidth, h: innerHeight })"))}`);
    });
    await page.goto("/app/conta");
    await page.waitForText("Os seus dados de acesso ao Zuvarento.");
    await sleep(1500);
    assert.equal(await page.call(() => !!document.querySelector('[data-testid="tour-card"]')), false, "the tour does not start again by itself");
    await page.click({ text: "Ver a visita guiada" });
    const seen = await walk("1024x680", (i) => page.click({ text: i === OWNER_STEPS.length - 1 ? "Concluir" : "Seguinte" }));
    // On the account page the first step highlights its header.
    assert.ok(seen[0].spot, "the page header is highlighted");
    // The last items of the side navigation were scrolled into sight inside it.
    const company = seen[11];
    assert.ok(company.spot && company.target.top + company.target.height <= 680, JSON.stringify(company));
  });
});
