import { describe, expect, it } from "vitest";
import type { Invoice } from "../../domain/documents";
import { applyOverrides, csvRows, documentPath, exportFileName, listIsWaiting, monthChoices, refreshToast, reuseDraft, rowKey, rowStateText, withOverrides } from "./listRules";

const doc = (extra: Partial<Invoice> = {}): Invoice => ({ invoiceNumber: "FR 2026/1", invoiceType: "FR", items: [], ...extra });

describe("month and type choices", () => {
  it("offers all months, then the 24 months back from the current one, newest first", () => {
    const months = monthChoices(new Date(2026, 0, 31, 23, 0));
    expect(months).toHaveLength(25);
    expect(months[0]).toEqual({ value: "", label: "Todos os meses" });
    expect(months[1]).toEqual({ value: "2026-01", label: "janeiro de 2026" });
    expect(months[2].value).toBe("2025-12");
    expect(months[24].value).toBe("2024-02");
  });
});

describe("tax-authority overrides and the waiting list", () => {
  const pending = doc({ agtStatus: "PENDING" });
  it("lays the later answer over the rows of the same number, at once", () => {
    let o = withOverrides({}, { documents: [{ invoiceNumber: "FR 2026/1", agtStatus: "PENDING", agtDocumentNo: null }] });
    o = withOverrides(o, { documents: [{ invoiceNumber: "FR 2026/1", agtStatus: "VALID", agtDocumentNo: "FR5000/2026/1" }] });
    expect(withOverrides(o, { documents: [] })).toBe(o);
    const [row, other] = applyOverrides([pending, doc({ invoiceNumber: "FR 2026/2", agtStatus: "PENDING" })], o);
    expect([row.agtStatus, row.agtDocumentNo]).toEqual(["VALID", "FR5000/2026/1"]);
    expect(other.agtStatus).toBe("PENDING");
    expect(listIsWaiting([row], true)).toBe(false);
  });

  it.each<[string, Invoice[], boolean, boolean]>([
    ["one row waiting, online", [pending], true, true],
    ["the same offline", [pending], false, false],
    ["every row validated", [doc({ agtStatus: "VALID", agtDocumentNo: "N1" })], true, false],
    ["a queued sale", [doc({ _pending: true, invoiceNumber: "" })], true, false],
    ["a converted invoice without a number", [doc({ invoiceType: "FT", status: "CONVERTED" })], true, false],
    ["a pro-forma", [doc({ invoiceType: "PROFORMA" })], true, false],
    ["a fiscal row with no state yet", [doc({ agtStatus: null })], true, true],
  ])("%s: waiting %s", (_name, rows, online, expected) => {
    expect(listIsWaiting(rows, online)).toBe(expected);
  });
});

describe("the manual check's toast", () => {
  it.each([
    ["nothing checked", { checked: 0 }, { type: "info", title: "Não há documentos à espera da AGT" }],
    ["no answer figures", {}, { type: "info", title: "Não há documentos à espera da AGT" }],
    ["one updated", { checked: 3, updated: 1 }, { type: "success", title: "1 actualizado", description: "3 verificados na AGT." }],
    ["two updated", { checked: 3, updated: 2 }, { type: "success", title: "2 actualizados", description: "3 verificados na AGT." }],
    ["none changed", { checked: 2, updated: 0 }, { type: "info", title: "Nenhum estado mudou", description: "2 verificados: a AGT ainda está a validar." }],
  ])("%s", (_name, answer, toast) => {
    expect(refreshToast(answer)).toEqual(toast);
  });
});

describe("CSV export", () => {
  it("writes the columns in order, each document on its day in Luanda", () => {
    const rows = csvRows([
      doc({ issuedAt: "2025-03-31T23:30:00.000Z", customerName: "Ana", customerNif: "5000000000", paymentMethod: "TPA", subtotal: 100, taxes: 14, total: 114, agtStatus: "VALID" }),
      doc({ invoiceNumber: "PF 2026/1", invoiceType: "PROFORMA" }),
    ]);
    expect(rows[0]).toEqual(["Número", "Tipo", "Data", "Cliente", "NIF cliente", "Pagamento", "Base", "IVA", "Total", "Estado AGT"]);
    // 23:30 UTC on 31 March is 00:30 on 1 April in Luanda.
    expect(rows[1]).toEqual([{ text: "FR 2026/1" }, "FR", "2025-04-01", "Ana", { text: "5000000000" }, "TPA", 100, 14, 114, "VALID"]);
    expect(rows[2]).toEqual([{ text: "PF 2026/1" }, "PROFORMA", undefined, undefined, "", undefined, undefined, undefined, undefined, undefined]);
  });

  it("writes the VAT after the document discount, and the base as the total less it", () => {
    const items = [{ description: "Cadeira", quantity: 3, unitPrice: 2000, iva: 14 }];
    const [, row] = csvRows([doc({ items, subtotal: 6000, taxes: 840, discount: 684, total: 6156 })]);
    expect(row.slice(6, 9)).toEqual([5400, 756, 6156]);
  });

  it.each([
    ["the chosen month", "2025-03", "documentos-2025-03.csv"],
    ["all months: the current one", "", "documentos-2026-12.csv"],
  ])("names the file after %s", (_name, month, name) => {
    expect(exportFileName(month, new Date(2026, 11, 15))).toBe(name);
  });
});

describe("reusing a document", () => {
  it("takes absolute quantities and prices, the product ids and the scheme", () => {
    const local = doc({
      customerName: "Ana",
      customerNif: "5000000000",
      scheme: "M11",
      items: [
        { description: "Devolvido", quantity: -2, unitPrice: -10, iva: 0, productId: "pd_1" },
        { description: "Serviço", quantity: 1.5, unitPrice: 20, iva: 14 },
      ],
    });
    expect(reuseDraft("NC 2026/1", local)).toEqual({
      from: "NC 2026/1",
      customer: { name: "Ana", nif: "5000000000", address: "" },
      items: [
        { description: "Devolvido", quantity: 2, unitPrice: 10, iva: 0, productId: "pd_1" },
        { description: "Serviço", quantity: 1.5, unitPrice: 20, iva: 14 },
      ],
      scheme: "M11",
    });
  });

  it.each([
    ["no record", null],
    ["no lines", doc()],
  ])("refuses %s", (_name, local) => {
    expect(() => reuseDraft("FR 2026/1", local)).toThrow("Este documento não tem linhas para reusar.");
  });
});

describe("rows", () => {
  it.each<[string, Partial<Invoice>, string | null]>([
    ["a queued sale", { _pending: true }, "Por emitir"],
    ["converted into a known receipt", { status: "CONVERTED", convertedTo: "FR 2026/3" }, "Convertida em FR 2026/3"],
    ["a converted test document", { status: "CONVERTED", mock: true }, "Convertida"],
    ["converted, receipt unknown", { status: "CONVERTED" }, "Convertida, recibo por recuperar"],
    ["an ordinary row: the badge", {}, null],
  ])("state of %s", (_name, extra, text) => {
    expect(rowStateText(doc(extra))).toBe(text);
  });

  it("keys a row by number, else by queue id, else by date; encodes the number once in its path", () => {
    expect(rowKey(doc({ invoiceNumber: "", _offlineId: "ob_1" }))).toBe("ob_1");
    expect(rowKey(doc({ invoiceNumber: "", issuedAt: "2026-01-01" }))).toBe("2026-01-01");
    expect(documentPath("FT 2026/15")).toBe("/app/documentos/FT%202026%2F15");
  });
});
