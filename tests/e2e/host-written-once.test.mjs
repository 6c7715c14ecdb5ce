// Writes the page sends online, in the real host, with the answer lost after the service
// committed (the service's "drop" fault): whether the web engine sends the request again by itself
// (a kept-alive connection closed before the answer) or the page is told the network failed, the
// service holds one record. The screens of writes seen doubled that way: "Criar armazém" and
// "Encomendar o que falta". The queued writes have their own table in host-offline-sync.test.mjs;
// every write of the page's REST client has one against the real service in
// frontend/src/core/api/dropAfterCommit.integration.test.ts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { NOT_BUILT, startSignedIn } from "./host-driver.mjs";
import { waitFor } from "./wait.mjs";

const skip = NOT_BUILT;

let temp;
let cloud;
let page;
let api;
let token;
let stop;

const toasts = () => page.call(() => [...document.querySelectorAll("[data-part=root][data-type]")].map((t) => t.innerText));

before(async () => {
  if (skip) return;
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-host-once-"));
  ({ cloud, page, api, token, stop } = await startSignedIn(temp, {
    email: `uma-vez-${process.pid}@e2e.ao`,
    tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" },
    prepare: (owner) => owner("POST", "/api/products", { name: "Óleo de soja 5 L", type: "fisico", price: 100, iva: 14, stock: 2, stockAlert: 10 }),
  }));
});

after(async () => {
  await stop?.();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

const WRITES = [
  {
    name: "Criar armazém",
    path: "/api/stock/warehouses",
    held: async () => (await api("GET", "/api/stock/warehouses")).warehouses.filter((w) => w.name === "Armazém do Cazenga").length,
    act: async () => {
      await page.open("/app/stock");
      await page.click({ text: "Definições" });
      await page.type("input[aria-label='Nome do armazém central']", "Armazém do Cazenga");
      await page.click({ text: "Criar armazém" });
    },
    // Created: the field is emptied; refused: a toast says why.
    settled: async () => (await page.call(() => document.querySelector("input[aria-label='Nome do armazém central']")?.value === "")) || (await toasts()).length > 0,
  },
  {
    name: "Encomendar o que falta",
    path: "/api/purchases/from-alerts",
    held: async () => (await api("GET", "/api/purchases")).total,
    act: async () => {
      await page.open("/app/compras");
      await page.click({ text: "Encomendar o que falta" });
    },
    // Made: a toast names the draft; refused: a toast says why.
    settled: async () => (await toasts()).length > 0,
  },
];

describe("writes sent online whose answer was lost, in the real host", { skip }, () => {
  for (const w of WRITES) {
    test(`${w.name}: one record`, async () => {
      const before = await w.held();
      assert.equal((await cloud.call("POST", "/api/test/faults", { pathPrefix: w.path, kind: "drop", count: 1 })).status, 200);
      await w.act();
      await waitFor("the write committed", async () => (await w.held()) > before);
      // Whatever the engine and the page did with the lost answer has settled: the fault is spent
      // (a read of its path answers) and the page shows the outcome.
      await waitFor("the fault spent", async () => (await cloud.call("GET", w.path, undefined, token)).status > 0);
      await waitFor("the outcome shown", w.settled);
      await cloud.call("DELETE", "/api/test/faults");
      assert.equal((await w.held()) - before, 1, `${w.name}: ${JSON.stringify(await toasts())}`);
    });
  }
});
