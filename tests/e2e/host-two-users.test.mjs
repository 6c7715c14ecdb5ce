// Two users of two companies on one computer, in the real host: user A's rows wait in the outbox,
// A signs out while a pass is sending the first of them, and user B of another company signs in.
// The row on the wire ends under A's session; none of the rest goes out under B's token (nothing
// lands in B's company, nothing is marked failed by B's refusal); they go when A signs in again.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { NOT_BUILT, makeTestUser, serviceApi, serviceToken, signInOnHost, startCloud, startHost, testWithShots } from "./host-driver.mjs";
import { outboxRow, outboxRows, putOutboxRows } from "./outbox-rows.mjs";
import { sleep, waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const skip = NOT_BUILT;
const hex = () => randomBytes(16).toString("hex");

let temp;
let cloud;
let host;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-two-users-"));
const test = testWithShots(shots, () => page);

const A = { email: `ana-${process.pid}@e2e.ao`, name: "Ana Bela", tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } };
const B = { email: `bento-${process.pid}@e2e.ao`, name: "Bento Lopes", tenant: { name: "Mutamba Serviços, Lda", nif: "5417000987" } };

async function makeUser(u) {
  u.made = await makeTestUser(cloud, { email: u.email, password: PASSWORD, name: u.name, tenant: u.tenant });
  u.api = serviceApi(cloud.origin, await serviceToken(cloud, u.email, PASSWORD));
  await u.api("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
  await u.api("PATCH", "/api/stock/settings", { offlineQueue: true });
}

/** What each company holds of what A's rows would write. */
const held = async (u) => ({
  documents: (await u.api("GET", "/api/documents")).total,
  customers: (await u.api("GET", "/api/customers")).items.map((c) => c.name),
});

async function signOut(u) {
  await page.click({ css: `button[title="Conta de ${u.name}"]` });
  await page.click({ text: "Terminar sessão" });
  await page.waitForPath("/entrar");
}

/** Asks for passes as the web view's own "online" event does, until `done(rows left)` holds. */
async function passUntil(what, done) {
  await waitFor(what, async () => {
    const left = await outboxRows(page);
    if (left.some((r) => r.status === "failed" || r.status === "conflict")) throw new Error("refused: " + JSON.stringify(left));
    if (done(left)) return true;
    await page.call(() => dispatchEvent(new Event("online")));
    await sleep(500);
    return false;
  });
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-two-users-"));
  cloud = await startCloud(temp);
  await makeUser(A);
  await makeUser(B);
  A.session = (await A.api("POST", "/api/cash/open", { openingFloat: 0 })).session.id;
  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  // Signing out with rows other than sales asks whether to drop them: they stay.
  page.client.Page.javascriptDialogOpening(() => void page.client.Page.handleJavaScriptDialog({ accept: false }).catch(() => undefined));
  await signInOnHost(page, A.email, PASSWORD);
  await page.waitForPath("/app");
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

describe("a pass when the user changes, in the real host", { skip }, () => {
  test("A's rows never go out under B's session, and go when A is back", async () => {
    const who = { uid: A.made.uid, tenantId: A.made.tenantId, storeId: A.made.stores[0].id };
    const sale = (gross) => ({
      invoiceType: "FR",
      customer: { name: "Consumidor final", nif: "999999999" },
      items: [{ description: "Pão", quantity: 1, unitPrice: gross, iva: 0 }],
      scheme: "M00",
      paymentMethod: "Dinheiro",
      pos: { cashSessionId: A.session, payments: [{ method: "Dinheiro", amount: gross }], soldOfflineAt: new Date().toISOString() },
    });
    const customerId = "cu_" + hex();
    const rows = [
      outboxRow(who, "invoice.emit", "POST", "/invoices", sale(100), "op_" + hex(), { label: "Venda 100,00 Kz" }),
      outboxRow(who, "customer.create", "POST", "/customers", { id: customerId, name: "João Manuel", nif: "005678901LA042" }, customerId),
      outboxRow(who, "invoice.emit", "POST", "/invoices", sale(250), "op_" + hex(), { label: "Venda 250,00 Kz" }),
    ];
    const [first] = rows;
    const before = { a: await held(A), b: await held(B) };

    // A screen that reads nothing under /api/invoices, so the held answer is the first row's.
    await page.open("/app/conta");
    assert.equal((await cloud.call("POST", "/api/test/faults", { pathPrefix: "/api/invoices", kind: "delay", delayMs: 20000, count: 1 })).status, 200);
    await putOutboxRows(page, rows);
    await page.call(() => dispatchEvent(new Event("online")));
    await waitFor("the first row on the wire", async () => (await outboxRows(page)).find((r) => r.id === first.id)?.status === "sending");

    await signOut(A);
    const atSignOut = await outboxRows(page);
    assert.equal(atSignOut.find((r) => r.id === first.id)?.status, "sending", "the first row was answered before the sign-out: the case is not met");
    await signInOnHost(page, B.email, PASSWORD);
    await page.waitForPath("/app");
    await page.waitForText(B.name);

    // The held row ends under A's session; the pass stops before the next one.
    await waitFor("the first row answered", async () => !(await outboxRows(page)).some((r) => r.id === first.id));
    await cloud.call("DELETE", "/api/test/faults");
    // A pass of B's sends B's own row, and nothing of A's.
    const bWho = { uid: B.made.uid, tenantId: B.made.tenantId, storeId: B.made.stores[0].id };
    const bId = "cu_" + hex();
    await putOutboxRows(page, [outboxRow(bWho, "customer.create", "POST", "/customers", { id: bId, name: "Cliente do Bento", nif: "004512345LA041" }, bId)]);
    await passUntil("B's row sent", (left) => !left.some((r) => r.id === bId));
    const waiting = await outboxRows(page);
    assert.deepEqual(
      waiting.map((r) => [r.id, r.status]),
      rows.slice(1).map((r) => [r.id, "pending"]),
      "A's other rows wait, neither sent nor refused: " + JSON.stringify(waiting),
    );
    assert.deepEqual(await held(B), { documents: before.b.documents, customers: [...before.b.customers, "Cliente do Bento"] }, "nothing of A's landed in B's company");
    assert.deepEqual(await held(A), { documents: before.a.documents + 1, customers: before.a.customers });

    await signOut(B);
    await signInOnHost(page, A.email, PASSWORD);
    await page.waitForPath("/app");
    await passUntil("A's rows sent", (left) => left.length === 0);
    assert.deepEqual(await held(A), { documents: before.a.documents + 2, customers: [...before.a.customers, "João Manuel"] });
    assert.deepEqual(await held(B), { documents: before.b.documents, customers: [...before.b.customers, "Cliente do Bento"] });
    assert.deepEqual(page.errors, []);
  });
});
