// The automatic refresh schedule of the documents list, on a fake clock.
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoicesApi } from "../../core/api/endpoints/documents";
import type { Invoice } from "../../domain/documents";
import { useAgtRefresh } from "./useAgtRefresh";

const PENDING: Invoice = { invoiceNumber: "FR 2026/1", invoiceType: "FR", items: [], agtStatus: "PENDING" };
const VALID: Invoice = { ...PENDING, agtStatus: "VALID", agtDocumentNo: "FR5/2026/1" };

type Answer = Awaited<ReturnType<typeof invoicesApi.refreshPending>>;
const still = { documents: [{ invoiceNumber: "FR 2026/1", agtStatus: "PENDING" }], checked: 1, updated: 0 };
let service: ReturnType<typeof vi.spyOn>;
const calls = () => service.mock.calls.length;
const answering = (answer: () => Promise<unknown>) => {
  service = vi.spyOn(invoicesApi, "refreshPending").mockImplementation(() => answer() as Promise<Answer>);
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

describe("automatic refresh of tax-authority states", () => {
  it("asks after 0.5, 5, 15, 30 and 60 s, each after the previous call ended, then stops for good", async () => {
    answering(async () => still);
    renderHook(() => useAgtRefresh([PENDING], true));
    const expected: [number, number][] = [
      [499, 0],
      [1, 1],
      [4999, 1],
      [1, 2],
      [15000, 3],
      [30000, 4],
      [59999, 4],
      [1, 5],
      [600000, 5],
    ];
    for (const [ms, count] of expected) {
      await advance(ms);
      expect(calls()).toBe(count);
    }
  });

  it("arms the next wait only once a slow answer arrived", async () => {
    answering(() => new Promise((resolve) => setTimeout(() => resolve(still), 10000)));
    renderHook(() => useAgtRefresh([PENDING], true));
    await advance(500);
    expect(calls()).toBe(1);
    // the answer arrives 10 s later; the next wait of 5 s starts then
    await advance(10000);
    await advance(4999);
    expect(calls()).toBe(1);
    await advance(1);
    expect(calls()).toBe(2);
  });

  it("makes no call when every row is validated, and none offline", async () => {
    answering(async () => still);
    renderHook(() => useAgtRefresh([VALID], true));
    renderHook(() => useAgtRefresh([PENDING], false));
    await advance(200000);
    expect(calls()).toBe(0);
  });

  it("stops when the answer validates the row, and resumes at the next delay when a new row waits", async () => {
    answering(async () => ({ documents: [{ invoiceNumber: "FR 2026/1", agtStatus: "VALID", agtDocumentNo: "FR5/2026/1" }], checked: 1, updated: 1 }));
    const { result, rerender } = renderHook(({ rows }) => useAgtRefresh(rows, true), { initialProps: { rows: [PENDING] } });
    await advance(500);
    expect(calls()).toBe(1);
    expect(result.current.shown[0].agtStatus).toBe("VALID");
    await advance(100000);
    expect(calls()).toBe(1);
    rerender({ rows: [PENDING, { ...PENDING, invoiceNumber: "FR 2026/2" }] });
    await advance(4999);
    expect(calls()).toBe(1);
    await advance(1);
    expect(calls()).toBe(2);
  });

  it("drops the states told before a fresher list answer", async () => {
    answering(async () => still);
    const first = { rows: [VALID] };
    const { result, rerender } = renderHook(({ rows, answer }) => useAgtRefresh(rows, true, answer), { initialProps: { ...first, answer: first } });
    act(() => result.current.check());
    await advance(0);
    expect(result.current.shown[0].agtStatus).toBe("PENDING");
    rerender({ rows: [VALID], answer: first });
    expect(result.current.shown[0].agtStatus).toBe("PENDING");
    const fresh = { rows: [VALID] };
    rerender({ ...fresh, answer: fresh });
    expect(result.current.shown[0].agtStatus).toBe("VALID");
  });

  it("goes on after a failed refresh, silently", async () => {
    answering(() => Promise.reject(new Error("Falhou.")));
    renderHook(() => useAgtRefresh([PENDING], true));
    await advance(500);
    await advance(5000);
    expect(calls()).toBe(2);
  });
});
