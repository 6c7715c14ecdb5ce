import { beforeEach, describe, expect, it, vi } from "vitest";
import { getSentSale, markSent, openOfflineDb } from "../offline/db";
import type { OutboxRow } from "../offline/rows";
import { freshOfflineStore, sendingSale, signInAs } from "../offline/testing";
import { writeCachedTenant } from "../session/session";
import type { Tenant } from "../session/types";
import { setSyncPorts, type SyncPorts } from "./ports";

const printReceipt = vi.fn<(number: string) => Promise<boolean>>();
// The printer answers whether the job got out.
const printer: SyncPorts = { company: () => null, followSession: () => undefined, notify: () => undefined, printReceipt: (number) => printReceipt(number) };
setSyncPorts(printer);

const { printIssuedReceipt, printOwedReceipts, RECEIPT_JOB_LIMIT_MS, resetReceiptsForTests } = await import("./receipt");

const sale = sendingSale;

async function issued(row: OutboxRow, number: string): Promise<void> {
  await (await openOfflineDb()).put("outbox", row);
  await markSent(row.id, number);
}

describe("receipts of sales issued by a pass", () => {
  beforeEach(async () => {
    await freshOfflineStore();
    signInAs("u1");
    writeCachedTenant("u1", { company: { name: "Loja" } } as unknown as Tenant);
    printReceipt.mockReset();
    resetReceiptsForTests();
  });

  it("stays owed until it printed, so a program stopped in between prints it on its next start", async () => {
    await issued(sale("k-2", 2), "FR 2026/2");
    await issued(sale("k-1", 1), "FR 2026/1");
    await issued(sale("k-9", 9, "u2"), "FR 2026/9");
    expect((await getSentSale("k-1"))?.owed?.id).toBe("k-1");

    printReceipt.mockResolvedValue(true);
    await printOwedReceipts("u1");
    expect(printReceipt.mock.calls.map((c) => c[0])).toEqual(["FR 2026/1", "FR 2026/2"]);
    expect((await getSentSale("k-1"))?.owed).toBeUndefined();
    expect((await getSentSale("k-9"))?.owed).toBeDefined();

    await printOwedReceipts("u1");
    expect(printReceipt).toHaveBeenCalledTimes(2);
  });

  it("a print that failed leaves the receipt owed; one already printing is not started twice", async () => {
    await issued(sale("k-1", 1), "FR 2026/1");
    printReceipt.mockRejectedValueOnce(new Error("sem impressora"));
    await expect(printIssuedReceipt(sale("k-1", 1), "FR 2026/1")).rejects.toThrow();
    expect((await getSentSale("k-1"))?.owed).toBeDefined();

    let release = () => {};
    printReceipt.mockImplementation(() => new Promise<boolean>((resolve) => (release = () => resolve(true))));
    const first = printIssuedReceipt(sale("k-1", 1), "FR 2026/1");
    await vi.waitFor(() => expect(printReceipt).toHaveBeenCalledTimes(2));
    await printOwedReceipts("u1");
    release();
    await first;
    expect(printReceipt).toHaveBeenCalledTimes(2);
    expect((await getSentSale("k-1"))?.owed).toBeUndefined();
  });

  it("a job that failed stays owed and prints on the next catch-up", async () => {
    await issued(sale("k-1", 1), "FR 2026/1");
    printReceipt.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    await printOwedReceipts("u1");
    expect((await getSentSale("k-1"))?.owed).toBeDefined();
    await printOwedReceipts("u1");
    expect(printReceipt).toHaveBeenCalledTimes(2);
    expect((await getSentSale("k-1"))?.owed).toBeUndefined();
  });

  it("a job the host never answers frees the next receipt after the limit and is marked should it end", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    try {
      await issued(sale("k-1", 1), "FR 2026/1");
      await issued(sale("k-2", 2), "FR 2026/2");
      let late = (_o: boolean) => {};
      printReceipt.mockImplementationOnce(() => new Promise((resolve) => (late = resolve))).mockResolvedValue(true);
      const round = printOwedReceipts("u1");
      await vi.waitFor(() => expect(printReceipt).toHaveBeenCalledTimes(1));
      await vi.advanceTimersByTimeAsync(RECEIPT_JOB_LIMIT_MS - 1000);
      expect(printReceipt).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1000);
      await round;
      expect(printReceipt.mock.calls.map((c) => c[0])).toEqual(["FR 2026/1", "FR 2026/2"]);
      expect((await getSentSale("k-1"))?.owed).toBeDefined();
      expect((await getSentSale("k-2"))?.owed).toBeUndefined();
      // Still running in this page: a catch-up does not start it again.
      await printOwedReceipts("u1");
      expect(printReceipt).toHaveBeenCalledTimes(2);
      late(true);
      await vi.waitFor(async () => expect((await getSentSale("k-1"))?.owed).toBeUndefined());
    } finally {
      vi.useRealTimers();
    }
  });

  it("two windows catching up while a pass prints print each owed receipt once", async () => {
    // Web Locks as the engine gives them: one holder per name, the others wait in turn.
    const queues = new Map<string, Promise<unknown>>();
    const request = (name: string, _options: unknown, work: () => Promise<unknown>) => {
      const run = (queues.get(name) ?? Promise.resolve()).then(work);
      queues.set(
        name,
        run.catch(() => undefined),
      );
      return run;
    };
    vi.stubGlobal("navigator", { ...navigator, locks: { request } });
    try {
      await issued(sale("k-1", 1), "FR 2026/1");
      await issued(sale("k-2", 2), "FR 2026/2");
      printReceipt.mockImplementation(() => new Promise((resolve) => setTimeout(() => resolve(true), 5)));
      vi.resetModules();
      const other = await import("./receipt");
      (await import("./ports")).setSyncPorts(printer);
      await Promise.all([printOwedReceipts("u1"), other.printOwedReceipts("u1"), other.printIssuedReceipt(sale("k-2", 2), "FR 2026/2")]);
      expect(printReceipt.mock.calls.map((c) => c[0]).sort()).toEqual(["FR 2026/1", "FR 2026/2"]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("a sale the service answered without a number owes no receipt", async () => {
    await issued(sale("k-1", 1), "");
    expect((await getSentSale("k-1"))?.owed).toBeUndefined();
  });
});
