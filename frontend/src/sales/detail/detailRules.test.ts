import { describe, expect, it } from "vitest";
import { POS_PAYMENT_METHODS } from "../../domain/constants";
import type { AgtError, Invoice } from "../../domain/documents";
import { agtErrorText, convertedTarget, detailView, historyEntries, initialConvertMethod } from "./detailRules";

const doc = (extra: Partial<Invoice> = {}): Invoice => ({ invoiceNumber: "FT 2026/15", invoiceType: "FT", items: [], total: 114, ...extra });

describe("agtErrorText", () => {
  it.each<[string, AgtError, string]>([
    ["a text", "NIF inválido", "NIF inválido"],
    ["descricao with codigo", { descricao: "Documento rejeitado", codigo: "E-301" }, "E-301: Documento rejeitado"],
    ["message before description", { message: "Primeira", description: "Segunda", code: 7 }, "7: Primeira"],
    ["only a code", { code: "E-9" }, "Erro E-9"],
    ["an empty record", {}, "A AGT recusou o documento."],
  ])("%s", (_name, entry, text) => {
    expect(agtErrorText(entry)).toBe(text);
  });
});

describe("detailView", () => {
  it("shows the platform's view of a document the application does not know", () => {
    const v = detailView(
      { invoice: { invoiceType: "FT", items: [{ description: "Caixa" }, { quantity: 2, unitPrice: 5, iva: 14 }], customer: { name: "Ana", nif: "5000000000" }, total: 11.4, invoiceUrl: "/pdf" } },
      true,
    );
    expect(v.doc).toBeNull();
    expect([v.type, v.customerName, v.customerNif, v.total, v.pdfUrl]).toEqual(["FT", "Ana", "5000000000", 11.4, "/pdf"]);
    expect(v.lines).toEqual([
      { description: "Caixa", quantity: 0, unitPrice: 0, iva: 0 },
      { description: "", quantity: 2, unitPrice: 5, iva: 14 },
    ]);
    expect(v.blockReason).toBe("Este documento não está no Zuvarento.");
    expect(v.convertible).toBe(false);
  });

  it("lays the platform's newer state over the record and never clears a known number", () => {
    const v = detailView({ local: doc({ agtStatus: "PENDING", agtDocumentNo: "FT5/2026/15" }), invoice: { agtStatus: "VALID", agtDocumentNo: "" } }, true);
    expect([v.doc?.agtStatus, v.doc?.agtDocumentNo]).toEqual(["VALID", "FT5/2026/15"]);
  });

  it.each<[string, Partial<Invoice>, boolean, boolean]>([
    ["an FT", {}, true, false],
    ["a pro-forma", { invoiceType: "PROFORMA" }, true, false],
    ["a test FT", { mock: true }, false, false],
    ["an FT converted, receipt unknown", { status: "CONVERTED" }, false, true],
    ["an FT converted into a known receipt", { status: "CONVERTED", convertedTo: "FR 2026/2" }, false, false],
    ["an emulator FT converted", { status: "CONVERTED", local: true }, false, false],
    ["an FR", { invoiceType: "FR" }, false, false],
    ["an FT with a partial credit note", { creditStatus: "RECTIFICADA", creditedTotal: 40, creditedQty: [1] }, true, false],
    ["an FT cancelled by credit notes", { creditStatus: "ANULADA", creditedTotal: 100 }, false, false],
    ["a pro-forma of 0", { invoiceType: "PROFORMA", total: 0 }, false, false],
    ["a pro-forma of -0.01", { invoiceType: "PROFORMA", total: -0.01 }, false, false],
    ["a pro-forma of 0.004, shown as 0,00", { invoiceType: "PROFORMA", total: 0.004 }, false, false],
  ])("%s: convertible %s, recoverable %s", (_name, extra, convertible, recoverable) => {
    const v = detailView({ local: doc(extra) }, true);
    expect([v.convertible, v.recoverable]).toEqual([convertible, recoverable]);
  });
});

describe("history", () => {
  it("lists what happened, in order", () => {
    const entries = historyEntries(doc({ issuedAt: "2026-01-02T10:00:00Z", convertedFrom: "PF 2026/1", agtCheckedAt: "2026-01-02T11:00:00Z", status: "CONVERTED", convertedTo: "FR 2026/3" }), null);
    expect(entries.map((e) => [e.title, e.link?.label ?? null])).toEqual([
      ["Documento emitido", null],
      ["Conversão da factura PF 2026/1", "Ver factura original"],
      ["Estado AGT verificado", null],
      ["Convertida em FR 2026/3", "Ver recibo"],
    ]);
    expect(historyEntries(doc({ invoiceType: "PROFORMA", validUntil: "2026-02-01" }), null).map((e) => e.title)).toEqual(["Documento emitido", "Validade"]);
  });
});

describe("conversion", () => {
  it.each([
    ["a counter method", "Dinheiro", "Dinheiro"],
    ["E-Kwanza, which the counter does not offer", "E-Kwanza", null],
    ["none", null, null],
  ])("starts from %s", (_name, method, chosen) => {
    expect(initialConvertMethod(doc({ paymentMethod: method }), POS_PAYMENT_METHODS)).toBe(chosen);
  });

  it.each([
    ["a new number", "FR 2026/3", "FR 2026/3"],
    ["the same number", "FT 2026/15", null],
    ["no number", "", null],
  ])("after %s goes to %s", (_name, answered, target) => {
    expect(convertedTarget("FT 2026/15", answered)).toBe(target);
  });
});
