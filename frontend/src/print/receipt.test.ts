import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnswerOf, Schemas } from "../core/api/contract";
import { ApiError } from "../core/api/errors";
import type { Tenant } from "../core/session/types";
import { documentRecord, lookupRecord } from "./testRecords";

const api = vi.hoisted(() => ({
  get: vi.fn<(number: string) => Promise<AnswerOf<"/invoices/{id}", "get">>>(),
  printed: vi.fn<(number: string) => Promise<AnswerOf<"/invoices/{id}/printed", "post">>>(),
}));
vi.mock("../core/api/endpoints/documents", () => ({ invoicesApi: api }));
const printed = vi.hoisted(() => ({ layout: vi.fn() }));
vi.mock("./printLayout", () => ({
  startPrintJob: (...args: unknown[]) => ({ sent: Promise.resolve(), ended: Promise.resolve(printed.layout(...args)) }),
}));

import { CERTIFICATION_TEXT, printReceipt, receiptHtml, startReceipt, type ReceiptDocument } from "./receipt";

const tenant: Tenant = {
  id: "t1",
  nif: "5000000000",
  taxpayerType: "colectiva",
  company: { name: "Kianda, Lda", address: "Rua 1, Luanda", phone: "923000000", email: "", iban: "", bankName: "" },
  hasLogo: false,
  logoUrl: null,
  fe: { configured: true, updatedAt: null },
  feMode: "agt",
  active: true,
};

const FR = {
  invoiceType: "FR",
  invoiceNumber: "FR 2026/12",
  agtDocumentNo: "FR KIA2026/12",
  agtStatus: "VALID",
  issuedAt: "2026-03-05T23:30:00Z",
  customerName: "Consumidor final",
  customerNif: "999999999",
  items: [
    { description: "Água 1,5 L", quantity: 2, unitPrice: 100, iva: 14 },
    { description: "Pão", quantity: 1.5, unitPrice: 30, iva: 0 },
  ],
  total: 273,
} satisfies Partial<Schemas["Document"]>;
const fr: ReceiptDocument = FR;
/** The service's lookup of the receipt, its record changed by `over`, the platform's view by `platform`. */
const stored = (over: Partial<Schemas["Document"]> = {}, platform: Partial<Schemas["PlatformView"]> = {}) => {
  const found = lookupRecord(documentRecord({ ...FR, ...over }));
  return { local: found.local, invoice: found.invoice && { ...found.invoice, ...platform } };
};

async function paper(doc: ReceiptDocument, options = {}, company: Tenant = tenant) {
  const d = document.implementation.createHTMLDocument("r");
  d.body.innerHTML = await receiptHtml(doc, company, options);
  return d;
}
const lines = (d: Document) => Array.from(d.body.querySelectorAll("div")).filter((n) => n.children.length === 0 || n.querySelector("span")).map((n) => n.textContent);
const rows = (d: Document) =>
  Array.from(d.body.querySelectorAll('div[style^="display:flex"]')).map((r) => Array.from(r.querySelectorAll("span")).map((s) => s.textContent));

