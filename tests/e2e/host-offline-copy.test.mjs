// The counter's offline copy in the real host against the real cloud service: A signs out while
// A's copy is being read and B of another company signs in; B's copy is B's own, read at once, and
// nothing of A's lands under B. A product B creates online reaches B's copy while online, and is
// found there once the network is gone.
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, makeTestUser, serviceApi, serviceToken, signInOnHost, startCloud, startHost, testWithShots } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const PASSWORD = "segredo-123";
const skip = NOT_BUILT;

let temp;
let cloud;
let host;
let page;
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-offline-copy-"));
const test = testWithShots(shots, () => page);

const A = { email: `ana-copia-${process.pid}@e2e.ao`, name: "Ana Bela", tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } };
const B = { email: `bento-copia-${process.pid}@e2e.ao`, name: "Bento Lopes", tenant: { name: "Mutamba Serviços, Lda", nif: "5417000987" } };

async function makeUser(u, products) {
  u.made = await makeTestUser(cloud, { email: u.email, password: PASSWORD, name: u.name, tenant: u.tenant });
  u.api = serviceApi(cloud.origin, await serviceToken(cloud, u.email, PASSWORD));
  await u.api("PATCH", "/api/stock/settings", { offlineQueue: true });
  for (const code of products) await u.api("POST", "/api/products", { name: "Produto " + code, type: "fisico", code, price: 100, iva: 14, stock: 5 });
}

/** The product codes of the copy kept under a user's scope, and the time of their last whole copy. */
const copyOf = (u) =>
  page.call(
    async (uid, tenantId) => {
      const db = await new Promise((resolve, reject) => {
        const r = indexedDB.open("zuvarento");
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      const all = (store) =>
        new Promise((resolve) => {
          const r = db.transaction(store).objectStore(store).getAll();
          r.onsuccess = () => resolve(r.result);
        });
      const meta = await new Promise((resolve) => {
        const r = db.transaction("meta").objectStore("meta").get("lastPrefetchAt|" + uid + "|" + tenantId);
        r.onsuccess = () => resolve(r.result);
      });
      const records = (await all("records")).filter((r) => r.scope.startsWith(uid + "|" + tenantId + "|") && r.set === "dataset:/products");
      db.close();
      return { codes: records.map((r) => r.code).sort(), at: meta ?? null };
    },
    u.made.uid,
    u.made.tenantId,
  );

async function signOut(u) {
  await page.click({ css: `button[title="Conta de ${u.name}"]` });
  await page.click({ text: "Terminar sessão" });
  await page.waitForPath("/entrar");
}

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-offline-copy-"));
  cloud = await startCloud(temp);
  await makeUser(A, ["PA-1", "PA-2"]);
  await makeUser(B, ["PB-1"]);
  host = await startHost(temp, { serviceUrl: cloud.origin });
  page = await host.main();
  page.client.Page.javascriptDialogOpening(() => void page.client.Page.handleJavaScriptDialog({ accept: false }).catch(() => undefined));
});

after(async () => {
  await page?.close().catch(() => undefined);
  await host?.stop();
  await cloud?.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

describe("the offline copy when the user changes, in the real host", { skip }, () => {
  test("B signing in during A's copy gets B's own copy at once, and nothing of A's lands under B", async () => {
    // A's catalogue answers late: A's run is still reading it when B signs in.
    assert.equal((await cloud.call("POST", "/api/test/faults", { pathPrefix: "/api/products", kind: "delay", delayMs: 8000, count: 2 })).status, 200);
    await signInOnHost(page, A.email, PASSWORD);
    await page.waitForPath("/app");
    await signOut(A);
    await signInOnHost(page, B.email, PASSWORD);
    await page.waitForPath("/app");
    await cloud.call("DELETE", "/api/test/faults");
    await waitFor("B's copy", async () => (await copyOf(B)).at !== null, 120000);
    assert.deepEqual((await copyOf(B)).codes, ["PB-1"]);
    // A's run ended at B's sign-in: A has no copy dated as complete, and none of A's codes is B's.
    assert.equal((await copyOf(A)).at, null);

    // Online, a product B creates reaches the copy within the minute, and is sold from it offline.
    await B.api("POST", "/api/products", { name: "Produto novo", type: "fisico", code: "PB-2", price: 250, iva: 14, stock: 3 });
    await waitFor("the new product in B's copy", async () => (await copyOf(B)).codes.includes("PB-2"), 90000);
    // The counter open with its till while online; then the network goes.
    await B.api("POST", "/api/cash/open", { openingFloat: 0 });
    await page.open("/app/balcao");
    await page.waitForText("caixa aberta por", 30000);
    await page.client.Network.emulateNetworkConditions({ offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    try {
      await page.waitForText("Sem internet: pode continuar a vender", 30000);
      const shown = await page.call(() => document.body.innerText);
      assert.ok(!shown.includes("continua a vender"), "the notice says one thing: " + shown.slice(0, 400));
      // Typed as the service would fold it, found in the copy the counter holds.
      await page.click({ css: 'input[aria-label="Código ou nome do produto"]' });
      await page.client.Input.insertText({ text: "pb-2" });
      await page.press("Enter");
      await waitFor("the new product in the cart", () => page.call(() => document.querySelector("[data-line]")?.innerText.includes("Produto novo") ?? false), 15000);
    } finally {
      await page.client.Network.emulateNetworkConditions({ offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    }
    assert.deepEqual(page.errors, []);
  });
});
