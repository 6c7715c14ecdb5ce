// Start-up figures of the desktop host beside its floor (bench/host_floor.cpp: a bare Qt WebEngine
// program that serves the same built page from the same scheme and waits for the same app_ready).
//   node bench/host-startup.mjs <build dir> <page folder> [runs] [--trace]
// Runs alternate host and floor. Both run with ZUV_TRACE_STARTUP=1 (a few lines on stderr); the
// phases give the time from main's navigation to app_ready, and with --trace the whole breakdown.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const args = process.argv.slice(2);
const showTrace = args.includes('--trace');
const [buildDir, dist, runsArg] = args.filter((a) => a !== '--trace');
const runs = Number(runsArg ?? 5);
const HOST = path.join(buildDir, 'src/zuvarento');
const FLOOR = path.join(buildDir, 'src/host_floor');

function tempEnv() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zuv-bench-'));
  fs.chmodSync(root, 0o700);
  return { root, env: { ...process.env, HOME: root, XDG_RUNTIME_DIR: root, XDG_CONFIG_HOME: path.join(root, 'c'),
    XDG_CACHE_HOME: path.join(root, 'k'), QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_DISABLE_SANDBOX: '1',
    QT_LOGGING_RULES: 'zuv.startup.info=true', ZUV_TRACE_STARTUP: '1' } };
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

// "zuv-trace <ms> <phase>" lines; a phase seen twice keeps its first time.
function phasesOf(text) {
  const phases = new Map();
  for (const m of text.matchAll(/^zuv-trace\s+([\d.]+) (.+)$/gm)) {
    const [ms, name] = [Number(m[1]), m[2].trim()];
    if (!phases.has(name)) phases.set(name, ms);
  }
  return phases;
}

// Runs `bin` until a line matches `done`; returns the time from spawn, the trace and the memory.
function measure(bin, argv, done) {
  return new Promise((resolve, reject) => {
    const { root, env } = tempEnv();
    const start = process.hrtime.bigint();
    const proc = spawn(bin, argv, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    let finished = false;
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error(`${bin}: no "${done}" in 60 s\n${text}`)); }, 60000);
    const onData = (d) => {
      text += d;
      if (finished || !done.test(text)) return;
      finished = true;
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      // Let the page settle (and the page's own timings reach the trace), then read the memory
      // of the process and its web engine helpers.
      setTimeout(() => {
        const kids = descendants(proc.pid);
        const memory = { peakKiB: kib(proc.pid, 'VmHWM'), helpersKiB: kids.reduce((s, k) => s + kib(k, 'VmRSS'), 0) };
        clearTimeout(timer);
        proc.kill('SIGTERM');
        proc.on('exit', () => {
          fs.rmSync(root, { recursive: true, force: true });
          resolve({ ms, phases: phasesOf(text), ...memory });
        });
      }, 1500);
    };
    proc.stdout.on('data', onData);
    proc.stderr.on('data', onData);
  });
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const span = (r, from, to) => (r.phases.get(to) ?? NaN) - (r.phases.get(from) ?? NaN);

const host = [], floor = [];
for (let i = 0; i < runs; i++) {
  host.push(await measure(HOST, [], /zuv\.startup: main shown/));
  floor.push(await measure(FLOOR, [dist], /^ready \d+/m));
}
const hostMs = median(host.map((r) => r.ms));
const floorMs = median(floor.map((r) => r.ms));
const navToReady = (rs) => median(rs.map((r) => span(r, 'main navigation start', 'command app_ready from main')));
const navHost = navToReady(host);
const navFloor = navToReady(floor);

console.log(`runs: ${runs} each, alternating (medians); load: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
console.log(`host:  process start -> main shown on app_ready: ${hostMs.toFixed(0)} ms`);
console.log(`floor: process start -> window shown on app_ready: ${floorMs.toFixed(0)} ms`);
console.log(`ratio host / floor: ${(hostMs / floorMs).toFixed(2)}`);
console.log(`main navigation start -> app_ready: host ${navHost.toFixed(0)} ms, floor ${navFloor.toFixed(0)} ms`);
console.log(`memory once shown: host peak ${(median(host.map((r) => r.peakKiB)) / 1024).toFixed(0)} MiB in the process, ` +
  `${(median(host.map((r) => r.helpersKiB)) / 1024).toFixed(0)} MiB in its web engine helpers; ` +
  `floor ${(median(floor.map((r) => r.peakKiB)) / 1024).toFixed(0)} MiB, helpers ${(median(floor.map((r) => r.helpersKiB)) / 1024).toFixed(0)} MiB`);

if (showTrace) {
  // Every phase seen in most runs, in the order of its median time; host and floor side by side.
  const table = new Map();
  const add = (rs, side) => {
    const names = new Set(rs.flatMap((r) => [...r.phases.keys()]));
    for (const name of names) {
      const times = rs.map((r) => r.phases.get(name)).filter((t) => t !== undefined);
      if (times.length * 2 <= rs.length) continue;
      const row = table.get(name) ?? {};
      row[side] = median(times);
      table.set(name, row);
    }
  };
  add(host, 'host');
  add(floor, 'floor');
  const rows = [...table.entries()].sort((a, b) => (a[1].host ?? a[1].floor) - (b[1].host ?? b[1].floor));
  console.log(`\nphases, ms since process start (median of ${runs}; page times from the page's own clock):`);
  console.log(`  ${'phase'.padEnd(58)} ${'host'.padStart(8)} ${'floor'.padStart(8)}`);
  const cell = (v) => (v === undefined ? '' : v.toFixed(0)).padStart(8);
  for (const [name, row] of rows) console.log(`  ${name.padEnd(58)} ${cell(row.host)} ${cell(row.floor)}`);
}
