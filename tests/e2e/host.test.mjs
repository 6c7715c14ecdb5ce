// The desktop host started for real (off-screen), driven over the DevTools protocol:
// hand-over, permission refusals, the page policy, asset answers and the single instance.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import CDP from 'chrome-remote-interface';
import { sleep, waitFor } from './wait.mjs';
import { pressKey, startXvfb, x11 } from './xdisplay.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.ZUV_BUILD_DIR ? path.resolve(process.env.ZUV_BUILD_DIR) : path.resolve(here, '../../build');
const HOST = path.join(buildDir, 'src/zuvarento');
// The same host over small fixture pages that never call app_ready by themselves.
const FIXTURE_HOST = path.join(buildDir, 'src/tests/zuvarento-fixture');


async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function tempHome(base = os.tmpdir()) {
  const root = fs.mkdtempSync(path.join(base, 'zuv-host-e2e-'));
  const dirs = { HOME: root, XDG_CONFIG_HOME: path.join(root, 'config'), XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_DATA_HOME: path.join(root, 'data') };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true });
  return { root, env: dirs, remove: () => fs.rmSync(root, { recursive: true, force: true }) };
}

// A stand-in for the computer's browser: Qt opens web addresses with the first xdg-open on
// PATH, and this one only writes down what it was given.
function fakeBrowser(home) {
  const bin = path.join(home.root, 'bin');
  const log = path.join(home.root, 'opened.log');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${log}'\n`, { mode: 0o755 });
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// A loopback web server that answers every path with a small page and counts the requests.
async function webServer() {
  const http = await import('node:http');
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>foreign</title><p>foreign</p>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: (p) => `http://127.0.0.1:${server.address().port}${p}`, seen,
    close: () => new Promise((r) => server.close(r)) };
}

async function exitOf(host, ms = 20000) {
  return Promise.race([host.exited, sleep(ms).then(() => ({ code: 'timeout' }))]);
}

async function startHost(binary, home, extraEnv = {}) {
  const port = await freePort();
  const env = { ...process.env, ...home.env, QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: String(port), ...extraEnv };
  const proc = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const host = { proc, port, output: '' };
  proc.stdout.on('data', (d) => { host.output += d; });
  proc.stderr.on('data', (d) => { host.output += d; });
  host.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  host.stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
    await Promise.race([host.exited, sleep(5000)]);
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
  };
  return host;
}


async function pages(host) {
  const res = await fetch(`http://127.0.0.1:${host.port}/json/list`);
  return (await res.json()).filter((t) => t.type === 'page');
}

const isSplash = (t) => t.url.startsWith('zuvarento://localhost/splash');
const isMain = (t) => t.url.startsWith('zuvarento://localhost/') && !isSplash(t);

async function target(host, predicate, what) {
  return waitFor(what, async () => (await pages(host)).find(predicate));
}

// Evaluates in the page and awaits a promise; returns the value.
async function evaluate(host, tgt, expression) {
  const client = await CDP({ port: host.port, target: tgt.id });
  try {
    const { result, exceptionDetails } = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  } finally {
    await client.close();
  }
}

// The answer of one bridge call: {ok, value} or {ok: false, error}.
const invoke = (host, tgt, cmd, args) =>
  evaluate(host, tgt, `window.__ZUV_HOST__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})
     .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))`);

async function hostReady(host, tgt) {
  await waitFor('the page script', () => evaluate(host, tgt, "document.readyState === 'complete' && typeof window.__ZUV_HOST__ === 'object'"));
}

for (const bin of [HOST, FIXTURE_HOST]) {
  if (!fs.existsSync(bin)) throw new Error(`${bin} is missing: build first (ZUV_BUILD_DIR=${buildDir})`);
}

