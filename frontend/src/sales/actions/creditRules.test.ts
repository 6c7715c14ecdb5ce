import { describe, expect, it } from "vitest";
import { creditNoteBlockReason } from "../docs";
import type { Invoice } from "../../domain/documents";
import { amountByLines, canAddManualItem, canIssueCredit, creditBody, creditIssueError, documentDiscount, manualAmount, type CreditForm, type ManualItem } from "./creditRules";

const fr = (extra: Partial<Invoice> = {}): Invoice => ({ invoiceNumber: "FR 2026/1", invoiceType: "FR", items: [], total: 100, ...extra });

describe("creditNoteBlockReason", () => {
  it.each<[string, Partial<Invoice>, boolean, string | null]>([
    ["a test document", { mock: true }, true, "Documento de teste: não leva nota de crédito."],
    ["a pro-forma", { invoiceType: "PROFORMA" }, true, "Só uma Factura-Recibo ou uma Factura levam nota de crédito."],
    ["a credit note", { invoiceType: "NC" }, true, "Só uma Factura-Recibo ou uma Factura levam nota de crédito."],
    ["an FT converted into FR 2026/9", { invoiceType: "FT", status: "CONVERTED", convertedTo: "FR 2026/9" }, true, "Já foi paga: anule ou rectifique o recibo FR 2026/9."],
    ["an FT converted, receipt unknown", { invoiceType: "FT", status: "CONVERTED" }, true, "Já foi paga: anule ou rectifique o recibo."],
    ["cancelled whole", { creditStatus: "ANULADA" }, true, "Esta factura já foi anulada por notas de crédito."],
    ["credited within 0.009 of the total", { creditedTotal: 99.992 }, true, "Esta factura já foi anulada por notas de crédito."],
    ["credited 0.01 short of the total", { creditedTotal: 99.99 }, true, null],
    ["no key", {}, false, "Configure a Facturação Electrónica (chave da AGT) para emitir notas de crédito."],
    ["issued by the emulator, no key", { local: true }, false, null],
    ["internal, no key", { internal: true }, false, null],
    ["with the key", {}, true, null],
  ])("%s", (_name, extra, key, expected) => {
    expect(creditNoteBlockReason(fr(extra), key)).toBe(expected);
  });
});

// Line A: 2 × 100.00 at 14 % (gross unit 114.00); line B: 1 × 50.00 at 0 %; discount 10.00.
const D = fr({
  items: [
    { description: "A", quantity: 2, unitPrice: 100, iva: 14, productId: "pd_a" },
    { description: "B", quantity: 1, unitPrice: 50, iva: 0 },
  ],
  discount: 10,
  subtotal: 250,
  taxes: 28,
  total: 268,
});

const form = (extra: Partial<CreditForm>): CreditForm => ({ mode: "lines", reason: "Devolução", restock: true, taken: {}, items: [], code: null, ...extra });
const item = (unitPrice: number, quantity = 1, iva = 14): ManualItem => ({ description: "x", unitPrice, quantity, iva });

describe("amount by lines", () => {
  it.each<[string, Invoice, Record<number, number>, number]>([
    ["one of A: its discount share off", D, { 0: 1 }, 109.9],
    ["every line closed: the remaining total, whatever the shares", D, { 0: 2, 1: 1 }, 268],
    ["the rest after an earlier credit closes every line", { ...D, creditedQty: [1, 0], creditedTotal: 109.9 }, { 0: 1, 1: 1 }, 158.1],
    ["nothing taken", D, {}, 0],
  ])("%s", (_name, doc, taken, amount) => {
    expect(amountByLines(doc, taken)).toBe(amount);
  });

  it("reads the discount from the figures when the document has none of its own", () => {
    expect(documentDiscount({ ...D, discount: undefined })).toBe(10);
    expect(documentDiscount({ ...D, discount: undefined, total: 300 })).toBe(0);
  });
});

