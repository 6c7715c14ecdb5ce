// Time from printReceipt (the receipt page's "Imprimir") to the job in the CUPS queue, for a
// 20-line receipt, beside the host's bare print_html of the same document, in the real host.
// Run through bench/receipt-print-bench.sh, which starts the private CUPS server.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { signInOnHost, startCloud, startHost } from "../tests/e2e/host-driver.mjs";
import { sleep, waitFor } from "../tests/e2e/wait.mjs";

const RUNS = Number(process.argv[2] ?? 8);
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const jobCount = () => execFileSync("lpstat", ["-W", "all", "-o", QUEUE]).toString().split("\n").filter(Boolean).length;

let page;
async function untilQueued(start, before) {
  await waitFor("the job in the queue", () => jobCount() > before, 30000);
  return performance.now() - start;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-receipt-bench-"));
const cloud = await startCloud(temp);
const host = await startHost(temp, { serviceUrl: cloud.origin });
try {
  page = await host.main();
  const email = `bench-${process.pid}@e2e.ao`;
  await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: "segredo-123", verified: true, tenant: { name: "Kianda Comércio, Lda" } });
  await signInOnHost(page, email, "segredo-123");
  await page.waitForPath("/app");
  await page.waitForText("Painel");
  await sleep(1000);
  const doc = {
    invoiceType: "FR",
    invoiceNumber: "FR 2026/1",
    agtDocumentNo: "FR KIA2026/1",
    agtStatus: "VALID",
    issuedAt: "2026-12-15T10:30:00Z",
    customerName: "Consumidor final",
    customerNif: "999999999",
    items: Array.from({ length: 20 }, (_, i) => ({ description: `Produto ${i + 1}`, quantity: 1, unitPrice: 100, iva: 14 })),
    total: 2280,
    paymentMethod: "Dinheiro",
  };
  // The document for the page's two service calls, and a record of what print_html was sent.
  await page.call(
    (d, queue) => {
      localStorage.setItem("zuvarento.print.silent", "1");
      localStorage.setItem("zuvarento.print.printer", queue);
      const real = window.fetch.bind(window);
      window.fetch = async (input, init) => {
        const url = new URL(typeof input === "string" ? input : input.url);
        const m = /\/api\/invoices\/([^/]+)(\/printed)?$/.exec(url.pathname);
        if (!m) return real(input, init);
        const body = m[2] ? { success: true, copy: false } : { success: true, local: d, invoice: {} };
        return new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/json" } });
      };
      // The whole document the print service hands to print_html (its fonts put in by a replace).
      const replace = String.prototype.replace;
      String.prototype.replace = function (a, b) {
        const out = replace.call(this, a, b);
        if (a === "</head>" && this.startsWith("<!doctype html>")) {
          const height = Number(/@page \{ size: 80mm (\d+)mm/.exec(out)?.[1]);
          window.__lastPrint = { html: out, printer: queue, widthMm: 80, heightMm: height };
        }
        return out;
      };
    },
    doc,
    QUEUE,
  );
  await page.call((number) => {
    history.pushState({}, "", "/app/documentos/" + encodeURIComponent(number) + "/talao");
    dispatchEvent(new PopStateEvent("popstate"));
  }, doc.invoiceNumber);
  await page.waitForText("Factura-Recibo · Original");

  const receipt = [];
  const bare = [];
  for (let i = 0; i <= RUNS; i++) {
    let before = jobCount();
    let start = performance.now();
    await page.click({ text: "Imprimir" });
    const a = await untilQueued(start, before);
    await sleep(300);
    before = jobCount();
    start = performance.now();
    await page.evaluate("window.__ZUV_HOST__.invoke('print_html', window.__lastPrint).catch(() => undefined), 0");
    const b = await untilQueued(start, before);
    if (i > 0) {
      receipt.push(a);
      bare.push(b);
    }
    await sleep(300);
  }
  const r = median(receipt);
  const b = median(bare);
  console.log(`runs ${RUNS} (after one warm-up), medians:`);
  console.log(`printReceipt -> job in queue  ${r.toFixed(0)} ms  (min ${Math.min(...receipt).toFixed(0)}, max ${Math.max(...receipt).toFixed(0)})`);
  console.log(`bare print_html -> job in queue ${b.toFixed(0)} ms  (min ${Math.min(...bare).toFixed(0)}, max ${Math.max(...bare).toFixed(0)})`);
  console.log(`ratio ${(r / b).toFixed(2)}`);
  await page.close();
} finally {
  await host.stop();
  await cloud.stop();
  fs.rmSync(temp, { recursive: true, force: true });
}