describe('host over the fixture pages', () => {
  let home, host, main, splash;

  before(async () => {
    home = tempHome();
    host = await startHost(FIXTURE_HOST, home);
    main = await target(host, isMain, 'main');
    splash = await target(host, isSplash, 'splash');
    await hostReady(host, main);
    await hostReady(host, splash);
  });

  after(async () => {
    await host?.stop();
    home?.remove();
  });

  test('the splash window may call nothing, and main waits hidden', async () => {
    assert.equal(await evaluate(host, splash, 'window.__ZUV_HOST__.label'), 'splashscreen');
    assert.deepEqual(await invoke(host, splash, 'app_ready'), { ok: false, error: 'Command app_ready not allowed by ACL' });
    assert.deepEqual(await invoke(host, splash, 'plugin:secrets|get', { key: 'x' }),
      { ok: false, error: 'Command plugin:secrets|get not allowed by ACL' });
    assert.equal(await evaluate(host, main, 'document.visibilityState'), 'hidden');
    assert.ok((await pages(host)).some(isSplash), 'the refused call changed nothing');
  });

  test('the splash page gets its nonce style and no other inline style', async () => {
    const styles = await evaluate(host, splash, `(() => { const s = getComputedStyle(document.body);
      return { bg: s.backgroundColor, color: s.color, meta: document.head.firstElementChild.getAttribute('http-equiv'),
        size: [innerWidth, innerHeight] }; })()`);
    assert.deepEqual(styles.size, [440, 280]);
    assert.equal(styles.bg, 'rgb(1, 2, 3)');
    assert.notEqual(styles.color, 'rgb(9, 9, 9)');
    assert.equal(styles.meta, 'Content-Security-Policy');
  });

  test('main runs its hashed scripts and refuses inline scripts and unlisted hosts', async () => {
    const state = await evaluate(host, main, `(async () => {
      let remote = 'allowed';
      try { await fetch('https://example.com/'); } catch (e) { remote = 'refused'; }
      const img = new Image();
      img.src = 'https://images.example/logo.png';
      await new Promise((r) => setTimeout(r, 300));
      const meta = document.head.firstElementChild;
      return { appLoaded: window.appLoaded === true, inlineRan: window.inlineRan === true, remote,
        violations: window.cspViolations.map((v) => v.directive),
        policy: meta.getAttribute('http-equiv') === 'Content-Security-Policy' ? meta.content : '' };
    })()`);
    assert.equal(state.appLoaded, true);
    assert.equal(state.inlineRan, false);
    assert.equal(state.remote, 'refused');
    assert.ok(state.violations.some((d) => d.startsWith('script-src')), state.violations.join());
    assert.ok(state.violations.includes('connect-src'), state.violations.join());
    assert.ok(!state.violations.includes('img-src'), 'images from any https address are allowed');
    assert.equal((state.policy.match(/'sha256-/g) ?? []).length, 2);
    assert.match(state.policy, /object-src 'none'/);
  });

  // Qt WebEngine 6.4 does not let fetch() reach a custom scheme; XMLHttpRequest does.
  test('asset answers follow the lookup rule with the file type', async () => {
    const got = await evaluate(host, main, `(async () => {
      const get = (p) => new Promise((resolve, reject) => {
        const x = new XMLHttpRequest();
        x.open('GET', p);
        x.onload = () => resolve({ status: x.status, type: x.getResponseHeader('content-type'), text: x.responseText });
        x.onerror = () => reject(new Error('request failed: ' + p));
        x.send();
      });
      const splashA = await get('/splash'), splashB = await get('/splash.html');
      const nonce = (t) => /<style nonce="(\\d+)">/.exec(t)?.[1];
      return { route: (await get('/app/documentos')).text.includes('<title>Fixture</title>'),
        missingScript: (await get('/assets/nothing-00000000.js')).text.includes('<title>Fixture</title>'),
        nested: (await get('/nested/')).text.includes('nested'),
        script: await get('/assets/app-Cx7d2KpQ.js'),
        png: (await get('/img/dot.png')).type,
        nonceA: nonce(splashA.text), nonceB: nonce(splashB.text),
        placeholderLeft: splashA.text.includes('__ZUV_') };
    })()`);
    assert.equal(got.route, true);
    assert.equal(got.missingScript, true);
    assert.equal(got.nested, true);
    assert.match(got.script.type, /^text\/javascript/);
    assert.match(got.script.text, /appLoaded/);
    assert.match(got.png, /^image\/png/);
    assert.ok(got.nonceA && got.nonceB && got.nonceA !== got.nonceB, `${got.nonceA} ${got.nonceB}`);
    assert.equal(got.placeholderLeft, false);
  });

  test('unknown and unimplemented commands get the framework texts; early calls are answered', async () => {
    assert.deepEqual(await invoke(host, main, 'plugin:tray|new'), { ok: false, error: 'Command plugin:tray|new not found' });
    assert.deepEqual(await invoke(host, main, 'App_ready'), { ok: false, error: 'Command App_ready not allowed by ACL' });
    assert.deepEqual(await invoke(host, main, 'plugin:window|show'), { ok: false, error: 'Command plugin:window|show not allowed by ACL' });
    assert.equal(await evaluate(host, main, 'window.earlyCall'), 'Command plugin:tray|new not found');
    assert.match(await evaluate(host, main, 'window.__ZUV_HOST__.createChannel(() => {})'), /^__CHANNEL__:/);
    const bad = await invoke(host, main, 'print_html', { html: '<p>x</p>', printer: null, heightMm: 100 });
    assert.equal(bad.ok, false);
    // Without the printing library the command is not found; with it, the argument error names widthMm.
    assert.ok(bad.error === 'Command print_html not found' || /widthMm/.test(bad.error), bad.error);
  });

  // A refused request still hands the page a window object; only the host's targets tell.
  test('only main opens sign-in pop-ups, and only to allowed addresses', async () => {
    const open = (tgt, url) => evaluate(host, tgt, `void window.open(${JSON.stringify(url)}, '_blank', 'popup')`);
    await open(main, 'https://example.com/refused');
    await open(main, 'http://127.0.0.1:9098/refused');
    await open(splash, 'http://127.0.0.1:9099/from-splash');
    await open(main, 'http://127.0.0.1:9099/emulator/auth/handler');
    await target(host, (t) => t.url.startsWith('http://127.0.0.1:9099/emulator'), 'the pop-up');
    await sleep(300);
    const urls = (await pages(host)).map((t) => t.url);
    assert.equal(urls.filter((u) => /refused|from-splash/.test(u)).length, 0, urls.join(' '));
    assert.equal(urls.length, 3, urls.join(' '));
  });

  test('app_ready from main hands over once', async () => {
    assert.deepEqual(await invoke(host, main, 'app_ready'), { ok: true, value: null });
    await waitFor('the splash to go', async () => !(await pages(host)).some(isSplash));
    assert.equal(await evaluate(host, main, 'document.visibilityState'), 'visible');
    await waitFor('main focused', () => evaluate(host, main, 'document.hasFocus()'));
    assert.deepEqual(await invoke(host, main, 'app_ready', { ignored: true }), { ok: true, value: null });
    assert.equal((await pages(host)).filter(isMain).length, 1);
  });

  test('a reload on a route of the page answers the main page', async () => {
    const client = await CDP({ port: host.port, target: main.id });
    try {
      await client.Page.enable();
      const loaded = client.Page.loadEventFired();
      await client.Page.navigate({ url: 'zuvarento://localhost/app/documentos' });
      await loaded;
    } finally {
      await client.close();
    }
    await hostReady(host, main);
    assert.deepEqual(await evaluate(host, main, '({ path: location.pathname, app: window.appLoaded === true })'),
      { path: '/app/documentos', app: true });
  });

  test("the engine's own texts are Portuguese", async () => {
    const message = await evaluate(host, main, `(() => { const i = document.createElement('input');
      i.required = true; document.body.append(i); const m = i.validationMessage; i.remove(); return m; })()`);
    assert.equal(message, 'Preencha este campo.');
    assert.match(await evaluate(host, main, 'navigator.language'), /^pt/);
  });
});

// On X11: the off-screen platform cannot hand an address to the computer's browser.
describe('navigation of the app windows', () => {
  let home, host, main, browser, web, x;

  before(async () => {
    home = tempHome();
    browser = fakeBrowser(home);
    web = await webServer();
    x = await startXvfb();
    host = await startHost(FIXTURE_HOST, home, { ...browser.env, ...x.env });
    main = await target(host, isMain, 'main');
    await hostReady(host, main);
  });

  after(async () => {
    await host?.stop();
    await x?.stop();
    await web?.close();
    home?.remove();
  });

  const stillOwn = async () => {
    await sleep(500);
    const now = (await pages(host)).find((t) => t.id === main.id);
    assert.match(now.url, /^zuvarento:\/\/localhost\//, now.url);
    assert.equal(await evaluate(host, main, "typeof window.__ZUV_HOST__"), 'object');
  };

  const ways = [
    { name: 'a plain link', path: '/link', run: (u) => `(() => { const a = document.createElement('a'); a.href = ${JSON.stringify(u)};
        document.body.append(a); a.click(); })()` },
    { name: 'a script setting location', path: '/location', run: (u) => `void (location.href = ${JSON.stringify(u)})` },
    { name: 'a form sent elsewhere', path: '/form', run: (u) => `(() => { const f = document.createElement('form'); f.action = ${JSON.stringify(u)};
        f.method = 'get'; document.body.append(f); f.submit(); })()` },
  ];
  for (const way of ways) {
    test(`${way.name} to a web address opens in the browser, not in main`, async () => {
      const url = web.url(way.path);
      await evaluate(host, main, way.run(url));
      // A form sent with GET adds its (empty) query.
      await waitFor('the browser to be asked', () => browser.opened().some((u) => u.split('?')[0] === url));
      await stillOwn();
      assert.ok(!web.seen.some((p) => p.startsWith(way.path)), 'main never fetched the page');
    });
  }

  test('other schemes are refused outright', async () => {
    await evaluate(host, main, `void (location.href = 'file:///etc/hostname')`);
    await stillOwn();
    assert.ok(!browser.opened().some((u) => u.startsWith('file:')), browser.opened().join());
  });

  test("a pop-up cannot move main through window.opener", async () => {
    const url = web.url('/from-popup');
    await evaluate(host, main, `void window.open('http://127.0.0.1:9099/emulator/auth/handler', '_blank', 'popup')`);
    const popup = await target(host, (t) => t.url.includes('9099') || t.url.startsWith('chrome-error:'), 'the pop-up');
    await waitFor('the pop-up to settle', () => evaluate(host, popup, `document.readyState === 'complete'`).catch(() => false));
    await evaluate(host, popup, `void (window.opener && (window.opener.location = ${JSON.stringify(url)}))`).catch(() => {});
    await waitFor('the browser to be asked', () => browser.opened().includes(url));
    await stillOwn();
    assert.ok(!web.seen.includes('/from-popup'));
  });

  // Only the host itself (here the debugging protocol's navigate) may put another page in a
  // window; such a page never gets the host's scripts.
  test('a foreign document gets no host script, nor does the error page', async () => {
    const client = await CDP({ port: host.port, target: main.id });
    try {
      await client.Page.enable();
      for (const url of [web.url('/foreign'), 'http://127.0.0.1:9/unreachable']) {
        const loaded = client.Page.loadEventFired();
        await client.Page.navigate({ url });
        await Promise.race([loaded, sleep(5000)]);
        await sleep(300);
        const got = await evaluate(host, main, `({ host: typeof window.__ZUV_HOST__, link: typeof window.__ZUV_LINK_OPENER__,
          channel: typeof QWebChannel })`);
        assert.deepEqual(got, { host: 'undefined', link: 'undefined', channel: 'undefined' }, url);
      }
    } finally {
      await client.close();
    }
  });
});

describe('single instance', () => {
  test('a second start exits 0 and brings main forward before the page is ready', async () => {
    const home = tempHome();
    const first = await startHost(FIXTURE_HOST, home);
    try {
      const main = await target(first, isMain, 'main');
      await target(first, isSplash, 'splash');
      await hostReady(first, main);
      const second = await startHost(FIXTURE_HOST, home);
      const { code } = await Promise.race([second.exited, sleep(15000).then(() => ({ code: 'timeout' }))]);
      await second.stop();
      assert.equal(code, 0, second.output);
      await waitFor('main shown', async () => (await evaluate(first, main, 'document.visibilityState')) === 'visible');
      assert.equal((await pages(first)).some(isSplash), false);
      assert.equal(first.proc.exitCode, null, 'the first copy keeps running');
    } finally {
      await first.stop();
      home.remove();
    }
  });
});

describe('file scopes in the host', () => {
  // xdg-user-dirs writes "$HOME/" for a Desktop that is missing; a Documents folder set to
  // ~/.config would hold the program's own files.
  test('a user folder that is home or holds the program is no scope, and links after ".." are followed', async () => {
    const home = tempHome();
    fs.writeFileSync(path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      'XDG_DESKTOP_DIR="$HOME/"\nXDG_DOCUMENTS_DIR="$HOME/config"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    const downloads = path.join(home.root, 'Downloads');
    fs.mkdirSync(path.join(home.root, 'outside'), { recursive: true });
    fs.mkdirSync(path.join(home.env.XDG_CONFIG_HOME, 'autostart'), { recursive: true });
    fs.mkdirSync(downloads, { recursive: true });
    fs.symlinkSync(path.join(home.root, 'outside'), path.join(downloads, 'link'));
    const host = await startHost(FIXTURE_HOST, home);
    try {
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      const write = (p) => invoke(host, main, 'plugin:fs|write_file', { path: p, data: Buffer.from('x').toString('base64') });
      for (const p of [path.join(home.root, '.bashrc'), path.join(home.env.XDG_CONFIG_HOME, 'autostart', 'x.desktop'),
        path.join(downloads, 'link', 'f.txt'), `${downloads}/missing/../link/f.txt`]) {
        const got = await write(p);
        assert.equal(got.ok, false, p);
        assert.match(got.error, /^caminho não permitido: /, p);
      }
      assert.equal(fs.existsSync(path.join(home.root, '.bashrc')), false);
      assert.equal(fs.existsSync(path.join(home.env.XDG_CONFIG_HOME, 'autostart', 'x.desktop')), false);
      assert.deepEqual(fs.readdirSync(path.join(home.root, 'outside')), []);
      assert.deepEqual(await write(path.join(downloads, 'vendas.csv')), { ok: true, value: null });
      assert.equal(fs.readFileSync(path.join(downloads, 'vendas.csv'), 'utf8'), 'x');
    } finally {
      await host.stop();
      home.remove();
    }
  });
});

// Off-screen every window state is granted at once; a window manager decides for real.
describe('main under a window manager', () => {
  test('is maximised when the hand-over shows it', async () => {
    const home = tempHome();
    const x = await startXvfb();
    let host;
    try {
      await x.windowManager();
      host = await startHost(FIXTURE_HOST, home, x.env);
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      assert.deepEqual(await invoke(host, main, 'app_ready'), { ok: true, value: null });
      const states = async () => {
        const list = await x11(x.display, ['xprop', '-root', '_NET_CLIENT_LIST']);
        const ids = list.match(/0x[0-9a-f]+/g) ?? [];
        return Promise.all(ids.map((id) => x11(x.display, ['xprop', '-id', id, 'WM_NAME', '_NET_WM_STATE'])));
      };
      const mainState = await waitFor('main mapped and maximised', async () => (await states()).find((p) =>
        p.includes('"Zuvarento"') && p.includes('_NET_WM_STATE_MAXIMIZED_VERT') && p.includes('_NET_WM_STATE_MAXIMIZED_HORZ')), 10000)
        .catch(async (e) => { throw new Error(`${e.message}\n${(await states()).join('\n')}`); });
      assert.ok(mainState);
      const size = await evaluate(host, main, '({ w: outerWidth, h: outerHeight, sw: screen.availWidth, sh: screen.availHeight })');
      assert.ok(size.w >= size.sw - 2 && size.h >= size.sh - 40, JSON.stringify(size));
    } finally {
      await host?.stop();
      await x.stop();
      home.remove();
    }
  });
});

// The client windows of the display with their names, states and frame geometry.
async function xWindows(display) {
  const list = await x11(display, ['xprop', '-root', '_NET_CLIENT_LIST']);
  const ids = list.match(/0x[0-9a-f]+/g) ?? [];
  return Promise.all(ids.map(async (id) => {
    const props = await x11(display, ['xprop', '-id', id, 'WM_NAME', '_NET_WM_STATE', '_NET_FRAME_EXTENTS', '_NET_WM_PID']);
    const info = await x11(display, ['xwininfo', '-id', id]);
    const num = (re) => Number(info.match(re)?.[1] ?? NaN);
    const extents = (props.match(/_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/) ?? []).slice(1).map(Number);
    return {
      id, props, pid: Number(props.match(/_NET_WM_PID\(CARDINAL\) = (\d+)/)?.[1] ?? 0),
      maximised: props.includes('_NET_WM_STATE_MAXIMIZED_VERT') && props.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
      x: num(/Absolute upper-left X:\s+(-?\d+)/), y: num(/Absolute upper-left Y:\s+(-?\d+)/),
      w: num(/Width:\s+(\d+)/), h: num(/Height:\s+(\d+)/), extents,
    };
  }));
}

describe('main across restarts under a window manager', () => {
  test('keeps its maximised state, inside a 1366x768 screen', async () => {
    const home = tempHome();
    const x = await startXvfb('1366x768');
    const stateFile = path.join(home.env.XDG_CONFIG_HOME, 'com.zuvarento.desktop', '.window-state.json');
    let host;
    try {
      await x.windowManager();
      for (const run of ['first start', 'after a restart', 'after a second restart']) {
        host = await startHost(FIXTURE_HOST, home, x.env);
        const main = await target(host, isMain, 'main');
        await hostReady(host, main);
        await invoke(host, main, 'app_ready');
        const mine = async () => (await xWindows(x.display)).find((w) => w.pid === host.proc.pid && w.props.includes('"Zuvarento"'));
        const shown = await waitFor(`main maximised (${run})`, async () => {
          const w = await mine();
          return w?.maximised ? w : null;
        }, 15000).catch(async (e) => { throw new Error(`${e.message}\n${JSON.stringify(await xWindows(x.display))}`); });
        // Title bar and edges on the screen.
        const [left = 0, , top = 0] = shown.extents;
        assert.ok(shown.y - top >= 0 && shown.x - left >= 0, `${run}: ${JSON.stringify(shown)}`);
        assert.ok(shown.y + shown.h <= 768 && shown.x + shown.w <= 1366, `${run}: ${JSON.stringify(shown)}`);
        await waitFor(`the maximised state saved (${run})`, () => fs.existsSync(stateFile) && JSON.parse(fs.readFileSync(stateFile, 'utf8')).main?.maximized === true);
        await host.stop();
        host = undefined;
      }
    } finally {
      await host?.stop();
      await x.stop();
      home.remove();
    }
  });

  test('a saved geometry larger than the screen opens inside it', async () => {
    const home = tempHome();
    const stateDir = path.join(home.env.XDG_CONFIG_HOME, 'com.zuvarento.desktop');
    fs.mkdirSync(stateDir, { recursive: true });
    // What a larger monitor left behind.
    fs.writeFileSync(path.join(stateDir, '.window-state.json'), JSON.stringify({
      main: { x: 43, y: -16, width: 1280, height: 900, maximized: false, fullscreen: false, decorated: true } }));
    const x = await startXvfb('1366x768');
    let host;
    try {
      await x.windowManager();
      host = await startHost(FIXTURE_HOST, home, x.env);
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      await invoke(host, main, 'app_ready');
      const shown = await waitFor('main mapped', async () => (await xWindows(x.display)).find((w) =>
        w.pid === host.proc.pid && w.props.includes('"Zuvarento"') && w.extents.length === 4), 15000);
      const [left, right, top, bottom] = shown.extents;
      assert.ok(shown.y - top >= 0 && shown.x - left >= 0, JSON.stringify(shown));
      assert.ok(shown.y + shown.h + bottom <= 768 && shown.x + shown.w + right <= 1366, JSON.stringify(shown));
    } finally {
      await host?.stop();
      await x.stop();
      home.remove();
    }
  });
});

describe('single instance with a first copy that hangs', () => {
  test('a second start never runs beside it: it says so, and ends the hung copy only when asked', async () => {
    const home = tempHome();
    const x = await startXvfb('1366x768');
    const hosts = [];
    const start = async () => {
      const h = await startHost(FIXTURE_HOST, home, x.env);
      hosts.push(h);
      return h;
    };
    try {
      await x.windowManager();
      const first = await start();
      const main = await target(first, isMain, 'main');
      await hostReady(first, main);
      await invoke(first, main, 'app_ready');
      await waitFor('main mapped', async () => (await xWindows(x.display)).some((w) => w.pid === first.proc.pid && w.props.includes('"Zuvarento"')));
      first.proc.kill('SIGSTOP');
      const askedBy = async (h) => {
        await waitFor('the warning in the log', () => h.output.includes('O Zuvarento já está aberto, mas não está a responder.'), 30000)
          .catch((e) => { throw new Error(`${e.message}\n${h.output}`); });
        return waitFor('the question on the screen', async () => (await xWindows(x.display)).find((w) => w.pid === h.proc.pid), 15000);
      };

      // "Fechar" (the default, and Escape): this copy goes; the hung one is left alone.
      const second = await start();
      await askedBy(second);
      pressKey(x.display, 'Escape');
      assert.equal((await exitOf(second)).code, 0, second.output);
      assert.equal(first.proc.exitCode, null);
      assert.equal(first.proc.signalCode, null);
      assert.doesNotMatch(second.output, /single instance held|main shown/);

      // "Terminar o Zuvarento aberto": the hung copy is ended and this one starts in its place.
      const third = await start();
      await askedBy(third);
      pressKey(x.display, 'Tab');
      pressKey(x.display, 'space');
      const ended = await Promise.race([first.exited, sleep(20000).then(() => null)]);
      assert.deepEqual(ended, { code: null, signal: 'SIGKILL' }, third.output);
      const thirdMain = await target(third, isMain, 'main of the new copy');
      await hostReady(third, thirdMain);
      assert.equal(third.proc.exitCode, null, third.output);
      // It is the first copy now: a later start hands over to it.
      const fourth = await start();
      assert.equal((await exitOf(fourth)).code, 0, fourth.output);
      assert.equal(third.proc.exitCode, null);
    } finally {
      for (const h of hosts) {
        if (h.proc.exitCode === null && h.proc.signalCode === null) h.proc.kill('SIGCONT');
        await h.stop();
      }
      await x.stop();
      home.remove();
    }
  });
});

describe('splash fallback', () => {
  test('without app_ready, main is shown 8 s after start', async () => {
    const home = tempHome();
    const host = await startHost(FIXTURE_HOST, home);
    try {
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      const started = Date.now();
      assert.equal(await evaluate(host, main, 'document.visibilityState'), 'hidden');
      await waitFor('main shown', async () => (await evaluate(host, main, 'document.visibilityState')) === 'visible', 15000);
      assert.ok(Date.now() - started > 4000, 'not shown before the fallback');
      assert.equal((await pages(host)).some(isSplash), false);
    } finally {
      await host.stop();
      home.remove();
    }
  });
});

describe('start-up failures', () => {
  const failingStarts = [
    { name: 'a broken updater key', bin: FIXTURE_HOST, env: () => ({ ZUV_UPDATER_PUBKEY: 'bm90IGEga2V5' }), text: /falha ao construir a configuração gerada: invalid updater pubkey/ },
    { name: 'a plain-http remote update address', bin: FIXTURE_HOST, env: () => ({ ZUV_UPDATER_ENDPOINTS: 'http://updates.example/latest.json' }), text: /falha ao construir a configuração gerada: invalid updater endpoint/ },
    { name: 'a cache folder that cannot be made', env: (home) => {
      const file = path.join(home.root, 'not-a-folder');
      fs.writeFileSync(file, '');
      return { XDG_CACHE_HOME: file };
    }, text: /^erro ao arrancar o Zuvarento: não foi possível criar a pasta .*not-a-folder\/com\.zuvarento\.desktop$/m },
    { name: 'a config folder that cannot be made', env: (home) => {
      const file = path.join(home.root, 'not-a-folder');
      fs.writeFileSync(file, '');
      return { XDG_CONFIG_HOME: file };
    }, text: /^erro ao arrancar o Zuvarento: não foi possível criar a pasta .*not-a-folder\/com\.zuvarento\.desktop$/m },
    { name: 'no platform plug-in', env: () => ({ QT_QPA_PLATFORM: 'nenhuma' }), text: /^erro ao arrancar o Zuvarento: não foi possível abrir a interface gráfica \(plataforma «nenhuma»/m },
    { name: 'no display', env: () => ({ QT_QPA_PLATFORM: 'xcb', DISPLAY: ':999', WAYLAND_DISPLAY: '' }), text: /^erro ao arrancar o Zuvarento: não foi possível abrir a interface gráfica \(plataforma «xcb»/m },
    { name: 'no web-engine process', env: (home) => ({ QTWEBENGINEPROCESS_PATH: path.join(home.root, 'no-such-process') }), text: /^erro ao arrancar o Zuvarento: o processo do motor web \(QtWebEngineProcess\) não foi encontrado$/m },
  ];
  for (const c of failingStarts) {
    test(`${c.name} stops the start with 101 and a Portuguese text`, async () => {
      const home = tempHome();
      const host = await startHost(c.bin ?? HOST, home, c.env(home));
      try {
        const { code, signal } = await exitOf(host);
        assert.equal(code, 101, `${signal} ${host.output}`);
        assert.match(host.output, c.text);
        assert.doesNotMatch(host.output, /This application failed to start|Could not find QtWebEngineProcess\s*$/m);
      } finally {
        await host.stop();
        home.remove();
      }
    });
  }

  // Existing folders the user cannot write to. Root writes anywhere, so as root the host runs
  // as "nobody" over a home of nobody's.
  for (const which of ['XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
    test(`an existing ${which} folder that cannot be written is named at start`, async () => {
      const asRoot = process.getuid() === 0;
      // The temporary folder may be closed to other users; /dev/shm never is.
      const home = tempHome(asRoot && fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir());
      const folder = path.join(home.env[which], 'com.zuvarento.desktop');
      fs.mkdirSync(folder, { recursive: true });
      if (asRoot) {
        fs.chmodSync(home.root, 0o755);
        for (const d of [home.root, ...Object.values(home.env), folder]) fs.chownSync(d, 65534, 65534);
      }
      fs.chmodSync(folder, 0o555);
      const port = await freePort();
      const proc = spawn(FIXTURE_HOST, [], {
        env: { ...process.env, ...home.env, QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_DISABLE_SANDBOX: '1',
          QTWEBENGINE_REMOTE_DEBUGGING: String(port), XDG_RUNTIME_DIR: '' },
        stdio: ['ignore', 'pipe', 'pipe'], ...(asRoot ? { uid: 65534, gid: 65534 } : {}) });
      let output = '';
      proc.stdout.on('data', (d) => { output += d; });
      proc.stderr.on('data', (d) => { output += d; });
      const exited = new Promise((resolve) => proc.on('exit', (code) => resolve({ code })));
      try {
        const { code } = await Promise.race([exited, sleep(20000).then(() => ({ code: 'timeout' }))]);
        assert.equal(code, 101, output);
        assert.ok(output.includes(`erro ao arrancar o Zuvarento: não é possível escrever na pasta ${folder}`), output);
      } finally {
        if (proc.exitCode === null) proc.kill('SIGKILL');
        fs.chmodSync(folder, 0o755);
        home.remove();
      }
    });
  }
});

describe('the real host', () => {
  // The shipped program takes none of the updater's test settings from the environment.
  test('ignores the updater variables of the test builds', async () => {
    const home = tempHome();
    const host = await startHost(HOST, home, { ZUV_UPDATER_PUBKEY: 'bm90IGEga2V5',
      ZUV_UPDATER_ENDPOINTS: 'http://updates.example/latest.json', ZUV_UPDATER_ALLOW_HTTP_LOOPBACK: '1',
      ZUV_UPDATER_TARGET: path.join(home.root, 'target') });
    try {
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      assert.equal(host.proc.exitCode, null, host.output);
      assert.equal(fs.existsSync(path.join(home.root, 'target')), false);
    } finally {
      await host.stop();
      home.remove();
    }
  });

  test('serves the static files of the page', async () => {
    const home = tempHome();
    const host = await startHost(HOST, home);
    try {
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      const files = ['/robots.txt', '/sitemap.xml', '/og-image.png', ...['painel', 'painel-recorte', 'documentos', 'emitir',
        'empresa', 'ruxi'].map((n) => `/img/app/${n}.webp`)];
      const got = await evaluate(host, main, `Promise.all(${JSON.stringify(files)}.map((p) => new Promise((resolve) => {
        const x = new XMLHttpRequest();
        x.open('GET', p);
        x.responseType = 'arraybuffer';
        x.onload = () => { const b = new Uint8Array(x.response);
          resolve({ p, status: x.status, type: x.getResponseHeader('content-type'), size: b.length,
            head: String.fromCharCode(...b.slice(0, 16)) }); };
        x.onerror = () => resolve({ p, status: 0 });
        x.send();
      })))`);
      const byPath = Object.fromEntries(got.map((g) => [g.p, g]));
      assert.match(byPath['/robots.txt'].type, /^text\/plain/);
      assert.match(byPath['/robots.txt'].head, /^User-agent: \*/);
      assert.match(byPath['/sitemap.xml'].type, /xml/);
      assert.match(byPath['/sitemap.xml'].head, /^<\?xml/);
      assert.match(byPath['/og-image.png'].type, /^image\/png/);
      assert.equal(byPath['/og-image.png'].head.slice(1, 4), 'PNG');
      for (const f of files.filter((p) => p.endsWith('.webp'))) {
        assert.match(byPath[f].type, /^image\/webp/, f);
        assert.equal(byPath[f].head.slice(0, 4) + byPath[f].head.slice(8, 12), 'RIFFWEBP', f);
      }
    } finally {
      await host.stop();
      home.remove();
    }
  });

  test('main loads the embedded page with the host API', async () => {
    const home = tempHome();
    const host = await startHost(HOST, home);
    try {
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      assert.equal(await evaluate(host, main, 'window.__ZUV_HOST__.label'), 'main');
      const version = await invoke(host, main, 'plugin:app|version');
      assert.ok(version.ok ? version.value === '0.1.3' : version.error === 'Command plugin:app|version not found', JSON.stringify(version));
    } finally {
      await host.stop();
      home.remove();
    }
  });

  test('main reopens at its saved geometry, hidden until the hand-over', async (t) => {
    const home = tempHome();
    const stateDir = path.join(home.env.XDG_CONFIG_HOME, 'com.zuvarento.desktop');
    fs.mkdirSync(stateDir, { recursive: true });
    fs.writeFileSync(path.join(stateDir, '.window-state.json'), JSON.stringify({
      main: { x: 40, y: 30, width: 1100, height: 720, maximized: false, fullscreen: false, decorated: true } }));
    const host = await startHost(FIXTURE_HOST, home);
    try {
      const main = await target(host, isMain, 'main');
      await hostReady(host, main);
      const probe = await invoke(host, main, 'plugin:window-state|filename');
      if (!probe.ok && probe.error.endsWith('not found')) {
        t.skip('the window-state plug-in is not registered in this build');
        return;
      }
      assert.equal(await evaluate(host, main, 'document.visibilityState'), 'hidden');
      await invoke(host, main, 'app_ready');
      await waitFor('main shown', async () => (await evaluate(host, main, 'document.visibilityState')) === 'visible');
      const size = await evaluate(host, main, '({ w: window.innerWidth, h: window.innerHeight })');
      assert.deepEqual(size, { w: 1100, h: 720 });
    } finally {
      await host.stop();
      home.remove();
    }
  });
});
