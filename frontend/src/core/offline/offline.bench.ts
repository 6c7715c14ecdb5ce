// Figures of the offline store (run by bench/offline-store.sh): the time to queue one counter sale
// through the gateway, until its outbox row has committed (p50, p99), and the size of the store
// after a prefetch against a catalogue of 100,000 products. IndexedDB here is fake-indexeddb (in
// memory), so the figures are the page's own cost; the host adds its disk's commit.
import { afterAll, bench, describe } from "vitest";
import { invoicesApi } from "../api/endpoints";
import { freshPage, installFetch, json } from "../api/testing";
import { markOffline, markOnline } from "../network";
import { openOfflineDb, putResponse } from "./db";
import { prefetch } from "./prefetch";
import { freshOfflineStore, signInAs } from "./testing";
import type { RequestOf } from "../api/contract";

const PRODUCTS = Number(process.env.ZUV_BENCH_PRODUCTS ?? 100_000);
const times: number[] = [];
let sales = 0;
let ready: Promise<void> | null = null;

const percentile = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

function sale(i: number): RequestOf<"/invoices", "post"> {
  const items = Array.from({ length: 5 }, (_, l) => ({ productId: "pd_" + l, description: "Produto " + l, quantity: 1 + l, unitPrice: 99.99, iva: 14 }));
  return { invoiceType: "FR", customer: { name: "Consumidor final", nif: "999999999" }, items, paymentMethod: "Dinheiro", pos: { cashSessionId: "cs_1", payments: [{ method: "Dinheiro", amount: 2000 + i }] } };
}

async function setUp(): Promise<void> {
  freshPage();
  await freshOfflineStore();
  signInAs("u1");
  // Nothing leaves the machine: the health probe of the offline page gets no answer either.
  installFetch(() => new TypeError("Failed to fetch"));
  await putResponse("/cash/current", { session: null, offlineQueue: true });
  markOffline();
}

describe("queue one sale", () => {
  bench(
    "invoicesApi.emit offline, to the committed row",
    async () => {
      ready ??= setUp();
      await ready;
      const t0 = performance.now();
      await invoicesApi.emit(sale(sales), "bench-" + sales++);
      times.push(performance.now() - t0);
    },
    { iterations: 1000, warmupIterations: 20 },
  );
});

afterAll(async () => {
  if (times.length > 0) console.log(`queue one sale: n=${times.length} p50=${percentile(times, 50).toFixed(3)} ms p99=${percentile(times, 99).toFixed(3)} ms`);
  // The store after a prefetch against 100,000 products.
  freshPage();
  await freshOfflineStore();
  signInAs("u1");
  markOnline();
  const product = (i: number) => ({ id: "pd_" + i, name: "Produto de teste " + i, type: "fisico", code: "SKU-" + i, barcode: "56" + String(i).padStart(11, "0"), price: 100 + (i % 5000), iva: 14, unit: "un", stock: 1000 });
  installFetch((req) => {
    const url = new URL(req.url);
    if (url.pathname.replace(/^(\/api)+/, "") !== "/products") return json(200, { items: [], documents: [], pages: 1 });
    const page = Number(url.searchParams.get("page") ?? 1);
    const size = Number(url.searchParams.get("pageSize") ?? 40);
    const items = Array.from({ length: Math.max(0, Math.min(size, PRODUCTS - (page - 1) * size)) }, (_, k) => product((page - 1) * size + k));
    return json(200, { items, page, pageSize: size, total: PRODUCTS, pages: Math.ceil(PRODUCTS / size) });
  });
  const t0 = performance.now();
  await prefetch();
  const took = performance.now() - t0;
  const db = await openOfflineDb();
  const records = await db.getAll("responses");
  const bytes = records.reduce((s, r) => s + JSON.stringify(r).length, 0);
  const dataset = records.find((r) => r.path === "dataset:/products")?.data as { items: unknown[] } | undefined;
  console.log(`prefetch of ${PRODUCTS} products: ${took.toFixed(0)} ms, ${records.length} records, ${(bytes / 1e6).toFixed(2)} MB of JSON, products data set ${dataset?.items.length ?? 0} records`);
}, 600_000);
