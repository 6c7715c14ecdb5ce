// The second record of what waits: written as the outbox changes, kept in the host's storage, and
// compared at start with the database, which the engine may have replaced by an empty one.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { invoicesApi, customersApi } from "../api/endpoints";
import { freshPage, installFetch, memorySecrets } from "../api/testing";
import { markOffline } from "../network";
import { secretsSettled, WAITING_RECORD_KEY } from "../session/secrets";
import { listOutbox, putResponse, resetOfflineDbForTests } from "./db";
import { resetLegacyForTests } from "./legacy";
import { freshOfflineStore, signInAs } from "./testing";
import { checkWaitingRecord, lostRowsText, MAX_WAITING_ENTRIES, recordOf, resetWaitingRecordForTests } from "./waitingRecord";
import type { OutboxRow } from "./rows";
import type { RequestOf } from "../api/contract";

const sale = (total: number): RequestOf<"/invoices", "post"> => ({
  invoiceType: "FR",
  customer: { name: "Consumidor final", nif: "999999999" },
  items: [{ description: "Pão", quantity: 1, unitPrice: total, iva: 0 }],
  pos: { cashSessionId: "cs_1", postoId: null, payments: [{ method: "Dinheiro", amount: total }] },
});

let host: ReturnType<typeof memorySecrets>;

/** The program started again over the same host storage; `lose` replaces the offline database. */
async function restart(lose: boolean): Promise<void> {
  await secretsSettled();
  await resetOfflineDbForTests();
  resetLegacyForTests();
  resetWaitingRecordForTests();
  if (lose) globalThis.indexedDB = new IDBFactory();
  freshPage(host);
  signInAs("u1");
}

async function queueThreeSales(): Promise<void> {
  await checkWaitingRecord();
  await putResponse("/cash/current", { session: null, offlineQueue: true, allowNegative: false });
  markOffline();
  await invoicesApi.emit(sale(100), "k-1");
  await invoicesApi.emit(sale(250), "k-2");
  await customersApi.create({ name: "Ana" });
  await invoicesApi.emit(sale(75), "k-3");
  // The record follows the outbox after the (coalesced) notice.
  await vi.waitFor(() => expect(JSON.parse(host.data.get(WAITING_RECORD_KEY) ?? "{}").count).toBe(4), { timeout: 10000 });
}

beforeEach(async () => {
  host = memorySecrets();
  freshPage(host);
  await freshOfflineStore();
  resetWaitingRecordForTests();
  signInAs("u1");
  // Every sale here is queued offline: nothing reaches the service.
  installFetch();
});

describe("the record of what waits", () => {
  it("a start over a new, empty database tells which sales were lost", async () => {
    await queueThreeSales();
    await restart(true);
    const lost = await checkWaitingRecord();
    expect(lost?.count).toBe(4);
    expect(lost?.sales.map((s) => s.id)).toEqual(["k-1", "k-2", "k-3"]);
    expect(lost?.others).toHaveLength(1);
    expect(lostRowsText(lost!)).toMatch(/^Os dados deste computador estavam danificados e perderam-se 4 operações que esperavam para ser enviadas ao servidor\. Vendas perdidas: /);
    expect(lostRowsText(lost!)).toContain("Venda 100,00 Kz");
    // Told once: the record now follows the new database.
    await secretsSettled();
    await restart(false);
    expect(await checkWaitingRecord()).toBeNull();
  });

  it("a start over the same database finds nothing lost and keeps every row", async () => {
    await queueThreeSales();
    await restart(false);
    expect(await checkWaitingRecord()).toBeNull();
    expect((await listOutbox()).map((r) => r.id)).toEqual(expect.arrayContaining(["k-1", "k-2", "k-3"]));
  });

  it("a first start, with no record, tells nothing", async () => {
    expect(await checkWaitingRecord()).toBeNull();
  });

  it("stays small: the count is whole, the entries are capped", () => {
    const rows = Array.from({ length: MAX_WAITING_ENTRIES + 20 }, (_, i) => ({ id: "k" + i, label: "Venda", createdAt: "2026-12-16T10:00:00.000Z", kind: "invoice.emit" }) as OutboxRow);
    const record = recordOf(rows);
    expect(record.count).toBe(MAX_WAITING_ENTRIES + 20);
    expect(record.entries).toHaveLength(MAX_WAITING_ENTRIES);
  });
});
