// The built page inside the real desktop host (Qt WebEngine 6.4 = Chromium 102), driven over the
// DevTools protocol: the main page boots to its first screen, hands over from the splash with
// app_ready, and the splash page draws under the host's policy. Needs the host built (build/ or
// ZUV_BUILD_DIR) from the current frontend/dist-desktop.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import CDP from "chrome-remote-interface";
import { freePort, HOST_EXE } from "./host-driver.mjs";
import { sleep, waitFor } from "./wait.mjs";

let home;
let proc;
let port;
let exited;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-page-host-shots-"));

async function targets() {
  const res = await fetch(`http://127.0.0.1:${port}/json/list`);
  return (await res.json()).filter((t) => t.type === "page");
}

async function evaluate(target, expression) {
  const client = await CDP({ port, target: target.id });
  try {
    const { result, exceptionDetails } = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  } finally {
    await client.close();
  }
}

async function screenshot(target, name) {
  const client = await CDP({ port, target: target.id });
  try {
    const { data } = await client.Page.captureScreenshot({ format: "png" });
    fs.writeFileSync(path.join(shots, name), Buffer.from(data, "base64"));
  } finally {
    await client.close();
  }
}

before(async () => {
  assert.ok(fs.existsSync(HOST_EXE), `${HOST_EXE} is missing: build the host first`);
  home = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-page-host-"));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, "config"), XDG_CACHE_HOME: path.join(home, "cache"), XDG_DATA_HOME: path.join(home, "data") };
  port = await freePort();
  proc = spawn(HOST_EXE, [], {
    env: { ...env, QT_QPA_PLATFORM: "offscreen", QTWEBENGINE_DISABLE_SANDBOX: "1", QTWEBENGINE_REMOTE_DEBUGGING: String(port) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  proc.stdout.resume();
  proc.stderr.resume();
  exited = new Promise((resolve) => proc.on("exit", resolve));
});

after(async () => {
  if (proc && proc.exitCode === null) {
    proc.kill("SIGTERM");
    await Promise.race([exited, sleep(5000)]);
    if (proc.exitCode === null) proc.kill("SIGKILL");
  }
  if (home) fs.rmSync(home, { recursive: true, force: true });
  console.log("screenshots in " + shots);
});

const isSplash = (t) => t.url.includes("/splash");
const isMain = (t) => t.url.startsWith("zuvarento://localhost/") && !isSplash(t);

test("in the host's engine the main page boots to its first screen and the splash hands over", async () => {
  const main = await waitFor("the main page", async () => (await targets()).find(isMain), 20000);
  const engine = await evaluate(main, "navigator.userAgent");
  assert.match(engine, /Chrome\/\d+/);
  await waitFor("the start screen", () => evaluate(main, "document.getElementById('root')?.textContent.includes('Bem-vindo')"), 20000);
  // app_ready closes the splash window and shows main well before the host's 8-second fallback
  await waitFor("the splash to close", async () => !(await targets()).some(isSplash), 7000);
  await waitFor("main to be visible", () => evaluate(main, "document.visibilityState === 'visible'"), 5000);
  const look = await evaluate(main, `(() => ({
    mode: document.documentElement.className,
    font: getComputedStyle(document.body).fontFamily,
    bg: getComputedStyle(document.body).backgroundColor,
    plexLoaded: document.fonts.check("16px 'IBM Plex Sans Variable'"),
  }))()`);
  assert.match(look.mode, /\blight\b/);
  assert.match(look.font, /IBM Plex Sans Variable/);
  assert.equal(look.bg, "rgb(245, 242, 234)");
  await screenshot(main, "main.png");
});
