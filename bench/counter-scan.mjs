// The counter in the real host with a large catalogue in the service: time from the Enter of a
// scanned code to its line drawn in the cart (p50, p95), and from "Emitir e imprimir" pressed in
// the payment dialog to the receipt job in the CUPS queue; and, from a trace of the scans, the
// page's main-thread work from each Enter to the end of the frame that draws its line. Run through bench/counter-scan.sh,
// which starts the private CUPS server. Usage: node counter-scan.mjs [products] [scans] [sales]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { signInOnHost, startCloud, startHost } from "../tests/e2e/host-driver.mjs";
import { sleep, waitFor } from "../tests/e2e/wait.mjs";
import { mainThreadTasks, startTrace, WORK_PARTS, workBetween } from "./main-thread.mjs";

const PRODUCTS = Number(process.argv[2] ?? 100000);
const SCANS = Number(process.argv[3] ?? 200);
const SALES = Number(process.argv[4] ?? 8);
const LINES_PER_SALE = 20;
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const PASSWORD = "segredo-123";
const barcode = (i) => "56" + String(i).padStart(11, "0");
const jobCount = () => execFileSync("lpstat", ["-W", "all", "-o", QUEUE]).toString().split("\n").filter(Boolean).length;
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

const temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-counter-bench-"));
const cloud = await startCloud(temp);
let host;
try {
  const email = `bench-${process.pid}@e2e.ao`;
  await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda" } });
  const token = (await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD })).data.idToken;
  await cloud.call("PATCH", "/api/tenant/fe-mode", { mode: "interno" }, token);

  // The catalogue through the service's own create route, 16 at a time.
  const t0 = performance.now();
  let next = 0;
  const worker = async () => {
    while (next < PRODUCTS) {
      const i = next++;
      const answer = await cloud.call(
        "POST",
        "/api/products",
        { name: `Produto de teste ${i}`, type: "fisico", code: "SKU-" + i, barcode: barcode(i), price: 100 + (i % 5000), iva: 14, stock: 100000 },
        token,
      );
      if (answer.status >= 300) throw new Error(`product ${i}: ${JSON.stringify(answer.data)}`);
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));
  console.log(`catalogue: ${PRODUCTS} products in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  host = await startHost(temp, { serviceUrl: cloud.origin });
  const page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  // The copy of the catalogue and of the store's stock that the sign-in's prefetch makes.
  await page.call(() => {
    window.__prefetched = false;
    addEventListener("zuvarento-prefetch", () => (window.__prefetched = true));
  });
  await page.call((queue) => {
    localStorage.setItem("zuvarento.print.silent", "1");
    localStorage.setItem("zuvarento.print.printer", queue);
  }, QUEUE);
  await cloud.call("POST", "/api/cash/open", { openingFloat: 0 }, token);
  await page.call(() => {
    history.pushState({}, "", "/app/balcao");
    dispatchEvent(new PopStateEvent("popstate"));
  });
  await page.waitForText("caixa aberta por", 30000);
  const p0 = performance.now();
  await waitFor("the prefetch's copy", () => page.evaluate("window.__prefetched"), 600000);
  // The counter reloads its copy on the prefetch's event.
  await sleep(3000);
  console.log(`prefetch of the copy ended ${((performance.now() - p0) / 1000).toFixed(1)} s after the counter opened`);

  // In the page: the time of each Enter in the search box, and the frame after which its line shows.
  await page.call(() => {
    const w = window;
    w.__enters = [];
    w.__drawn = [];
    w.__inDom = [];
    // The frames by their own time stamp, the same for every callback of one frame: the first frame
    // after each Enter, and the frame after which its line shows.
    w.__enterFrames = [];
    w.__drawnFrames = [];
    w.__nextFrame = [];
    addEventListener(
      "keydown",
      (e) => {
        if (e.key !== "Enter" || e.target?.getAttribute?.("aria-label") !== "Código ou nome do produto") return;
        w.__enters.push(performance.now());
        performance.mark("zuv-scan-enter");
        requestAnimationFrame((t) => {
          w.__enterFrames.push(t);
          w.__nextFrame.push(performance.now());
        });
      },
      true,
    );
    // A sale's road, on the wall clock that the queue's watcher shares: the click, POST /invoices,
    // the document's GET for the receipt and the host's print_html.
    w.__pay = {};
    const mark = (name) => (w.__pay[name] ??= Date.now());
    addEventListener("click", (e) => e.target?.closest?.("button")?.innerText?.includes("Emitir e imprimir") && mark("click"), true);
    const f = w.fetch;
    w.fetch = function (input, init) {
      const url = String(input?.url ?? input);
      const method = init?.method ?? input?.method ?? "GET";
      const name = method === "POST" && /\/invoices$/.test(url) ? "post" : method === "GET" && /\/invoices\/[^/]+$/.test(url) ? "get" : null;
      if (name) mark(name);
      const answer = f.apply(this, arguments);
      if (name) answer.then(() => mark(name + "Done"), () => undefined);
      return answer;
    };
    // The document handed to the host: the bridge writes the call's arguments out as JSON.
    const stringify = JSON.stringify;
    JSON.stringify = function (value) {
      if (value && typeof value === "object" && typeof value.html === "string" && "widthMm" in value) mark("invoke");
      return stringify.apply(this, arguments);
    };
    // The receipt's hidden frame, in which the print service lays it out before it calls the host.
    new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) if (n.tagName === "IFRAME" && n.getAttribute("aria-hidden") === "true") mark("frame");
    }).observe(document.body, { childList: true });
    let rows = 0;
    new MutationObserver(() => {
      const now = document.querySelectorAll("[data-line]").length;
      if (now > rows) {
        w.__inDom.push(performance.now());
        requestAnimationFrame((t) => {
          performance.mark("zuv-scan-drawn");
          w.__drawn.push(performance.now());
          w.__drawnFrames.push(t);
        });
      }
      rows = now;
    }).observe(document.body, { childList: true, subtree: true });
  });

  const box = 'input[aria-label="Código ou nome do produto"]';
  const scans = [];
  const inDom = [];
  const frameWait = [];
  let firstFrame = 0;
  const pays = [];
  const steps = [];
  let sale = 0;
  // Codes spread over the catalogue, each line a product of its own.
  const code = (n) => barcode(Math.floor((n * 7919) % PRODUCTS));
  // The scans that count are traced; the trace ends before the sales.
  let trace = null;
  let traced = null;
  const endTrace = async () => {
    if (trace) traced = await trace.stop();
    trace = null;
    // For the DevTools performance panel: ZUV_BENCH_TRACE=file.json
    if (traced && process.env.ZUV_BENCH_TRACE) fs.writeFileSync(process.env.ZUV_BENCH_TRACE, JSON.stringify({ traceEvents: traced }));
  };
  for (let n = 0; n < SCANS + SALES * LINES_PER_SALE; n++) {
    if (n === 5) trace = await startTrace(page.client);
    if (n === SCANS + 5) await endTrace();
    await page.click({ css: box });
    const before = await page.evaluate("window.__drawn.length");
    await page.client.Input.insertText({ text: code(n) });
    await page.press("Enter");
    await waitFor("the line drawn", async () => (await page.evaluate("window.__drawn.length")) > before, 10000);
    const [enter, dom, drawn, enterFrame, drawnFrame, nextFrame] = await page.evaluate(
      "[window.__enters.at(-1), window.__inDom.at(-1), window.__drawn.at(-1), window.__enterFrames.at(-1), window.__drawnFrames.at(-1), window.__nextFrame.at(-1)]",
    );
    if (n >= 5 && n < SCANS + 5) {
      scans.push(drawn - enter);
      inDom.push(dom - enter);
      frameWait.push(nextFrame - enter);
      if (enterFrame === drawnFrame) firstFrame++;
    }
    const lines = await page.evaluate("document.querySelectorAll('[data-line]').length");
    if (lines < LINES_PER_SALE) continue;
    if (n < SCANS) {
      await page.click({ text: "Limpar venda" });
      continue;
    }
    await endTrace();
    // A sale: the whole total in cash, "Emitir e imprimir", until the receipt job is queued.
    await page.click({ text: "Pagar (F4)" });
    await page.waitForText("Emitir e imprimir");
    const jobs = jobCount();
    await page.evaluate("window.__pay = {}");
    const clicked = page.click({ text: "Emitir e imprimir" });
    // The queue watched closely: the time is the page's click to the job seen in the queue.
    const limit = Date.now() + 30000;
    while (jobCount() <= jobs && Date.now() < limit) await sleep(5);
    const queued = Date.now();
    await clicked;
    const t = await page.evaluate("window.__pay");
    pays.push(queued - t.click);
    // The counter lays the receipt out from the issue's answer: a document GET, where there is
    // one, is the receipt page's road.
    const read = t.getDone ?? t.postDone;
    steps.push({
      toPost: t.post - t.click,
      post: t.postDone - t.post,
      toFrame: t.frame - read,
      toQueue: queued - t.frame,
      frame: t.invoke - t.frame,
      host: queued - t.invoke,
      gets: t.get ? 1 : 0,
    });
    await waitFor("the counter free again", async () => (await page.evaluate("document.body.innerText.includes('Pagar (F4)')")) === true, 30000);
    await sleep(300);
    if (++sale >= SALES) break;
  }
  await endTrace();
  console.log(`scan Enter -> line drawn, ${scans.length} scans over ${PRODUCTS} products: p50 ${percentile(scans, 50).toFixed(1)} ms, p95 ${percentile(scans, 95).toFixed(1)} ms, max ${Math.max(...scans).toFixed(1)} ms`);
  // The page's own work (lookup, render, commit) and, the rest, the wait for the next frame.
  console.log(`  of which Enter -> line in the page: p50 ${percentile(inDom, 50).toFixed(1)} ms, p95 ${percentile(inDom, 95).toFixed(1)} ms`);
  console.log(`  lines drawn in the first frame after their Enter: ${firstFrame} of ${scans.length} (${((100 * firstFrame) / scans.length).toFixed(0)} %)`);
  // What a page doing nothing would wait too: the Enter to the first frame after it.
  console.log(`  Enter -> the first frame after it: p50 ${percentile(frameWait, 50).toFixed(1)} ms, p95 ${percentile(frameWait, 95).toFixed(1)} ms`);
  if (traced) {
    // Each Enter to the end of the frame that draws its line: the tasks between, whole.
    const { tasks, marks } = mainThreadTasks(traced, "zuv-scan-drawn");
    const enters = marks["zuv-scan-enter"] ?? [];
    const drawn = marks["zuv-scan-drawn"] ?? [];
    const works = enters.flatMap((at) => {
      const to = drawn.find((d) => d >= at);
      const work = to === undefined ? null : workBetween(tasks, at, to);
      return work ? [work] : [];
    });
    const mean = (part) => works.reduce((n, w) => n + w[part], 0) / works.length;
    const totals = works.map((w) => w.total);
    const FRAME = 1000 / 60;
    const GOAL = 8;
    console.log(
      `main-thread work a scan, Enter -> its line's frame, ${works.length} scans: mean ${mean("total").toFixed(1)} ms ` +
        `(${WORK_PARTS.map((p) => `${p} ${mean(p).toFixed(1)}`).join(", ")}), p50 ${percentile(totals, 50).toFixed(1)} ms, p95 ${percentile(totals, 95).toFixed(1)} ms`,
    );
    // The same tasks on the thread's own clock, without the waits for a CPU of a loaded machine.
    console.log(`  of it on the main thread's CPU: mean ${mean("cpu").toFixed(1)} ms, p95 ${percentile(works.map((w) => w.cpu), 95).toFixed(1)} ms`);
    console.log(
      `  floor one 60 Hz frame ${FRAME.toFixed(1)} ms: mean ${(mean("total") / FRAME).toFixed(2)}x, p95 ${(percentile(totals, 95) / FRAME).toFixed(2)}x; ` +
        `goal <= ${GOAL} ms a scan: ${mean("total") <= GOAL ? "met" : "not met"} (p95 ${percentile(totals, 95) <= GOAL ? "met" : "not met"}); load ${os.loadavg().map((x) => x.toFixed(1)).join(" ")}`,
    );
  }
  if (pays.length) {
    console.log(`"Emitir e imprimir" -> receipt job in queue, ${pays.length} sales of ${LINES_PER_SALE} lines: p50 ${percentile(pays, 50).toFixed(0)} ms, p95 ${percentile(pays, 95).toFixed(0)} ms`);
    const p50 = (key) => percentile(steps.map((x) => x[key]), 50).toFixed(0);
    console.log(
      `  where a sale's time goes (p50): click -> POST ${p50("toPost")} ms, POST ${p50("post")} ms, ` +
        `answer -> receipt frame ${p50("toFrame")} ms, frame (layout, fonts, print_html) -> job in queue ${p50("toQueue")} ms ` +
        `(in the page ${p50("frame")} ms, print_html asked -> job in queue ${p50("host")} ms); ` +
        `document GETs before the frame: ${steps.reduce((n, x) => n + x.gets, 0)} of ${steps.length} sales`,
    );
  }
  // Where a scan's time goes: the two requests it makes, as the page's resource timings see them.
  const requests = await page.evaluate(`(() => {
    const of = (part) => performance.getEntriesByType("resource").filter((e) => e.name.includes(part)).map((e) => e.duration);
    return { byCode: of("/products/by-code"), levels: of("/stock/product/") };
  })()`);
  for (const [name, xs] of Object.entries(requests))
    if (xs.length) console.log(`  ${name} request: p50 ${percentile(xs, 50).toFixed(1)} ms, p95 ${percentile(xs, 95).toFixed(1)} ms (${xs.length})`);
  await page.close();
} finally {
  await host?.stop();
  await cloud.stop();
  fs.rmSync(temp, { recursive: true, force: true });
}