describe("receiptHtml", () => {
  it.each(["UTC", "America/Sao_Paulo", "Asia/Tokyo"])("prints the sale's time in Luanda on a computer set to %s", async (zone) => {
    const before = process.env.TZ;
    process.env.TZ = zone;
    try {
      const all = lines(await paper({ ...fr, soldOfflineAt: "2026-03-05T23:10:00Z" }, { postoName: "Caixa 1" }));
      expect(all).toContain("06/03/2026, 00:30 · Caixa 1");
      expect(all).toContain("Venda sem internet às 06/03/2026, 00:10, emitida depois");
    } finally {
      process.env.TZ = before;
    }
  });

  it("lays out the document row by row", async () => {
    const d = await paper(fr);
    const all = lines(d);
    expect(all.slice(0, 8)).toEqual(["Kianda, Lda", "NIF 5000000000", "Rua 1, Luanda", "Tel. 923000000", "", "Factura-Recibo · Original", "FR KIA2026/12", "FR 2026/12"]);
    expect(rows(d)).toEqual([
      ["\u00a0\u00a02 × 114,00 (14%)", "228,00"],
      ["\u00a0\u00a01,5 × 30,00 (isento)", "45,00"],
      ["IVA 14% s/ 200,00", "28,00"],
      ["Isento s/ 45,00", "0,00"],
      ["TOTAL Kz", "273,00"],
    ]);
    expect(d.querySelector('img[alt="QR"]')?.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    expect(all).toContain(CERTIFICATION_TEXT);
    expect(all[all.length - 1]).toBe("Obrigado pela preferência");
  });

  it.each<[string, Partial<ReceiptDocument>, string[][]]>([
    ["a method without payments pays the total", { paymentMethod: "Dinheiro" }, [["Dinheiro", "273,00"]]],
    ["neither: no payment row", {}, []],
    ["payments win over the method", { paymentMethod: "x", payments: [{ method: "TPA", amount: 200 }, { method: "Dinheiro", amount: 73 }] }, [["TPA", "200,00"], ["Dinheiro", "73,00"]]],
    ["tendered and change both set", { paymentMethod: "Dinheiro", tendered: 300, change: 27 }, [["Dinheiro", "273,00"], ["Entregue", "300,00"], ["Troco", "27,00"]]],
    ["change zero: no tendered rows", { paymentMethod: "Dinheiro", tendered: 273, change: 0 }, [["Dinheiro", "273,00"]]],
  ])("payments: %s", async (_n, extra, expected) => {
    expect(rows(await paper({ ...fr, ...extra })).slice(5)).toEqual(expected);
  });

  it("a discount is its own row and the VAT summary is the one after it", async () => {
    const r = rows(await paper({ ...fr, items: [{ description: "a", quantity: 1, unitPrice: 100, iva: 14 }, { description: "b", quantity: 1, unitPrice: 30, iva: 0 }], discount: 3, total: 141 }));
    expect(r.slice(2, 5)).toEqual([["Desconto", "-3,00"], ["IVA 14% s/ 97,92", "13,70"], ["Isento s/ 29,38", "0,00"]]);
  });

  it("an internal document prints neither the QR code nor the certification; a copy says so", async () => {
    const d = await paper({ ...fr, internal: true, qrData: "x" }, { copy: true, storeName: "Loja Centro", postoName: "Caixa 2" });
    expect(d.querySelector('img[alt="QR"]')).toBeNull();
    expect(lines(d)).not.toContain(CERTIFICATION_TEXT);
    expect(lines(d)).toContain("Factura-Recibo · 2.ª via");
    expect(lines(d)).toContain("Loja Centro");
    expect(lines(d).some((l) => l?.endsWith(" · Caixa 2"))).toBe(true);
  });

  it("a company with nothing but its name and tax id prints just those; no tax-authority number, no line", async () => {
    const d = await paper({ ...fr, agtDocumentNo: null, agtStatus: "PENDING" }, {}, { ...tenant, company: { ...tenant.company, address: "", phone: "" } });
    expect(lines(d).slice(0, 5)).toEqual(["Kianda, Lda", "NIF 5000000000", "", "Factura-Recibo · Original", "FR 2026/12"]);
  });

  it("every data text reaches the paper as written, markup and quotes included", async () => {
    const bad = '<script>x</script> "a" & b';
    const d = await paper(
      {
        ...fr,
        invoiceType: bad,
        invoiceNumber: bad,
        agtDocumentNo: bad,
        issuedByName: bad,
        customerName: bad,
        customerNif: bad,
        items: [{ description: bad, quantity: 1, unitPrice: 1, iva: 14 }],
        payments: [{ method: bad, amount: 1 }],
        scheme: bad,
        notes: bad,
        qrData: null,
      },
      { storeName: bad, postoName: bad },
      { ...tenant, nif: bad, logoUrl: 'http://x/" onerror="alert(1)', company: { ...tenant.company, name: bad, address: bad, phone: bad } },
    );
    expect(d.querySelectorAll("script")).toHaveLength(0);
    expect(d.querySelector("img")?.getAttribute("onerror")).toBeNull();
    const text = lines(d);
    for (const expected of [bad, "NIF " + bad, "Tel. " + bad, bad + " · Original", "Operador: " + bad, "Cliente: " + bad, "NIF: " + bad, "Isenção: " + bad])
      expect(text).toContain(expected);
    expect(rows(d).some((r) => r[0] === bad)).toBe(true);
  });
});

describe("printReceipt", () => {
  beforeEach(() => {
    api.get.mockReset();
    api.printed.mockReset();
    api.printed.mockResolvedValue({ copy: false });
    printed.layout.mockReset();
    printed.layout.mockResolvedValue("printed");
  });
  afterEach(() => vi.useRealTimers());

  it("marks a print of a document counted printed before as a copy, and names the job after the document", async () => {
    api.get.mockResolvedValue(stored({ printCount: 1 }));
    api.printed.mockResolvedValue({ copy: true });
    await printReceipt("FR 2026/12", tenant, { copy: false });
    const [html, title, format] = printed.layout.mock.calls[0];
    expect(html).toContain("Factura-Recibo · 2.ª via");
    expect(title).toBe("2026-03-06 00h30 FR 2026-12 Talão 2.ª via");
    expect(format).toBe("80mm");
  });

  it.each([
    ["the spooler took it: counted after the job", "printed", 1],
    ["its PDF window opened: counted after the job", "pdf", 1],
    ["it failed: not counted, so the next print is still the original", "failed", 0],
  ] as const)("%s", async (_name, outcome, counted) => {
    api.get.mockResolvedValue(stored({ printCount: 0 }));
    api.printed.mockResolvedValue({ copy: false });
    let end = (_o: string) => {};
    printed.layout.mockImplementation(() => new Promise((resolve) => (end = resolve)));
    const done = printReceipt("FR 2026/12", tenant);
    await vi.waitFor(() => expect(printed.layout).toHaveBeenCalledTimes(1));
    expect(api.printed).not.toHaveBeenCalled();
    expect(printed.layout.mock.calls[0][0]).not.toContain("2.ª via");
    end(outcome);
    expect(await done).toBe(outcome);
    expect(api.printed).toHaveBeenCalledTimes(counted);
  });

  it.each(["printed", "pdf", "failed"])("resolves with the job's end, once it has ended: %s", async (outcome) => {
    api.get.mockResolvedValue(stored());
    api.printed.mockResolvedValue({ copy: false });
    let end = (_o: string) => {};
    printed.layout.mockImplementation(() => new Promise((resolve) => (end = resolve)));
    let answer: string | undefined;
    const done = printReceipt("FR 2026/12", tenant).then((o) => (answer = o));
    await vi.waitFor(() => expect(printed.layout).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(answer).toBeUndefined();
    end(outcome);
    await done;
    expect(answer).toBe(outcome);
  });

  it("startReceipt resolves once the job has started, before it ends; the print is counted after its end", async () => {
    api.get.mockResolvedValue(stored({ printCount: 0 }));
    api.printed.mockResolvedValue({ copy: false });
    let end = (_o: string) => {};
    printed.layout.mockImplementation(() => new Promise((resolve) => (end = resolve)));
    const { ended } = await startReceipt("FR 2026/12", tenant);
    expect(printed.layout).toHaveBeenCalledTimes(1);
    expect(api.printed).not.toHaveBeenCalled();
    end("printed");
    expect(await ended).toBe("printed");
    expect(api.printed).toHaveBeenCalledTimes(1);
  });

  describe("laid out from the document the issue answered", () => {
    it("without reading it again: an original, with what the issue answered", async () => {
      api.printed.mockResolvedValue({ copy: false });
      const issued = { ...fr, printCount: 0, payments: [{ method: "Dinheiro", amount: 500 }], tendered: 500, change: 227 };
      const { sent, ended } = await startReceipt("FR 2026/12", tenant, {}, undefined, issued);
      await sent;
      expect(api.get).not.toHaveBeenCalled();
      const html = printed.layout.mock.calls[0][0] as string;
      expect(html).toContain("Factura-Recibo · Original");
      expect(html).toContain("Troco");
      expect(await ended).toBe("printed");
      expect(api.printed).toHaveBeenCalledTimes(1);
    });

    it("another document's answer is not taken for it: the document is read", async () => {
      api.get.mockResolvedValue(stored({ printCount: 2 }));
      await startReceipt("FR 2026/12", tenant, {}, undefined, { ...fr, invoiceNumber: "FR 2026/11", printCount: 0 });
      expect(api.get).toHaveBeenCalledWith("FR 2026/12");
      expect(printed.layout.mock.calls[0][0]).toContain("2.ª via");
    });

    it("one still without its tax-authority number waits for it as a read one does", async () => {
      vi.useFakeTimers();
      api.get.mockResolvedValue(stored());
      const started = startReceipt("FR 2026/12", tenant, {}, undefined, { ...fr, agtDocumentNo: null, agtStatus: "PENDING" });
      await vi.advanceTimersByTimeAsync(1600);
      await started;
      expect(api.get).toHaveBeenCalledTimes(1);
      expect(printed.layout.mock.calls[0][0]).toContain("FR KIA2026/12");
    });
  });

  it("waits for the tax-authority number, reloading every 1.5 s, and prints with it", async () => {
    vi.useFakeTimers();
    const waiting = { agtDocumentNo: null, agtStatus: "PENDING" };
    api.get
      .mockResolvedValueOnce(stored(waiting))
      .mockResolvedValueOnce(stored(waiting))
      .mockResolvedValueOnce(stored(waiting, { agtDocumentNo: "FR KIA2026/12", agtStatus: "VALID" }));
    api.printed.mockResolvedValue({ copy: false });
    const done = printReceipt("FR 2026/12", tenant);
    await vi.advanceTimersByTimeAsync(3000);
    await done;
    expect(api.get).toHaveBeenCalledTimes(3);
    expect(printed.layout.mock.calls[0][0]).toContain("FR KIA2026/12");
  });

  it.each([
    ["default wait: at most six reloads", undefined, 7],
    ["no wait: printed at once", 0, 1],
  ])("%s", async (_n, wait, calls) => {
    vi.useFakeTimers();
    api.get.mockResolvedValue(stored({ agtDocumentNo: null, agtStatus: "PENDING" }));
    api.printed.mockResolvedValue({ copy: false });
    const done = printReceipt("FR 2026/12", tenant, {}, wait);
    await vi.advanceTimersByTimeAsync(20_000);
    await done;
    expect(api.get).toHaveBeenCalledTimes(calls);
    expect(printed.layout).toHaveBeenCalledTimes(1);
  });

  it("a failed reload ends the wait; no document rejects", async () => {
    vi.useFakeTimers();
    api.get.mockResolvedValueOnce(stored({ agtDocumentNo: null, agtStatus: "PENDING" })).mockRejectedValueOnce(new Error("rede"));
    api.printed.mockResolvedValue({ copy: false });
    const done = printReceipt("FR 2026/12", tenant);
    await vi.advanceTimersByTimeAsync(2000);
    await done;
    expect(api.get).toHaveBeenCalledTimes(2);
    vi.useRealTimers();

    api.get.mockRejectedValue(new ApiError("Documento não encontrado.", "NOT_FOUND", 404));
    await expect(printReceipt("X", tenant)).rejects.toThrow("Documento não encontrado.");
    // The paper is out: a count the service could not take does not turn it into a failure.
    api.get.mockResolvedValue(stored());
    api.printed.mockRejectedValue(new Error("Precisa de internet para isto."));
    await expect(printReceipt("X", tenant)).resolves.toBe("printed");
  });
});
