// An owed receipt through the print road the boot hands the offline engine, with only the service and
// the host stubbed: it is owed no more only once the host said the job got out.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hostCalled, stubPrintFrames, stubPrintHost, type PrintHostStub } from "../../print/testing";
import { getSentSale, markSent, openOfflineDb } from "../../core/offline/db";
import { freshOfflineStore, sendingSale, signInAs } from "../../core/offline/testing";
import { writeCachedTenant } from "../../core/session/session";
import type { invoicesApi } from "../../core/api/endpoints/documents";
import { documentRecord, tenantRecord } from "../../core/api/testRecords";
import { setSyncPorts } from "../../core/sync/ports";

const api = vi.hoisted(() => ({ get: vi.fn<typeof invoicesApi.get>(), printed: vi.fn<typeof invoicesApi.printed>() }));
vi.mock("../../core/api/endpoints/documents", () => ({ invoicesApi: api }));
vi.mock("../../shell/widgets/toaster", () => ({ toaster: { create: vi.fn() } }));

const { printIssuedReceipt, resetReceiptsForTests } = await import("../../core/sync/receipt");
const { shellSyncPorts } = await import("./syncPorts");
setSyncPorts(shellSyncPorts);

const row = sendingSale("k-1", 1);

const owed = async () => (await getSentSale("k-1"))?.owed !== undefined;

describe("the receipt of a sale issued by a pass, printed for real", () => {
  let host: PrintHostStub;
  beforeEach(async () => {
    await freshOfflineStore();
    resetReceiptsForTests();
    signInAs("u1");
    writeCachedTenant("u1", tenantRecord("t1", { company: { name: "Loja", address: "Luanda", phone: "", email: "", iban: "", bankName: "" } }));
    localStorage.setItem("zuvarento.print.silent", "1");
    api.get.mockResolvedValue({
      local: documentRecord("FR 2026/1", { issuedAt: "2026-12-15T10:05:00Z", soldOfflineAt: "2026-12-15T10:00:00Z", items: [], subtotal: 0, taxes: 0, total: 0, internal: true }),
      invoice: null,
    });
    api.printed.mockResolvedValue({ copy: false });
    host = stubPrintHost();
    stubPrintFrames();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await (await openOfflineDb()).put("outbox", row);
    await markSent(row.id, "FR 2026/1");
  });
  afterEach(() => {
    delete window.__ZUV_HOST__;
    vi.restoreAllMocks();
  });

  it("stays owed while the host has not answered the job, and is owed no more once it did", async () => {
    host.held = { print_html: { answer: () => undefined } };
    const printing = printIssuedReceipt(row, "FR 2026/1");
    await hostCalled(host, 1);
    expect(host.calls[0].cmd).toBe("print_html");
    expect(String(host.calls[0].args.html)).toContain("Venda sem internet às");
    expect(await owed()).toBe(true);
    host.held.print_html.answer(null);
    await printing;
    expect(await owed()).toBe(false);
  });

  it.each([
    ["the PDF window it fell back to opened: owed no more", { print_html: "Sem papel." }, false, false],
    ["neither the printer nor the PDF took it: stays owed", { print_html: "Sem papel.", pdf_html: "Disco cheio." }, false, true],
    ["the document could not be read: stays owed", {}, true, true],
  ])("%s", async (_n, refused, unreadable, stillOwed) => {
    host.refuse = refused;
    if (unreadable) api.get.mockRejectedValue(new Error("Sem ligação."));
    await printIssuedReceipt(row, "FR 2026/1").catch(() => undefined);
    expect(await owed()).toBe(stillOwed);
  });
});
