// Peak memory of the real host while the page saves a 100 MB ZIP in the pieces the page sends:
// by default through the staged file (plugin:fs|open, then plugin:fs|write, the last one finishing
// it), as the invoices ZIP and a large saveFile do; with "write_file", through write_file's
// appended pieces as the page once did, for comparison. The save dialog is left out: the page
// writes into Downloads, which the write scope allows. Peak RSS (VmHWM) of the host process and of
// each Qt WebEngine process under it, reset just before the save (/proc/<pid>/clear_refs), beside
// the RSS they had before it.
//   node bench/host-save-memory.mjs [MB] [staged|write_file]   (run from tests/e2e, or through host-save-memory.sh)
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { descendants, field, processName } from "./proc-memory.mjs";
import { startHost } from "../tests/e2e/host-driver.mjs";

const MB = Number(process.argv[2] ?? 100);
const WAY = process.argv[3] ?? "staged";
const SIZE = MB * 1024 * 1024;
// As saveFile sends them (frontend/src/shell/bridge/files.ts).
const PIECE = 1536 * 1024;

// The same bytes in the page and here: byte i is (i * 31 + (i >> 20)) & 255.
function expectedDigest() {
  const hash = createHash("sha256");
  const chunk = Buffer.alloc(1 << 20);
  for (let at = 0; at < SIZE; at += chunk.length) {
    for (let i = 0; i < chunk.length; i++) chunk[i] = ((at + i) * 31 + ((at + i) >> 20)) & 255;
    hash.update(chunk);
  }
  return hash.digest("hex");
}

const temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-save-bench-"));
const host = await startHost(temp);
try {
  const page = await host.main();
  const downloads = path.join(host.home, "Downloads");
  fs.mkdirSync(downloads, { recursive: true });
  const target = path.join(downloads, "facturas-2026.zip");

  await page.call(
    (size) => {
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >> 20)) & 255;
      window.__zip = new Blob([bytes], { type: "application/zip" });
      return true;
    },
    SIZE,
  );
  await new Promise((r) => setTimeout(r, 1500));
  const pids = [host.child.pid, ...descendants(host.child.pid)];
  const before = new Map(pids.map((p) => [p, field(p, "VmRSS")]));
  for (const p of pids) fs.writeFileSync(`/proc/${p}/clear_refs`, "5");

  const started = performance.now();
  await page.call(
    async (file, piece, way) => {
      const blob = window.__zip;
      const toBase64 = (part) =>
        new Promise((resolve, reject) => {
          const reader = new FileReader();
          reader.onload = () => resolve(String(reader.result).slice(String(reader.result).indexOf(",") + 1));
          reader.onerror = () => reject(reader.error);
          reader.readAsDataURL(part);
        });
      const host = window.__ZUV_HOST__;
      if (way === "write_file") {
        for (let at = 0; at === 0 || at < blob.size; at += piece) {
          const data = await toBase64(blob.slice(at, at + piece));
          await host.invoke("plugin:fs|write_file", at === 0 ? { path: file, data } : { path: file, data, options: { append: true } });
        }
        return true;
      }
      const rid = await host.invoke("plugin:fs|open", { path: file, options: { write: true, create: true, truncate: true } });
      for (let at = 0; at === 0 || at < blob.size; at += piece) {
        const data = await toBase64(blob.slice(at, at + piece));
        const last = at + piece >= blob.size;
        await host.invoke("plugin:fs|write", last ? { rid, data, options: { finish: true } } : { rid, data });
      }
      return true;
    },
    target,
    PIECE,
    WAY,
  );
  const seconds = (performance.now() - started) / 1000;
  const rows = pids.map((p) => ({ pid: p, name: processName(p), before: before.get(p), peak: field(p, "VmHWM") }));

  const written = fs.statSync(target).size;
  const digest = createHash("sha256").update(fs.readFileSync(target)).digest("hex");
  const same = written === SIZE && digest === expectedDigest();
  console.log(`${MB} MB saved through ${WAY === "write_file" ? "write_file" : "the staged file (open, write)"} in ${Math.ceil(SIZE / PIECE)} pieces, ${seconds.toFixed(1)} s; file ${same ? "identical" : "DIFFERENT"} (${written} bytes)`);
  console.log("process                              RSS before   peak during save (VmHWM)");
  for (const r of rows)
    console.log(`${r.name.padEnd(36)} ${String(Math.round(r.before / 1024)).padStart(6)} MB   ${String(Math.round(r.peak / 1024)).padStart(6)} MB`);
  const sum = (k) => Math.round(rows.reduce((s, r) => s + r[k], 0) / 1024);
  console.log(`${"all together".padEnd(36)} ${String(sum("before")).padStart(6)} MB   ${String(sum("peak")).padStart(6)} MB (peaks of each, summed)`);
  if (!same) process.exitCode = 1;
  await page.close();
} finally {
  await host.stop();
  fs.rmSync(temp, { recursive: true, force: true });
}