describe("checks before issuing", () => {
  it.each<[string, Partial<CreditForm>, string | null]>([
    ["a reason of two characters", { mode: "full", reason: " ab " }, "Indique o motivo."],
    ["full with a reason", { mode: "full" }, null],
    ["lines with nothing selected", { taken: { 0: 0 } }, "Indique quanto retira de pelo menos uma linha."],
    ["lines above what remains", { taken: { 0: 2.001 } }, "Não pode creditar mais do que falta em cada linha."],
    ["manual without items", { mode: "manual" }, "Adicione pelo menos um item."],
    ["manual 0.01 above the remaining total", { mode: "manual", items: [item(268.01, 1, 0)] }, "A nota de crédito não pode passar o que falta creditar (268,00 Kz)."],
    ["manual of exactly the remaining total", { mode: "manual", items: [item(100, 1, 14), item(154, 1, 0)] }, null],
  ])("%s", (_name, extra, expected) => {
    const f = form(extra);
    expect(creditIssueError(D, f)).toBe(expected);
    expect(canIssueCredit(D, f)).toBe(expected === null);
  });

  it("adds hand-written items from the gross unit price of each", () => {
    expect(manualAmount([item(0.99, 100), item(99.99, 3)])).toBe(113 + 341.97);
  });
});

describe("the request body", () => {
  it.each<[string, Partial<CreditForm>, Invoice, object]>([
    ["full", { mode: "full", reason: "  Engano  ", restock: false }, D, { mode: "full", reason: "Engano", restock: false }],
    ["lines in line order, zeros left out", { taken: { 1: 1, 0: 0.5 } }, D, { mode: "lines", lines: [{ index: 0, quantity: 0.5 }, { index: 1, quantity: 1 }], reason: "Devolução", restock: true }],
    ["manual at 14 %: no scheme", { mode: "manual", items: [item(10)] }, D, { mode: "manual", items: [item(10)], reason: "Devolução" }],
    ["manual at 0 %: the document's scheme", { mode: "manual", items: [item(10, 1, 0)] }, { ...D, scheme: "M11" }, { mode: "manual", items: [item(10, 1, 0)], reason: "Devolução", scheme: "M11" }],
    ["manual at 0 %: M00 without one", { mode: "manual", items: [item(10, 1, 0)] }, D, { mode: "manual", items: [item(10, 1, 0)], reason: "Devolução", scheme: "M00" }],
    ["manual at 0 %: the chosen code first", { mode: "manual", items: [item(10, 1, 0)], code: "M20" }, { ...D, scheme: "M11" }, { mode: "manual", items: [item(10, 1, 0)], reason: "Devolução", scheme: "M20" }],
  ])("%s", (_name, extra, doc, body) => {
    expect(creditBody(doc, form(extra))).toEqual(body);
    // On a station, every mode names it: its open till pays an invoice-receipt's refund.
    expect(creditBody(doc, form(extra), "po-caixa1")).toEqual({ ...body, postoId: "po-caixa1" });
  });
});

describe("adding a hand-written item", () => {
  it.each<[string, { description: string; unitPrice: number | null; quantity: number | null }, number, boolean]>([
    ["a whole item", { description: "Portes", unitPrice: 10, quantity: 1 }, 0, true],
    ["a blank description", { description: "  ", unitPrice: 10, quantity: 1 }, 0, false],
    ["no price", { description: "Portes", unitPrice: null, quantity: 1 }, 0, false],
    ["a quantity of 0", { description: "Portes", unitPrice: 10, quantity: 0 }, 0, false],
    ["the 100th", { description: "Portes", unitPrice: 10, quantity: 1 }, 99, true],
    ["a 101st", { description: "Portes", unitPrice: 10, quantity: 1 }, 100, false],
  ])("%s: %s", (_name, item, count, allowed) => {
    expect(canAddManualItem(item, count)).toBe(allowed);
  });
});
