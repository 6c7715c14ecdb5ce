// Records what the cloud service answers on GET /api/invoices/by-key/:key into
// tests/fixtures/invoice-by-key.json: an invoice-receipt and a credit note issued under their keys,
// and a key under which nothing was issued. The page's tests mock the lookup with these answers and
// the service's route test checks that it still answers in their shape.
// Run after building the service: node tools/record-by-key.mjs (ZUV_BUILD_DIR for another build).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeTestUser, serviceApi, serviceToken, startCloud } from "../tests/e2e/host-driver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(here, "../tests/fixtures/invoice-by-key.json");
const temp = fs.mkdtempSync(path.join(os.tmpdir(), "zuv-by-key-"));
const cloud = await startCloud(temp);
try {
  const email = "gravacao@zuvarento.ao";
  const password = "segredo-123";
  await makeTestUser(cloud, { email, password, tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } });
  const api = serviceApi(cloud.origin, await serviceToken(cloud, email, password));
  await api("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
  const sale = {
    invoiceType: "FR",
    customer: { name: "Hotel Baía Azul", nif: "5000123987" },
    items: [{ description: "Mesa", quantity: 2, unitPrice: 100, iva: 14 }],
    paymentMethod: "Dinheiro",
    format: "A4",
  };
  const fr = (await api("POST", "/api/invoices", sale, { "Idempotency-Key": "chave-da-factura" })).invoice.invoiceNumber;
  await api("POST", "/api/invoices/" + encodeURIComponent(fr) + "/credit-note", { mode: "lines", lines: [{ index: 0, quantity: 1 }], reason: "Uma mesa devolvida", restock: true }, { "Idempotency-Key": "chave-da-nota" });
  const lookup = async (key) => {
    const answer = await fetch(cloud.origin + "/api/invoices/by-key/" + encodeURIComponent(key), { headers: { Authorization: "Bearer " + (await serviceToken(cloud, email, password)) } });
    return { status: answer.status, body: await answer.json() };
  };
  const recorded = { invoiceReceipt: await lookup("chave-da-factura"), creditNote: await lookup("chave-da-nota"), none: await lookup("chave-sem-documento") };
  if (recorded.invoiceReceipt.status !== 200 || recorded.creditNote.status !== 200 || recorded.none.status !== 404) throw new Error("unexpected answers: " + JSON.stringify(recorded));
  fs.writeFileSync(out, JSON.stringify(recorded, null, 2) + "\n");
  console.log("recorded " + out);
} finally {
  await cloud.stop();
  fs.rmSync(temp, { recursive: true, force: true });
}
