// The real desktop host and the real cloud service for end-to-end suites, and a small driver of
// the host's main page over the DevTools protocol (Playwright cannot attach to Qt WebEngine 6.4):
// real mouse and key events, text waits and screenshots.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import CDP from "chrome-remote-interface";
import { RECORDER } from "./engine-css.mjs";
import { LOADED_BOUND_MS, sleep, waitFor } from "./wait.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const BUILD = process.env.ZUV_BUILD_DIR ? path.resolve(process.env.ZUV_BUILD_DIR) : path.resolve(here, "../../build");
export const HOST_EXE = path.join(BUILD, "src/zuvarento");
export const CLOUD_EXE = path.join(BUILD, "cloud/zuvarento-cloud");
export const SITE_DIR = path.resolve(here, "../../frontend/dist-desktop");

const unbuilt = [HOST_EXE, CLOUD_EXE, path.join(SITE_DIR, "index.html")].find((f) => !fs.existsSync(f));
/** The reason to skip a real-host suite, or false once the host, the service and the page are built. */
export const NOT_BUILT = unbuilt ? `${unbuilt} is missing: build first` : false;

/** The first of the programs a test runs that this machine lacks, or undefined. */
export function firstMissingTool(tools) {
  return tools.find((t) => {
    try {
      execFileSync("sh", ["-c", `command -v ${t}`]);
      return false;
    } catch {
      return true;
    }
  });
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function stopProcess(child, exited) {
  if (!child || child.exitCode !== null || child.signalCode) return;
  child.kill("SIGTERM");
  await Promise.race([exited, sleep(5000)]);
  if (child.exitCode === null && !child.signalCode) child.kill("SIGKILL");
}

/** The cloud service on a free port in test mode, serving the built page for its public screens. */
export async function startCloud(temp, extra = []) {
  const home = fs.mkdtempSync(path.join(temp, "cloud-"));
  const child = spawn(CLOUD_EXE, ["--port", "0", "--test-mode", "--quiet", "--password-cost", "min", "--site-dir", SITE_DIR, ...extra], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, "config"), XDG_CACHE_HOME: path.join(home, "cache") },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the cloud service did not start")), 15000);
    exited.then((code) => reject(new Error("the cloud service ended with " + code)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
  async function call(method, p, body, token) {
    const headers = { "Content-Type": "application/json" };
    if (token) headers.Authorization = "Bearer " + token;
    const answer = await fetch(origin + p, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: answer.status, data: await answer.json().catch(() => ({})) };
  }
  return { origin, home, call, stop: () => stopProcess(child, exited) };
}

/**
 * The real host with its own folders, told the service's address, open to the DevTools protocol.
 * `home` given: the folders of an earlier host (its profile, stored session and offline store).
 */
export async function startHost(temp, { serviceUrl, env = {}, home: reused } = {}) {
  const home = reused ?? fs.mkdtempSync(path.join(temp, "host-"));
  const runtime = path.join(home, "run");
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const debugPort = await freePort();
  const baseEnv = { ...process.env };
  delete baseEnv.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(HOST_EXE, [], {
    env: {
      ...baseEnv,
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_CONFIG_HOME: path.join(home, "config"),
      XDG_CACHE_HOME: path.join(home, "cache"),
      XDG_DATA_HOME: path.join(home, "data"),
      QT_QPA_PLATFORM: "offscreen",
      QTWEBENGINE_DISABLE_SANDBOX: "1",
      QTWEBENGINE_REMOTE_DEBUGGING: String(debugPort),
      ...(serviceUrl ? { ZUV_SERVICE_URL: serviceUrl } : {}),
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  child.stderr.on("data", (c) => (output += c));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const targets = async () => {
    const res = await fetch(`http://127.0.0.1:${debugPort}/json/list`);
    return (await res.json()).filter((t) => t.type === "page");
  };
  return {
    child,
    home,
    exited,
    output: () => output,
    targets,
    /**
     * The driver of `main` once its page shows `text` (the first screen by default). On a real
     * display (`realWindow`) the page keeps the window's own size.
     */
    async main(text = "Bem-vindo", { realWindow = false } = {}) {
      const target = await waitFor(
        "the main page",
        async () => (await targets()).find((t) => t.url.startsWith("zuvarento://localhost/") && !t.url.includes("/splash")),
        30000,
      );
      const driver = await HostPage.attach(debugPort, target, { realWindow });
      if (text) await driver.waitForText(text, 30000);
      return driver;
    },
    stop: () => stopProcess(child, exited),
  };
}

export class HostPage {
  static async attach(port, target, { realWindow = false } = {}) {
    const client = await CDP({ port, target: target.id });
    await client.Page.enable();
    await client.Runtime.enable();
    // Off-screen the maximised window takes the virtual screen's 800 × 600: give the page the
    // window's own 1280 × 800 so the wide layout shows.
    if (!realWindow) await client.Emulation.setDeviceMetricsOverride({ width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
    const page = new HostPage(client);
    client.Runtime.exceptionThrown(({ exceptionDetails }) =>
      page.errors.push(exceptionDetails.exception?.description ?? exceptionDetails.text),
    );
    return page;
  }

  constructor(client) {
    this.client = client;
    this.errors = [];
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  }

  /** Calls fn(...args) in the page; fn must be self-contained. */
  call(fn, ...args) {
    return this.evaluate(`(${fn})(...${JSON.stringify(args)})`);
  }

  path() {
    return this.evaluate("location.pathname");
  }

  async waitForPath(p, timeout = LOADED_BOUND_MS) {
    await waitFor(`the path ${p}`, async () => (await this.path()) === p, timeout);
  }

  /** Opens a route of the page as a new page load. */
  async goto(route) {
    const loaded = new Promise((resolve) => this.client.once("Page.loadEventFired", resolve));
    await this.client.Page.navigate({ url: "zuvarento://localhost" + route });
    await Promise.race([loaded, sleep(15000)]);
  }

  /** Moves the page to a route the way its own links do (no new page load). */
  open(route) {
    return this.call((r) => {
      history.pushState({}, "", r);
      dispatchEvent(new PopStateEvent("popstate"));
    }, route);
  }

  async waitForText(text, timeout = LOADED_BOUND_MS) {
    try {
      await waitFor(`the text "${text}"`, () => this.call((t) => document.body?.innerText.includes(t) ?? false, text), timeout);
    } catch (e) {
      const seen = await this.evaluate("location.pathname + ': ' + document.body?.innerText.slice(0, 400)").catch(() => "");
      throw new Error(`${e.message}; on ${seen}`);
    }
  }

  /**
   * The centre of the first visible element matching `what`: {css}, {text} (a button, link, label,
   * radio or option whose aria-label or trimmed text is the text) or {contains} (whose text holds
   * it), inside the last visible element matching `within` when given, scrolled into view, once
   * it stands still (a drawer slides in: a click taken halfway lands on the backdrop and closes
   * it) and nothing covers its centre.
   */
  async locate(what, timeout = LOADED_BOUND_MS) {
    const probe = (w) => {
      const visible = (el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
      };
      const scope = w.within ? [...document.querySelectorAll(w.within)].filter(visible).pop() : document;
      if (!scope) return null;
      let found;
      if (w.css) {
        found = [...scope.querySelectorAll(w.css)].find(visible);
      } else {
        const pick = 'button, a, [role="button"], [role="option"], [role="radio"], label, [role="menuitem"]';
        const own = (el) => (el.getAttribute("aria-label") ?? el.innerText ?? "").trim();
        const named = (el) => (w.text !== undefined ? own(el) === w.text : own(el).includes(w.contains));
        found = [...scope.querySelectorAll(pick)].find((el) => named(el) && visible(el));
      }
      if (!found) return null;
      found.scrollIntoView({ block: "center", inline: "center" });
      const r = found.getBoundingClientRect();
      const at = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      // Covered (a toast over a drawer's button): a user cannot click it either, so wait.
      const top = document.elementFromPoint(at.x, at.y);
      return top && (top === found || found.contains(top)) ? at : null;
    };
    let last = null;
    return waitFor(
      `the element ${JSON.stringify(what)}`,
      async () => {
        const at = await this.call(probe, what);
        const still = at && last && at.x === last.x && at.y === last.y;
        last = at;
        return still ? at : null;
      },
      timeout,
    );
  }

  /**
   * The css of the field that the visible label reading `label` names through its `for` (marks on
   * a line of their own, "*" or "(opcional)", aside), inside the last visible `within` when given.
   */
  async field(label, within = null) {
    const id = await waitFor(`the field "${label}"`, () =>
      this.call(
        (l, w) => {
          const shown = (el) => el.getClientRects().length > 0;
          const scope = w ? [...document.querySelectorAll(w)].filter(shown).pop() : document;
          const named = [...(scope?.querySelectorAll("label[for]") ?? [])].find((el) => shown(el) && el.innerText.split("\n")[0].replace(/\s*\*$/, "").trim() === l);
          return named?.htmlFor || null;
        },
        label,
        within,
      ),
    );
    return `[id="${id}"]`;
  }

  async click(what) {
    const { x, y } = await this.locate(what);
    const input = this.client.Input;
    await input.dispatchMouseEvent({ type: "mouseMoved", x, y });
    await input.dispatchMouseEvent({ type: "mousePressed", x, y, button: "left", clickCount: 1 });
    await input.dispatchMouseEvent({ type: "mouseReleased", x, y, button: "left", clickCount: 1 });
  }

  /** Clicks into the field, selects what it holds and types `text` over it. */
  async type(css, text) {
    await this.click({ css });
    // The clicked field, not the first match: a hidden tab may hold a field of the same name.
    await this.evaluate("document.activeElement?.select?.()");
    await this.client.Input.insertText({ text });
  }

  /** Puts `files` into the file input that `css` finds, through shadow roots too. */
  async chooseFiles(css, files) {
    const { root } = await this.client.DOM.getDocument({ depth: -1, pierce: true });
    const { nodeId } = await this.client.DOM.querySelector({ nodeId: root.nodeId, selector: css });
    await this.client.DOM.setFileInputFiles({ nodeId, files });
  }

  /** Chooses `label` in the select whose trigger is named `name`. */
  async choose(name, label) {
    await this.click({ css: `button[aria-label="${name}"]` });
    await this.click({ text: label });
  }

  /** Types into a typeahead and picks its first suggestion, once `hint` shows. */
  async pickSuggestion(css, text, hint) {
    await this.type(css, text);
    await this.waitForText(hint);
    await this.click({ css: '[role="listbox"] [role="option"]' });
  }

  /** The cells' texts of the first shown table row that holds `text`, or null. */
  rowOf(text) {
    return this.call((t) => {
      const row = [...document.querySelectorAll("tbody tr")].find((r) => r.getClientRects().length > 0 && r.innerText.includes(t));
      return row ? [...row.cells].map((c) => c.innerText.trim()) : null;
    }, text);
  }

  async press(key) {
    const named = {
      Enter: { code: "Enter", windowsVirtualKeyCode: 13, text: "\r" },
      Tab: { code: "Tab", windowsVirtualKeyCode: 9 },
      Escape: { code: "Escape", windowsVirtualKeyCode: 27 },
      ArrowLeft: { code: "ArrowLeft", windowsVirtualKeyCode: 37 },
      ArrowRight: { code: "ArrowRight", windowsVirtualKeyCode: 39 },
      ArrowUp: { code: "ArrowUp", windowsVirtualKeyCode: 38 },
      ArrowDown: { code: "ArrowDown", windowsVirtualKeyCode: 40 },
      Home: { code: "Home", windowsVirtualKeyCode: 36 },
      End: { code: "End", windowsVirtualKeyCode: 35 },
    };
    const info = named[key] ?? { code: /\d/.test(key) ? "Digit" + key : "Key" + key.toUpperCase(), windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0), text: key };
    await this.client.Input.dispatchKeyEvent({ type: "keyDown", key, ...info });
    await this.client.Input.dispatchKeyEvent({ type: "keyUp", key, code: info.code, windowsVirtualKeyCode: info.windowsVirtualKeyCode });
  }

  async screenshot(file) {
    const { data } = await this.client.Page.captureScreenshot({ format: "png" });
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(data, "base64"));
  }

  /** Signs the page out the hard way: tokens, station secret and stored state gone, then /entrar. */
  async forget() {
    await this.evaluate(`(async () => {
      for (const key of ["zuvarento.idToken", "zuvarento.refreshToken", "zuvarento.posto.secret"])
        await window.__ZUV_HOST__.invoke("plugin:secrets|delete", { key });
      localStorage.clear();
      sessionStorage.clear();
    })()`);
    await this.goto("/entrar");
    await this.waitForText("Bem-vindo");
  }

  close() {
    return this.client.close();
  }
}

/** Signs in on the host's sign-in screen with e-mail and password. */
export async function signInOnHost(page, email, password) {
  if ((await page.path()) !== "/entrar") await page.goto("/entrar");
  await page.type('input[name="email"]', email);
  await page.type('input[name="password"]', password);
  await page.click({ text: "Entrar" });
}

/**
 * A caller of the service's routes as the holder of `token`: JSON bodies, or a Buffer sent as it
 * is (give its Content-Type in `headers`). Answers the body; a refused call throws with its answer.
 */
export function serviceApi(origin, token) {
  return async (method, p, body, headers = {}) => {
    const raw = Buffer.isBuffer(body);
    const answer = await fetch(origin + p, {
      method,
      headers: { Authorization: "Bearer " + token, ...(raw ? {} : { "Content-Type": "application/json" }), ...headers },
      body: body === undefined ? undefined : raw ? body : JSON.stringify(body),
    });
    const data = await answer.json().catch(() => ({}));
    if (!answer.ok) throw new Error(`${method} ${p}: ${answer.status} ${JSON.stringify(data)}`);
    return data;
  };
}

/** A verified user made through the service's test route, the guided tour seen; `body` adds to it or overrides. */
export async function makeTestUser(cloud, body) {
  const answer = await cloud.call("POST", "/api/test/users", { tourDone: true, verified: true, ...body });
  if (answer.status >= 300) throw new Error("the test user was not made: " + JSON.stringify(answer.data));
  return answer.data;
}

/** The id token of `email` signed in on the service. */
export async function serviceToken(cloud, email, password) {
  const answer = await cloud.call("POST", "/api/auth/proxy/signin", { email, password });
  if (answer.status !== 200) throw new Error(`${email} cannot sign in: ` + JSON.stringify(answer.data));
  return answer.data.idToken;
}

export const DEMO_EMAIL = "demo@zuvarento.ao";

/**
 * The service, the owner of a new company made through its test route and signed in there, and
 * the host signed in as that owner on /app. `demo`: the service's demo company instead, its owner
 * (DEMO_EMAIL) given `password`. The owner has seen the guided tour, so it does not cover the
 * screens under test. `record`: every style the screens add is recorded from then on, for the
 * engine check of engine-css.mjs. `prepare(api, made)` runs before the host starts.
 */
export async function startSignedIn(temp, { demo = false, tenant, email = demo ? DEMO_EMAIL : undefined, password = "segredo-123", cloudArgs = [], record = false, prepare } = {}) {
  const cloud = await startCloud(temp, demo ? ["--demo", "--demo-password", password, ...cloudArgs] : cloudArgs);
  const made = demo ? null : await makeTestUser(cloud, { email, password, tenant });
  const token = await serviceToken(cloud, email, password);
  const api = serviceApi(cloud.origin, token);
  if (demo) await api("POST", "/api/auth/tour", { done: true });
  await prepare?.(api, made);
  const host = await startHost(temp, { serviceUrl: cloud.origin });
  const page = await host.main();
  await signInOnHost(page, email, password);
  await page.waitForPath("/app");
  if (record) {
    await page.client.Page.addScriptToEvaluateOnNewDocument({ source: RECORDER });
    await page.goto("/app");
    await page.waitForPath("/app");
  }
  const stop = async () => {
    await page.close().catch(() => undefined);
    await host.stop();
    await cloud.stop();
  };
  return { cloud, host, page, token, api, made, stop };
}

/** node:test's `test`, leaving a screenshot of the page in `dir` when the test fails. */
export function testWithShots(dir, pageOf) {
  return (name, fn) =>
    test(name, async () => {
      try {
        await fn();
      } catch (e) {
        await pageOf()
          ?.screenshot(path.join(dir, "falhou-" + name.slice(0, 40).replace(/\W+/g, "-") + ".png"))
          .catch(() => undefined);
        throw e;
      }
    });
}
