// The invoices ZIP of N documents (default 500) through the real host and the real service, as the
// accountant makes it: "Descarregar facturas", "Descarregar ZIP", the host's save dialog answered
// with Enter, then the PDFs written into the file as they arrive. Prints the time from the answered
// dialog to the last PDF, the time from the last PDF to the file in place, the file's size,
// whether unzip reads every entry, and the peak memory (VmHWM, reset when the download starts) of
// the host and of each Qt WebEngine process under it, beside their RSS before.
//   node bench/host-zip.mjs [documents]   (run from tests/e2e, or through host-zip.sh)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { descendants, field, processName } from "./proc-memory.mjs";
import { serviceApi, signInOnHost, startCloud, startHost } from "../tests/e2e/host-driver.mjs";
import { sleep, waitFor } from "../tests/e2e/wait.mjs";
import { pressKey, startXvfb, x11 } from "../tests/e2e/xdisplay.mjs";

const COUNT = Number(process.argv[2] ?? 500);
const PASSWORD = "segredo-123";


const temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-zip-bench-"));
let x, cloud, host, page;
try {
  x = await startXvfb();
  await x.windowManager();
  cloud = await startCloud(temp);
  const email = `zip-${process.pid}@bench.ao`;
  await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } });
  const signedIn = await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD });
  const api = serviceApi(cloud.origin, signedIn.data.idToken);
  await api("POST", "/api/tenant/fe-key", { privateKey: execFileSync("openssl", ["genpkey", "-algorithm", "ed25519"]).toString() });
  const sale = {
    invoiceType: "FR",
    customer: { name: "Hotel Baía Azul", nif: "5000123987" },
    items: [
      { description: "Arroz agulha 25 kg", quantity: 2, unitPrice: 16228.07, iva: 14 },
      { description: "Óleo de soja 5 L", quantity: 3, unitPrice: 6315.79, iva: 14 },
    ],
    paymentMethod: "TPA",
  };
  await api("POST", "/api/invoices", sale, { "Idempotency-Key": "zip-primeira" });
  if (COUNT > 1) await api("POST", "/api/test/documents/copies", { count: COUNT - 1 });

  const home = fs.mkdtempSync(path.join(temp, "host-"));
  const downloads = path.join(home, "Downloads");
  fs.mkdirSync(downloads);
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  host = await startHost(temp, { serviceUrl: cloud.origin, env: x.env, home });
  page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  await page.open("/app/contabilidade");
  await page.click({ contains: "Descarregar facturas" });
  await page.waitForText("PDF a descarregar", 60000);
  await sleep(1500);

  const windows = async () => (await x11(x.display, ["xprop", "-root", "_NET_CLIENT_LIST"])).match(/0x[0-9a-f]+/g)?.length ?? 0;
  const before = await windows();
  const pids = [host.child.pid, ...descendants(host.child.pid)];
  const rss = new Map(pids.map((p) => [p, field(p, "VmRSS")]));
  for (const p of pids) fs.writeFileSync(`/proc/${p}/clear_refs`, "5");
  // The page's main thread while the PDFs come: the time it spent in tasks of 50 ms or more.
  await page.call(() => {
    window.__busy = { count: 0, ms: 0 };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        window.__busy.count++;
        window.__busy.ms += e.duration;
      }
    }).observe({ entryTypes: ["longtask"] });
    return true;
  });
  await page.call(() => {
    performance.setResourceTimingBufferSize(1000000);
    performance.clearResourceTimings();
    return true;
  });
  await page.click({ text: "Descarregar ZIP" });
  await waitFor("the save dialog", async () => (await windows()) > before, 60000);
  await sleep(700);
  pressKey(x.display, "Return");
  const started = performance.now();
  const pageStarted = await page.call(() => performance.now());
  await page.waitForText("ZIP descarregado", 30 * 60000);
  const saved = performance.now();
  const busy = await page.call(() => window.__busy);
  const rows = pids.map((p) => ({ name: processName(p), before: rss.get(p), peak: field(p, "VmHWM") }));
  // A PDF's fetch as the page timed it (median), and when the last one arrived.
  const timing = await page.call(() => {
    const pdfs = performance.getEntriesByType("resource").filter((e) => e.name.includes("/pdf/file"));
    const v = pdfs.map((e) => e.duration).sort((a, b) => a - b);
    const starts = pdfs.map((e) => e.startTime).sort((a, b) => a - b);
    const gaps = starts.slice(1).map((t, i) => t - starts[i]).sort((a, b) => a - b);
    const last = Math.max(0, ...pdfs.map((e) => e.responseEnd));
    return { count: v.length, whole: v[Math.floor(v.length / 2)] ?? 0, last, span: last - (starts[0] ?? 0), gap: gaps[Math.floor(gaps.length / 2)] ?? 0, now: performance.now() };
  });
  const fetchedMs = timing.last - pageStarted;
  const totalMs = saved - started;

  const zip = path.join(downloads, fs.readdirSync(downloads).find((f) => f.endsWith(".zip")));
  const entries = execFileSync("unzip", ["-Z1", zip]).toString().trim().split("\n").length;
  let readable = true;
  try {
    execFileSync("unzip", ["-tq", zip]);
  } catch {
    readable = false;
  }
  const mb = (kb) => String(Math.round(kb / 1024)).padStart(6);
  console.log(`${COUNT} documents: PDFs fetched (and written as they came) in ${(fetchedMs / 1000).toFixed(1)} s, then the ZIP in place in ${((totalMs - fetchedMs) / 1000).toFixed(1)} s; ${(totalMs / 1000).toFixed(1)} s from the dialog to "ZIP descarregado"`);
  console.log(`a PDF's fetch (median of ${timing.count}): ${timing.whole.toFixed(0)} ms; the page's long tasks meanwhile: ${busy.count}, ${(busy.ms / 1000).toFixed(1)} s; first to last PDF ${(timing.span / 1000).toFixed(1)} s, median gap between starts ${timing.gap.toFixed(0)} ms`);
  console.log(`ZIP ${(fs.statSync(zip).size / 1024 / 1024).toFixed(1)} MB, ${entries} entries, unzip -t ${readable ? "ok" : "FAILED"}`);
  console.log("process                              RSS before   peak during the ZIP (VmHWM)");
  for (const r of rows) console.log(`${r.name.padEnd(36)} ${mb(r.before)} MB   ${mb(r.peak)} MB`);
  if (!readable || entries !== COUNT) process.exitCode = 1;
} finally {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  await x?.stop();
  fs.rmSync(temp, { recursive: true, force: true });
}
