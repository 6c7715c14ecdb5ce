import { describe, expect, it, vi } from "vitest";
import { accountantCsvName, accountantCsvRows, csvMoney, luandaDate, gatherPdfs, invoicesZipName, missingListEntry, zipCandidates, type ExportDocument } from "./accountantExports";
import type { ZipEntry } from "./zip";
import { round2 } from "../domain/money";

const doc = (over: Partial<ExportDocument>): ExportDocument => ({ invoiceType: "FR", invoiceNumber: "FR 2026/1", issuedAt: "2026-03-02T10:00:00Z", total: 114, taxes: 14, ...over });

describe("accountant CSV", () => {
  it.each([
    [1234.5, "1234,50"],
    [-12.3, "-12,30"],
    [0.005, "0,01"],
    [4.515, "4,52"],
  ])("money(%s) = %s", (x, text) => expect(csvMoney(x)).toBe(text));

  it("lists sales, credit notes and expenses by date, leaving out pro-formas, receipts of invoices and test data", () => {
    const { rows, sales, expenses } = accountantCsvRows(
      [
        doc({ invoiceType: "FT", invoiceNumber: "FT 2026/1", status: "CONVERTED", issuedAt: "2026-03-01T09:00:00Z" }),
        doc({ invoiceNumber: "FR 2026/2", convertedFrom: "FT 2026/1", issuedAt: "2026-03-03T09:00:00Z" }),
        doc({ invoiceNumber: "FR 2026/4", convertedFrom: "PF 2026/1", issuedAt: "2026-03-03T10:00:00Z" }),
        doc({ invoiceType: "PROFORMA", invoiceNumber: "PF 2026/2" }),
        doc({ invoiceType: "FT", invoiceNumber: "FT 2026/2", agtDocumentNo: "FT5417/2026/2", customerName: "=Hotel" }),
        doc({ invoiceType: "NC", invoiceNumber: "NC 2026/1", total: 11.4, taxes: 1.4, issuedAt: "2026-03-03T11:00:00Z" }),
        doc({ invoiceNumber: "FR 2026/3", mock: true }),
      ],
      [
        { date: "2026-03-02", supplierName: "ENDE", category: "agua_luz", base: 877.19, iva: 14, ivaAmount: 122.81, total: 1000 },
        { date: "2026-03-02", supplierName: "Teste", category: "outras", base: 100, iva: 0, ivaAmount: 0, total: 100, mock: true },
      ],
      (k) => (k === "agua_luz" ? "Água e luz" : k),
    );
    expect(sales).toBe(3);
    expect(expenses).toBe(1);
    expect(rows.map((r) => [r[0], r[1], r[2], r[10]])).toEqual([
      ["Data", "Movimento", "Documento", "Estado"],
      ["2026-03-01", "Venda", "Factura FT 2026/1", "Pago"],
      ["2026-03-02", "Venda", "Factura FT5417/2026/2", "Por receber"],
      ["2026-03-02", "Despesa", "", ""],
      ["2026-03-03", "Venda", "Factura-Recibo FR 2026/4", "Pago"],
      ["2026-03-03", "Venda", "Nota de Crédito NC 2026/1", "Creditado"],
    ]);
    expect(rows[2].slice(6)).toEqual(["100,00", "", "14,00", "114,00", "Por receber"]);
    expect(rows[3].slice(5)).toEqual(["Água e luz", "877,19", "14", "122,81", "1000,00", ""]);
    expect(rows[5].slice(6, 10)).toEqual(["-10,00", "", "-1,40", "-11,40"]);
    expect(accountantCsvName({ from: "2026-01-01", type: "quarter" })).toBe("contabilidade-2026-01-quarter.csv");
  });

  // An invoice of 3 420 credited by 1 140 and then paid: the file sums to 2 280, as the accounts do.
  it("adds up to the accounts: VAT after the discount, a credited and converted invoice once", () => {
    const table = { description: "Mesa", quantity: 3, unitPrice: 1000, iva: 14 };
    const { rows } = accountantCsvRows(
      [
        doc({ invoiceType: "FT", invoiceNumber: "FT 2026/1", status: "CONVERTED", items: [table], total: 3420, taxes: 420 }),
        doc({ invoiceType: "NC", invoiceNumber: "NC 2026/1", creditedFrom: "FT 2026/1", items: [{ ...table, quantity: 1 }], total: 1140, taxes: 140 } as Partial<ExportDocument>),
        doc({ invoiceNumber: "FR 2026/2", convertedFrom: "FT 2026/1", items: [{ ...table, quantity: 2 }], total: 2280, taxes: 280 }),
        doc({ invoiceNumber: "FR 2026/3", items: [{ description: "Cadeira", quantity: 3, unitPrice: 2000, iva: 14 }], discount: 684, total: 6156, taxes: 840 }),
      ],
      [],
      (k) => k,
    );
    const sum = (col: number) => round2(rows.slice(1).reduce((s, r) => s + Number(String(r[col]).replace(",", ".")), 0));
    expect([sum(6), sum(8), sum(9)]).toEqual([2000 + 5400, 280 + 756, 2280 + 6156]);
  });

  // Luanda is UTC+1 all year: the hour before UTC midnight is already the next day.
  it.each([
    ["2026-03-16T23:30:00Z", "2026-03-17"],
    ["2026-03-16T23:30:00.000+00:00", "2026-03-17"],
    ["2026-03-16T22:59:59.999Z", "2026-03-16"],
    ["2026-03-16T23:00:00Z", "2026-03-17"],
    ["2026-02-28T23:05:00Z", "2026-03-01"],
    ["2026-12-31T23:00:00Z", "2027-01-01"],
    ["2026-03-17T00:30:00+01:00", "2026-03-17"],
  ])("a sale issued at %s is filed on %s", (issuedAt, day) => {
    expect(luandaDate(issuedAt)).toBe(day);
    expect(accountantCsvRows([doc({ issuedAt })], [], (k) => k).rows[1][0]).toBe(day);
  });
});

