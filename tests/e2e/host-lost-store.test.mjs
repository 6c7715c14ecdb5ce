// A damaged offline store at start, in the real host: three sales wait in the outbox, the program
// stops, the web engine's database folder is found damaged (here: its files overwritten) and the
// engine hands the page a new, empty one. The second record of what waits, kept in the host's
// storage, makes the start say which sales were lost, plainly, instead of dropping them silently.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { NOT_BUILT, makeTestUser, serviceToken, signInOnHost, startCloud, startHost } from "./host-driver.mjs";
import { outboxRow, outboxRows, putOutboxRows } from "./outbox-rows.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const skip = NOT_BUILT;

let temp;
let cloud;
let host;
let page;
let user;
let token;

const RECORD_KEY = "zuvarento.outbox.waiting";
const readRecord = () =>
  page.call((key) => window.__ZUV_HOST__.invoke("plugin:secrets|get", { key }).then((v) => (typeof v === "string" ? JSON.parse(v) : null)), RECORD_KEY);

function findDirs(root, name) {
  const found = [];
  for (const entry of fs.readdirSync(root, { withFileTypes: true })) {
    const full = path.join(root, entry.name);
    if (!entry.isDirectory()) continue;
    if (entry.name === name) found.push(full);
    else found.push(...findDirs(full, name));
  }
  return found;
}

/** Overwrites every file of the engine's IndexedDB folders with bytes that are no database. */
function damageOfflineStore(home) {
  const dirs = findDirs(home, "IndexedDB");
  assert.ok(dirs.length > 0, "no IndexedDB folder under " + home);
  let files = 0;
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else {
        fs.writeFileSync(full, randomBytes(Math.max(64, fs.statSync(full).size)));
        files += 1;
      }
    }
  };
  for (const d of dirs) walk(d);
  assert.ok(files > 0, "the IndexedDB folders hold no files");
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-lost-"));
  cloud = await startCloud(temp);
  const email = `perdidas-${process.pid}@e2e.ao`;
  user = await makeTestUser(cloud, { email, password: PASSWORD, tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } });
  token = await serviceToken(cloud, email, PASSWORD);
  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  await signInOnHost(page, email, PASSWORD);
  await page.waitForPath("/app");
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

describe("a damaged offline store at start, in the real host", { skip }, () => {
  test("the start says which waiting sales were lost, and the record then follows the new store", async () => {
    // The service refuses the sales for now, so they stay waiting.
    assert.equal((await cloud.call("POST", "/api/test/faults", { pathPrefix: "/api/invoices", kind: "status", status: 503, count: 1000 })).status, 200);
    const who = { uid: user.uid, tenantId: user.tenantId, storeId: user.stores[0].id };
    const sale = (gross, at) => ({
      invoiceType: "FR",
      customer: { name: "Consumidor final", nif: "999999999" },
      items: [{ description: "Pão", quantity: 1, unitPrice: gross, iva: 0 }],
      scheme: "M00",
      paymentMethod: "Dinheiro",
      pos: { cashSessionId: "cs_" + randomBytes(16).toString("hex"), payments: [{ method: "Dinheiro", amount: gross }], soldOfflineAt: at },
    });
    const rows = [100, 250, 75].map((gross, i) => {
      const at = new Date(Date.now() - (3 - i) * 60000).toISOString();
      return outboxRow(who, "invoice.emit", "POST", "/invoices", sale(gross, at), "op_" + randomBytes(16).toString("hex"), { createdAt: at, label: "Venda " + gross + ",00 Kz" });
    });
    await putOutboxRows(page, rows);
    // A start over the same store finds nothing lost and records what waits.
    await page.call(() => location.reload());
    await page.waitForPath("/app");
    await waitFor("the record of the three waiting sales", async () => (await readRecord())?.count === 3);
    assert.equal((await outboxRows(page)).length, 3);

    await page.close().catch(() => undefined);
    await host.stop();
    damageOfflineStore(host.home);
    host = await startHost(temp, { serviceUrl: cloud.origin, home: host.home });
    page = await host.main(null);
    await page.waitForPath("/app");
    await page.waitForText("Perderam-se operações que esperavam neste computador");
    const said = await page.call(() => document.body.innerText);
    assert.match(said, /perderam-se 3 operações que esperavam para ser enviadas ao servidor/);
    for (const label of ["Venda 100,00 Kz", "Venda 250,00 Kz", "Venda 75,00 Kz"]) assert.ok(said.includes(label), `${label} named in: ${said}`);
    // The record now follows the new store: the next start says nothing more.
    await waitFor("the record of the new, empty store", async () => (await readRecord())?.count === 0);
    await cloud.call("DELETE", "/api/test/faults");
    assert.ok(token);
  });
});
