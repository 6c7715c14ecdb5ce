// Start-up figures of the desktop host, beside a bare Qt WebEngine window on the same page.
//   node bench/host-startup.mjs <build dir> <page folder> [runs]
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [buildDir, dist, runsArg] = process.argv.slice(2);
const runs = Number(runsArg ?? 5);
const HOST = path.join(buildDir, 'src/zuvarento');
const BARE = path.join(buildDir, 'src/host_bare_webengine');

function tempEnv() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zuv-bench-'));
  return { root, env: { ...process.env, HOME: root, XDG_CONFIG_HOME: path.join(root, 'c'), XDG_CACHE_HOME: path.join(root, 'k'),
    QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_DISABLE_SANDBOX: '1', QT_LOGGING_RULES: 'zuv.startup.info=true' } };
}

function kib(pid, field) {
  try {
    const m = new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
}

function descendants(pid) {
  let out = [];
  try {
    for (const c of execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').filter(Boolean)) {
      out.push(Number(c), ...descendants(Number(c)));
    }
  } catch { /* no children */ }
  return out;
}

// Runs `bin` until a line matches `done`; returns the time from spawn and the memory then.
function measure(bin, args, done, mark) {
  return new Promise((resolve, reject) => {
    const { root, env } = tempEnv();
    const start = process.hrtime.bigint();
    const proc = spawn(bin, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    let finished = false;
    let markMs = null;
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error(`${bin}: no "${done}" in 30 s\n${text}`)); }, 30000);
    const onData = (d) => {
      text += d;
      if (mark && markMs === null && mark.test(text)) markMs = Number(process.hrtime.bigint() - start) / 1e6;
      if (finished || !done.test(text)) return;
      finished = true;
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      // Let the page settle, then read the memory of the process and its web engine helpers.
      setTimeout(() => {
        const kids = descendants(proc.pid);
        const memory = { hostPeakKiB: kib(proc.pid, 'VmHWM'), helpersKiB: kids.reduce((s, k) => s + kib(k, 'VmRSS'), 0) };
        clearTimeout(timer);
        proc.kill('SIGTERM');
        proc.on('exit', () => { fs.rmSync(root, { recursive: true, force: true }); resolve({ ms, markMs, ...memory }); });
      }, 1000);
    };
    proc.stdout.on('data', onData);
    proc.stderr.on('data', onData);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const host = [], bare = [];
for (let i = 0; i < runs; i++) {
  host.push(await measure(HOST, [], /zuv\.startup: main shown/, /zuv\.startup: main loaded/));
  bare.push(await measure(BARE, [path.join(dist, 'index.html')], /^loaded \d+/m));
}
const hostMs = median(host.map((r) => r.ms));
const bareMs = median(bare.map((r) => r.ms));
console.log(`runs: ${runs} (medians)`);
console.log(`host: process start -> main shown on app_ready: ${hostMs.toFixed(0)} ms`);
const loadedMs = median(host.map((r) => r.markMs ?? NaN));
console.log(`host: process start -> main page loaded: ${loadedMs.toFixed(0)} ms (ratio to bare ${(loadedMs / bareMs).toFixed(2)})`);
console.log(`bare Qt WebEngine: process start -> page loaded from disk: ${bareMs.toFixed(0)} ms`);
console.log(`ratio host / bare: ${(hostMs / bareMs).toFixed(2)}`);
console.log(`host memory with main loaded: peak ${(median(host.map((r) => r.hostPeakKiB)) / 1024).toFixed(0)} MiB in the host process, ` +
  `${(median(host.map((r) => r.helpersKiB)) / 1024).toFixed(0)} MiB in its web engine helpers`);
console.log(`bare memory: peak ${(median(bare.map((r) => r.hostPeakKiB)) / 1024).toFixed(0)} MiB, helpers ${(median(bare.map((r) => r.helpersKiB)) / 1024).toFixed(0)} MiB`);
