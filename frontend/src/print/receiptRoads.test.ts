// Every road a receipt takes to the user, through the real print service and a host that answers
// its commands: what got the receipt out (printed without asking, or shown in the PDF window) is
// counted once, and the next paper of the document says "2.ª via"; a job that got it nowhere
// leaves the next one the original. The document is the service's own, as recorded from it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import recorded from "../../../tests/fixtures/invoice-by-key.json";
import type { Tenant } from "../core/session/types";

const toasts = vi.hoisted(() => ({ create: vi.fn() }));
vi.mock("../shell/widgets/toaster", () => ({ toaster: toasts }));
// The service's count of prints of the one document: `printed` registers one.
const service = vi.hoisted(() => ({ printCount: 0, printed: 0 }));
vi.mock("../core/api/endpoints/documents", () => ({
  invoicesApi: {
    get: async () => ({ local: { ...recorded.invoiceReceipt.body.local, printCount: service.printCount }, invoice: recorded.invoiceReceipt.body.invoice }),
    printed: async () => {
      service.printed += 1;
      service.printCount += 1;
      return { copy: service.printCount > 1 };
    },
  },
}));

import { printReceipt } from "./receipt";
import { stubPrintFrames, stubPrintHost, type PrintHostStub } from "./testing";

const NUMBER = recorded.invoiceReceipt.body.local.invoiceNumber;
const tenant: Tenant = {
  id: "t1",
  nif: "5417000123",
  taxpayerType: "colectiva",
  company: { name: "Kianda Comércio, Lda", address: "", phone: "", email: "", iban: "", bankName: "" },
  hasLogo: false,
  logoUrl: null,
  fe: { configured: false, updatedAt: null },
  feMode: "interno",
  active: true,
};

let host: PrintHostStub;

/** The receipt's document as each job handed it to the host, in order. */
const papers = () => host.calls.filter((c) => c.cmd === "print_html" || c.cmd === "pdf_html").map((c) => String(c.args.html));
const mark = (html: string) => (html.includes(" · 2.ª via") ? "2.ª via" : html.includes(" · Original") ? "Original" : "?");

describe("the roads of a receipt", () => {
  beforeEach(() => {
    localStorage.clear();
    toasts.create.mockReset();
    service.printCount = 0;
    service.printed = 0;
    host = stubPrintHost();
    stubPrintFrames();
  });
  afterEach(() => {
    delete window.__ZUV_HOST__;
    vi.restoreAllMocks();
  });

  it.each<{ road: string; silent: boolean; refuse: string[]; commands: string[]; outcome: string; counted: boolean }>([
    { road: "printed without asking", silent: true, refuse: [], commands: ["print_html"], outcome: "printed", counted: true },
    { road: "the silent print failed, then the PDF window", silent: true, refuse: ["print_html"], commands: ["print_html", "pdf_html", "open_pdf_window"], outcome: "pdf", counted: true },
    { road: "the PDF window only", silent: false, refuse: [], commands: ["pdf_html", "open_pdf_window"], outcome: "pdf", counted: true },
    { road: "the PDF window refused", silent: false, refuse: ["open_pdf_window"], commands: ["pdf_html", "open_pdf_window"], outcome: "failed", counted: false },
    { road: "the silent print and the PDF both failed", silent: true, refuse: ["print_html", "pdf_html"], commands: ["print_html", "pdf_html"], outcome: "failed", counted: false },
  ])("$road: the next paper and its reprint", async ({ silent, refuse, commands, outcome, counted }) => {
    if (silent) localStorage.setItem("zuvarento.print.silent", "1");
    for (const cmd of refuse) host.refuse[cmd] = "A impressora não respondeu.";

    expect(await printReceipt(NUMBER, tenant, {}, 0)).toBe(outcome);
    expect(host.calls.map((c) => c.cmd)).toEqual(commands);
    expect(service.printed).toBe(counted ? 1 : 0);

    // Printed again, by the same road, and once more.
    expect(await printReceipt(NUMBER, tenant, {}, 0)).toBe(outcome);
    expect(await printReceipt(NUMBER, tenant, {}, 0)).toBe(outcome);
    expect(service.printed).toBe(counted ? 3 : 0);
    const marks = [...new Set(papers().map(mark))];
    const perJob = papers().length / 3;
    expect(papers().map(mark)).toEqual(
      counted ? [...Array(perJob).fill("Original"), ...Array(2 * perJob).fill("2.ª via")] : Array(3 * perJob).fill("Original"),
    );
    expect(marks).not.toContain("?");
  });

  it("a receipt got out by the PDF window makes the next one printed without asking a copy", async () => {
    expect(await printReceipt(NUMBER, tenant, {}, 0)).toBe("pdf");
    localStorage.setItem("zuvarento.print.silent", "1");
    expect(await printReceipt(NUMBER, tenant, {}, 0)).toBe("printed");
    expect(papers().map(mark)).toEqual(["Original", "2.ª via"]);
    expect(String(host.calls.at(-1)?.args.html)).toContain("Talão 2.ª via");
  });
});
