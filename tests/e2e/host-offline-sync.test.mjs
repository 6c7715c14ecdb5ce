// The offline queue's faults end to end: the real host's synchronisation engine sending rows of the
// offline store to the real cloud service. For every queued kind with a service route: the
// connection cut after the service committed, then the pass sent again — the service holds one
// record. Then the host killed (SIGKILL) in the middle of a pass of 50 queued sales and started
// again on the same profile: all 50 issued once, in the order they were sold, every one's receipt
// printed late with "Venda sem internet às …". Rows go into the offline store as the gateway
// stores them (the gateway's queueing is the page's own test); the engine sends them.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { fileURLToPath } from "node:url";
import { CLOUD_EXE, HOST_EXE, SITE_DIR, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { outboxRow, outboxRows, putOutboxRows } from "./outbox-rows.mjs";
import { sleep, waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
// Every kind of write the page's outbox queues, with its method, as its rules name them.
const QUEUED = [
  ...fs
    .readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../frontend/src/core/offline/kinds.ts"), "utf8")
    .matchAll(/kind: "([a-z.]+)",\s*method: "([A-Z]+)"/g),
].map(([, kind, method]) => `${kind} ${method}`);
const OUT = process.env.ZUV_TEST_PDF_OUT;
const QUEUE = process.env.ZUV_TEST_PDF_QUEUE;
const missing = [HOST_EXE, CLOUD_EXE, path.join(SITE_DIR, "index.html")].find((f) => !fs.existsSync(f));
const skip = missing ? `${missing} is missing: build first` : !OUT || !QUEUE ? "no private CUPS server (tools/cups-test-server.sh start)" : false;

let temp;
let cloud;
let host;
let page;
let token;
let user;
let store;

const hex = () => randomBytes(16).toString("hex");
const clientId = (prefix) => prefix + "_" + hex();

async function api(method, p, body) {
  const answer = await fetch(cloud.origin + p, {
    method,
    headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await answer.json().catch(() => ({}));
  assert.ok(answer.ok, `${method} ${p}: ${answer.status} ${JSON.stringify(data)}`);
  return data;
}

const fault = (pathPrefix, kind, extra = {}) => cloud.call("POST", "/api/test/faults", { pathPrefix, kind, ...extra });
const clearFaults = () => cloud.call("DELETE", "/api/test/faults");

const row = (kind, method, p, body, id, extra) => outboxRow({ uid: user.uid, tenantId: user.tenantId, storeId: store }, kind, method, p, body, id, extra);
const queueRows = (rows) => putOutboxRows(page, rows);
const outbox = () => outboxRows(page);

/** Asks for a pass as the web view's own "online" event does, until the outbox is empty. */
async function syncUntilEmpty(timeout = 90000) {
  await waitFor(
    "an empty outbox",
    async () => {
      const left = await outbox();
      if (left.some((r) => r.status === "failed" || r.status === "conflict")) throw new Error("refused: " + JSON.stringify(left));
      if (left.length === 0) return true;
      await page.call(() => dispatchEvent(new Event("online")));
      await sleep(500);
      return false;
    },
    timeout,
  );
}

let sessionId;
let customer;
let product;

const sale = (gross, soldOfflineAt) => ({
  invoiceType: "FR",
  customer: { name: "Consumidor final", nif: "999999999" },
  items: [{ productId: product.id, description: product.name, quantity: 1, unitPrice: gross, iva: 0 }],
  scheme: "M00",
  paymentMethod: "Dinheiro",
  pos: { cashSessionId: sessionId, payments: [{ method: "Dinheiro", amount: gross }], soldOfflineAt },
});

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-offline-"));
  cloud = await startCloud(temp);
  const email = `sem-rede-${process.pid}@e2e.ao`;
  const made = await cloud.call("POST", "/api/test/users", { tourDone: true, email, password: PASSWORD, verified: true, tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } });
  assert.ok(made.status < 300, JSON.stringify(made.data));
  user = made.data;
  store = user.stores[0].id;
  token = (await cloud.call("POST", "/api/auth/proxy/signin", { email, password: PASSWORD })).data.idToken;
  await api("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
  await api("PATCH", "/api/stock/settings", { offlineQueue: true });
  product = (await api("POST", "/api/products", { name: "Óleo de soja 5 L", type: "fisico", price: 100, iva: 14, stock: 1000 })).item;
  customer = (await api("POST", "/api/customers", { name: "Maria Kiala", nif: "004512345LA041" })).item;
  sessionId = (await api("POST", "/api/cash/open", { openingFloat: 1000 })).session.id;

  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
  await page.call(
    (queue) => {
      localStorage.setItem("zuvarento.print.silent", "1");
      localStorage.setItem("zuvarento.print.printer", queue);
    },
    QUEUE,
  );
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

/** Records the rows of the table make for the rows after them. */
const made = {};

/** Every queued kind whose route the service has: the row, and what the service holds of it. */
const KINDS = [
  {
    kind: "invoice.emit",
    make: () => row("invoice.emit", "POST", "/invoices", sale(100, new Date().toISOString()), clientId("op")),
    held: async () => (await api("GET", "/api/documents")).total,
  },
  {
    kind: "cash.movement",
    make: () => {
      const id = clientId("mv");
      return row("cash.movement", "POST", `/cash/${sessionId}/movements`, { id, type: "sangria", amount: 300, reason: "depósito no banco" }, id);
    },
    held: async () => (await api("GET", "/api/cash/current")).session.movements.length,
  },
  {
    kind: "customer.create",
    make: () => {
      const id = clientId("cu");
      return row("customer.create", "POST", "/customers", { id, name: "João Manuel", nif: "005678901LA042" }, id);
    },
    held: async () => (await api("GET", "/api/customers")).total,
  },
  {
    kind: "customer.update",
    make: async () => {
      const { item } = await api("GET", "/api/customers/" + customer.id);
      return row("customer.update", "PUT", "/customers/" + customer.id, { ...item, name: "Maria Kiala Neto" }, clientId("op"), { baseUpdatedAt: item.updatedAt });
    },
    held: async () => {
      const { item } = await api("GET", "/api/customers/" + customer.id);
      return item.name;
    },
  },
  {
    kind: "product.create",
    make: () => {
      const id = clientId("pd");
      return row("product.create", "POST", "/products", { id, name: "Arroz 1 kg", type: "fisico", price: 900, iva: 14, stock: 5 }, id);
    },
    held: async () => [(await api("GET", "/api/products")).total, (await api("GET", "/api/stock/moves")).total],
  },
  {
    kind: "product.update",
    make: async () => {
      const { item } = await api("GET", "/api/products/" + product.id);
      return row("product.update", "PUT", "/products/" + product.id, { ...item, price: 120 }, clientId("op"), { baseUpdatedAt: item.updatedAt });
    },
    held: async () => (await api("GET", "/api/products/" + product.id)).item.price,
  },
  {
    kind: "stock.adjust",
    make: async () => {
      const id = clientId("ad");
      const { levels } = await api("GET", "/api/stock/product/" + product.id);
      const qty = levels.find((l) => l.warehouseId === store)?.qty ?? 0;
      return row("stock.adjust", "POST", "/stock/adjust", { id, warehouseId: store, productId: product.id, qty: qty - 3, expectedQty: qty, reason: "partido" }, id);
    },
    held: async () => [(await api("GET", "/api/stock/product/" + product.id)).levels, (await api("GET", "/api/stock/moves")).total],
  },
  {
    kind: "expense.create",
    make: () => {
      const id = clientId("ex");
      const body = { id, date: new Date().toISOString().slice(0, 10), supplierName: "Loja do Bairro", category: "outras", description: "Sacos", total: 1140, iva: 14, paymentMethod: "Dinheiro" };
      return row("expense.create", "POST", "/expenses", body, id);
    },
    held: async () => (await api("GET", "/api/expenses")).total,
  },
  {
    kind: "settings.update",
    make: () => {
      const id = "st_offlineQueue_" + user.tenantId.replace(/[^A-Za-z0-9_-]/g, "_").slice(0, 64);
      return row("settings.update", "PATCH", "/stock/settings", { offlineQueue: false }, id);
    },
    held: async () => (await api("GET", "/api/stock/warehouses")).settings,
  },
  // A supplier, a purchase from it and its receipt, each the record of the row before.
  {
    kind: "supplier.create",
    make: () => {
      const id = (made.supplier = clientId("su"));
      return row("supplier.create", "POST", "/suppliers", { id, name: "Distribuidora Kwanza, Lda", nif: "5417999001", phone: "", email: "", address: "Rua da Missão, Luanda", notes: "" }, id);
    },
    held: async () => (await api("GET", "/api/suppliers")).total,
  },
  {
    kind: "purchase.create",
    make: () => {
      const id = (made.purchase = clientId("pc"));
      const items = [{ productId: product.id, description: product.name, quantity: 10, unitCost: 80, iva: 14 }];
      const body = { id, supplierId: made.supplier, warehouseId: store, documentNumber: "FT 2026/77", date: new Date().toISOString().slice(0, 10), notes: "", items };
      return row("purchase.create", "POST", "/purchases", body, id);
    },
    held: async () => (await api("GET", "/api/purchases")).total,
  },
  {
    kind: "purchase.receive",
    make: async () => {
      const { item } = await api("GET", "/api/purchases/" + made.purchase);
      const body = { warehouseId: item.warehouseId, items: item.items.map((l) => ({ productId: l.productId ?? "", quantity: l.quantity })) };
      return row("purchase.receive", "POST", `/purchases/${made.purchase}/receive`, body, clientId("op"));
    },
    held: async () => [
      (await api("GET", "/api/purchases/" + made.purchase)).item.status,
      (await api("GET", "/api/purchases")).total,
      (await api("GET", "/api/stock/moves")).total,
      (await api("GET", "/api/expenses")).total,
      (await api("GET", "/api/stock/product/" + product.id)).levels,
    ],
  },
  {
    kind: "stock.transfer",
    make: async () => {
      made.warehouse ??= (await api("POST", "/api/stock/warehouses", { name: "Armazém do Cazenga" })).warehouse.id;
      const id = clientId("tr");
      return row("stock.transfer", "POST", "/stock/transfers", { id, from: store, to: made.warehouse, notes: "Reposição", items: [{ productId: product.id, qty: 4 }] }, id);
    },
    held: async () => [(await api("GET", "/api/stock/product/" + product.id)).levels, (await api("GET", "/api/stock/transfers")).total, (await api("GET", "/api/stock/moves")).total],
  },
  // A count saved, changed and applied.
  {
    kind: "stock.count.save",
    make: () => {
      const id = (made.count = clientId("sc"));
      return row("stock.count.save", "POST", "/stock/counts", { id, warehouseId: store, lines: [{ productId: product.id, counted: 950 }] }, id);
    },
    held: async () => (await api("GET", "/api/stock/counts")).total,
  },
  {
    kind: "stock.count.save",
    make: () => row("stock.count.save", "PUT", `/stock/counts/${made.count}`, { id: made.count, warehouseId: store, lines: [{ productId: product.id, counted: 990 }] }, clientId("op")),
    held: async () => {
      const count = await api("GET", "/api/stock/counts/" + made.count);
      return [count.lines, count.updatedAt, (await api("GET", "/api/stock/counts")).total];
    },
  },
  {
    kind: "stock.count.apply",
    make: () => row("stock.count.apply", "POST", `/stock/counts/${made.count}/apply`, { id: made.count }, clientId("op")),
    held: async () => {
      const count = await api("GET", "/api/stock/counts/" + made.count);
      return [count.status, count.lines, (await api("GET", "/api/stock/moves")).total, (await api("GET", "/api/stock/product/" + product.id)).levels];
    },
  },
  // The till's closing, after everything else of its session; then a new till opened.
  {
    kind: "cash.close",
    make: () => row("cash.close", "POST", `/cash/${sessionId}/close`, { declared: { Dinheiro: 800 }, closedAtClient: new Date().toISOString() }, clientId("op")),
    held: async () => {
      const { items } = await api("GET", "/api/cash");
      return items.map((s) => [s.id, s.status, s.closedAt, s.difference]);
    },
  },
  {
    kind: "cash.open",
    make: () => {
      const id = clientId("cs");
      return row("cash.open", "POST", "/cash/open", { id, openedAtClient: new Date().toISOString(), openingFloat: 500 }, id);
    },
    held: async () => {
      const { items } = await api("GET", "/api/cash");
      return [items.map((s) => [s.id, s.status, s.openingFloat]), (await api("GET", "/api/cash/current")).session?.id ?? null];
    },
  },
];

describe("the offline queue against the real service, in the real host", { skip }, () => {
  test("for every queued kind, an answer cut off after the commit is sent again and the service holds one record", async () => {
    const tried = new Set();
    for (const k of KINDS) {
      const before = await k.held();
      const r = await k.make();
      tried.add(`${r.kind} ${r.method}`);
      const name = `${k.kind} (${r.method})`;
      const dropped = await fault("/api" + r.path, "drop", { count: 1 });
      assert.equal(dropped.status, 200);
      await queueRows([r]);
      // The first send commits and loses its answer; the row waits and the next pass sends it again.
      await syncUntilEmpty();
      // The cut was spent on the pass's send: a request now is answered.
      const probe = await fetch(cloud.origin + "/api" + r.path, { method: "GET" }).then((a) => a.status, () => 0);
      assert.notEqual(probe, 0, `${name}: the pass never met the cut`);
      await clearFaults();
      const held = await k.held();
      assert.notDeepEqual(held, before, `${name}: nothing reached the service`);
      // One more pass with the same key must not change it.
      await queueRows([{ ...r, createdAt: r.createdAt }]);
      await syncUntilEmpty();
      assert.deepEqual(await k.held(), held, `${name}: the row was written twice`);
    }
    assert.ok(QUEUED.includes("invoice.emit POST") && QUEUED.includes("stock.count.save PUT"), "the outbox's kinds read: " + QUEUED.join(", "));
    assert.deepEqual(
      QUEUED.filter((k) => !tried.has(k)),
      [],
      "a kind the outbox queues has no row here",
    );
  });

  test("killed in the middle of a pass of 50 sales, the host started again issues each once, in order, and prints them late", async () => {
    const open = (await api("GET", "/api/cash/current")).session;
    sessionId = open ? open.id : (await api("POST", "/api/cash/open", { openingFloat: 0 })).session.id;
    const salesBefore = open ? open.sales.count : 0;
    const first = (await api("GET", "/api/documents")).total;
    const start = Date.parse("2026-12-15T08:00:00.000Z");
    const rows = Array.from({ length: 50 }, (_, i) => {
      const soldAt = new Date(start + i * 60000).toISOString();
      return row("invoice.emit", "POST", "/invoices", sale(100 + i, soldAt), clientId("op"), { createdAt: soldAt });
    });
    const pdfsBefore = new Set(fs.readdirSync(OUT));
    // Each sale takes a while on the service, so the kill lands in the middle of the pass.
    await fault("/api/invoices", "delay", { delayMs: 150 });
    await queueRows(rows);
    await page.call(() => dispatchEvent(new Event("online")));
    await waitFor("the pass half way", async () => (await api("GET", "/api/documents")).total - first >= 15, 60000);
    host.child.kill("SIGKILL");
    await host.exited;
    const ours = new Set(rows.map((r) => r.body.pos.soldOfflineAt));
    const issuedBeforeKill = new Set(
      (await api("GET", "/api/documents?pageSize=200")).documents.filter((d) => ours.has(d.soldOfflineAt)).map((d) => d.invoiceNumber),
    );
    const atKill = issuedBeforeKill.size;
    assert.ok(atKill < 50, "the pass ended before the kill: " + atKill);

    await page.close().catch(() => undefined);
    host = await startHost(temp, { serviceUrl: cloud.origin, home: host.home });
    page = await host.main(null);
    await page.waitForPath("/app", 30000);
    await syncUntilEmpty(180000);
    await clearFaults();

    // Each key names one document, numbered in the order of sale.
    const numbers = [];
    const issued = [];
    for (const r of rows) {
      const found = await cloud.call("GET", "/api/invoices/by-key/" + encodeURIComponent(r.id), undefined, token);
      assert.equal(found.status, 200, r.id);
      assert.equal(found.data.local.soldOfflineAt, r.body.pos.soldOfflineAt);
      issued.push(found.data.local.invoiceNumber);
      numbers.push(Number(found.data.local.invoiceNumber.split("/").pop()));
    }
    assert.equal((await api("GET", "/api/documents")).total - first, 50, "a sale issued twice");
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b), "issued out of order");
    const session = (await api("GET", "/api/cash/current")).session;
    assert.equal(session.sales.count - salesBefore, 50);

    // Receipts: every sale's prints, saying when it was sold. A receipt is owed until its job
    // reached the spooler, so the one in flight at the kill may come out again, as a copy.
    const ourNumbers = new Set(issued);
    const prints = new Map();
    const readPrinted = () => {
      prints.clear();
      for (const f of fs.readdirSync(OUT).filter((f) => f.endsWith(".pdf") && !pdfsBefore.has(f))) {
        const t = execFileSync("pdftotext", [path.join(OUT, f), "-"]).toString();
        const n = /FR \d{4}\/\d+/.exec(t)?.[0];
        if (!ourNumbers.has(n)) continue;
        assert.match(t, /Venda sem internet às/, f);
        const copy = /2\.ª via/.test(t);
        assert.ok(copy || /Original/.test(t), `${f}: neither original nor copy`);
        const seen = prints.get(n) ?? { original: 0, copy: 0 };
        seen[copy ? "copy" : "original"] += 1;
        prints.set(n, seen);
      }
      return issued.every((n) => prints.has(n));
    };
    await waitFor("a receipt of every one of the 50 sales", async () => readPrinted(), 240000);
    await sleep(3000);
    readPrinted();
    for (const [n, seen] of prints) {
      assert.ok(seen.original <= 1 && seen.copy <= 1, `${n} printed ${seen.original} originals and ${seen.copy} copies`);
    }
    const again = issued.filter((n) => prints.get(n).copy > 0);
    console.log(`offline sync: ${atKill} of 50 issued before the kill; all 50 receipts printed; again as a copy: ${again.join(", ") || "none"}`);
  });
});