describe("invoices ZIP", () => {
  it.each([
    ["Março de 2026", "facturas-março-de-2026.zip"],
    ["1.º trimestre de 2026", "facturas-1-trimestre-de-2026.zip"],
    ["2026", "facturas-2026.zip"],
  ])("%s is saved as %s", (title, name) => expect(invoicesZipName(title)).toBe(name));

  it("leaves out test, local and internal documents, and pro-formas unless asked", () => {
    const docs = [doc({}), doc({ mock: true }), doc({ internal: true }), doc({ invoiceType: "PROFORMA" })];
    expect(zipCandidates(docs, false)).toMatchObject({ withoutPdf: 2 });
    expect(zipCandidates(docs, false).pdfs).toHaveLength(1);
    expect(zipCandidates(docs, true).pdfs).toHaveLength(2);
  });

  it("ten documents of which three fail: seven PDFs, the three listed, never more than four at once", async () => {
    const docs = Array.from({ length: 10 }, (_, i) => doc({ invoiceNumber: `FR 2026/${i + 1}` }));
    let running = 0;
    let most = 0;
    const progress: number[] = [];
    const entries: ZipEntry[] = [];
    const out = await gatherPdfs(
      docs,
      async (n) => {
        running++;
        most = Math.max(most, running);
        await new Promise((r) => setTimeout(r, 5));
        running--;
        if (/\/(3|6|9)$/.test(n)) throw new Error("sem resposta");
        return new Uint8Array([1]);
      },
      new AbortController().signal,
      (p) => progress.push(p.done),
      (e) => entries.push(e),
    );
    expect(most).toBe(4);
    expect(entries).toHaveLength(7);
    expect(out?.got).toBe(7);
    expect(out?.failed.map((d) => d.invoiceNumber).sort()).toEqual(["FR 2026/3", "FR 2026/6", "FR 2026/9"]);
    expect(progress.at(-1)).toBe(10);
    expect(new TextDecoder().decode(missingListEntry(out!.failed).data).split("\r\n")).toHaveLength(6);
  });

  it("two documents with the same file name get (2); an abort gives nothing and starts no more fetches", async () => {
    const same = [doc({ invoiceNumber: "FR 2026/1" }), doc({ invoiceNumber: "FR 2026:1" })];
    const entries: ZipEntry[] = [];
    await gatherPdfs(same, async () => new Uint8Array([1]), new AbortController().signal, () => {}, (e) => entries.push(e));
    expect(entries.map((e) => e.path).sort()).toEqual(["Factura-Recibo/FR 2026_1 (2).pdf", "Factura-Recibo/FR 2026_1.pdf"]);
    const abort = new AbortController();
    let started = 0;
    const handed: ZipEntry[] = [];
    const many = Array.from({ length: 20 }, (_, i) => doc({ invoiceNumber: `FR ${i}` }));
    const aborted = await gatherPdfs(
      many,
      async () => {
        started++;
        abort.abort();
        return new Uint8Array([1]);
      },
      abort.signal,
      () => {},
      (e) => handed.push(e),
    );
    expect(aborted).toBeNull();
    expect(started).toBe(1);
    expect(handed).toEqual([]);
  });

  it("a worker takes no next document until its PDF is written: at most four are held however slow the writing", async () => {
    const docs = Array.from({ length: 12 }, (_, i) => doc({ invoiceNumber: `FR 2026/${i + 1}` }));
    const pendingWrites: (() => void)[] = [];
    let fetched = 0;
    const run = gatherPdfs(
      docs,
      async () => {
        fetched++;
        return new Uint8Array([1]);
      },
      new AbortController().signal,
      () => {},
      () => new Promise<void>((resolve) => pendingWrites.push(resolve)),
    );
    await vi.waitFor(() => expect(pendingWrites).toHaveLength(4));
    await new Promise((r) => setTimeout(r, 10));
    expect(fetched).toBe(4);
    while (pendingWrites.length > 0 || fetched < 12) {
      pendingWrites.splice(0).forEach((go) => go());
      await new Promise((r) => setTimeout(r, 1));
    }
    pendingWrites.splice(0).forEach((go) => go());
    expect((await run)?.got).toBe(12);
  });

  it("a failed write stops every worker and is no missing PDF", async () => {
    const docs = Array.from({ length: 12 }, (_, i) => doc({ invoiceNumber: `FR 2026/${i + 1}` }));
    let fetched = 0;
    let writes = 0;
    const run = gatherPdfs(
      docs,
      async () => {
        fetched++;
        await new Promise((r) => setTimeout(r, 1));
        return new Uint8Array([1]);
      },
      new AbortController().signal,
      () => {},
      async () => {
        if (++writes === 2) throw new Error("disco cheio");
      },
    );
    await expect(run).rejects.toThrow("disco cheio");
    await new Promise((r) => setTimeout(r, 20));
    // The two first rounds at most: nobody takes a document after the failure is known.
    expect(fetched).toBeLessThanOrEqual(5);
  });
});
