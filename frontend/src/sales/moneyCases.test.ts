// The money table that the cloud service runs too: a row that the page computes differently from
// the figures written there fails here, and the service's test holds it to the same figures.
import { describe, expect, it } from "vitest";
import cases from "../../../tests/fixtures/money-cases.json";
import { amountByLines, creditBody, type CreditForm } from "./actions/creditRules";
import { closeSessionLocally } from "../core/offline/saleMath";
import type { JsonObject } from "../core/offline/rows";
import { addToCartLines, type CartLine } from "./counter/cart";
import { closingFigures, sangriaProblem, type Amounts, type CashMovement } from "../domain/cash";
import { paymentFigures, saleTotalPayable } from "./counter/payment";
import { documentTotals, grossUnitPrice, moneyBoundProblem } from "../domain/vat";
import { conversionBlockReason } from "./docs";
import type { Invoice } from "../domain/documents";
import { DISCOUNT_OVER_TOTAL, missingEntries, type EditorForm } from "./editor/editorRules";
import { round2 } from "../domain/money";
import { countsAsSale, vatByRate, vatCharged } from "../domain/vat";

type Priced = { quantity: number; unitPrice: number; iva: number };

/** The cart as the counter builds it from what was typed, one product a line. */
function cartOf(lines: readonly Priced[]): CartLine[] {
  let cart: CartLine[] = [];
  lines.forEach((l, i) => {
    cart = addToCartLines(cart, { id: "p" + i, type: "fisico", name: "Artigo " + i, price: l.unitPrice, iva: l.iva }, l.quantity).lines;
  });
  return cart;
}

function editorForm(lines: readonly Priced[], discount: number): EditorForm {
  return {
    type: "PROFORMA",
    customer: { name: "Cliente", nif: "999999999", address: "", phone: "" },
    lines: lines.map((l, i) => ({ key: i + 1, description: "Artigo " + i, ...l })),
    paymentMethod: "",
    scheme: "M00",
    discount,
    notes: "",
    paper: "A4",
    validity: 30,
  };
}

describe("money cases shared with the service", () => {
  it.each(cases.carts.map((c) => [c.name, c] as const))("cart: %s", (_name, c) => {
    const cart = cartOf(c.lines);
    expect(cart.map((l) => l.quantity)).toEqual(c.quantities);
    expect(cart.map((l) => round2(l.quantity * grossUnitPrice(l)))).toEqual(c.lineTotals);
    const t = documentTotals(cart, c.discount);
    expect([round2(t.subtotal), round2(t.taxes), round2(t.total)]).toEqual([c.subtotal, c.taxes, c.total]);
    expect(vatByRate(cart, c.discount)).toEqual(c.vatByRate);
    expect(saleTotalPayable(t.total)).toBe(c.issuable);
  });

  it.each(cases.discounts.map((c) => [c.name, c] as const))("discount: %s", (_name, c) => {
    expect(missingEntries(editorForm(c.lines, c.discount)).includes(DISCOUNT_OVER_TOTAL)).toBe(c.refused);
  });

  it.each(cases.payments.map((c) => [c.name, c] as const))("payment: %s", (_name, c) => {
    const last = c.payments[c.payments.length - 1];
    const f = paymentFigures(c.total, c.payments.slice(0, -1), last.method, last.amount);
    expect([f.payable, f.problem]).toEqual([c.payable, c.problem]);
  });

  it.each(cases.conversions.map((c) => [c.name, c] as const))("conversion: %s", (_name, c) => {
    expect(conversionBlockReason(c.document as Partial<Invoice>)).toBe(c.refused);
  });

  it.each(cases.tills.map((c) => [c.name, c] as const))("till closing: %s", (_name, c) => {
    const session = { openingFloat: c.openingFloat, movements: c.movements as CashMovement[], sales: { count: 1, total: 0, refundsTotal: c.refundsTotal, byMethod: c.byMethod as unknown as Amounts } };
    const figures = closingFigures(session, c.declared as Amounts);
    expect([figures.expected, figures.difference]).toEqual([c.expected, c.difference]);
    // A closing made without network gives the same figures.
    const offline = closeSessionLocally({ id: "cs1", status: "OPEN", ...session } as unknown as JsonObject, c.declared, undefined, "2026-01-01T00:00:00.000Z");
    expect([offline.expected, offline.difference]).toEqual([c.expected, c.difference]);
  });

  it.each(cases.bounds.map((c) => [c.name, c] as const))("money bound: %s", (_name, c) => {
    expect(moneyBoundProblem(c.lines, c.discount)).toBe(c.refused);
  });

  it.each(cases.sangrias.map((c) => [c.name, c] as const))("sangria: %s", (_name, c) => {
    const session = { openingFloat: c.openingFloat, movements: c.movements as CashMovement[], sales: { count: 1, total: 0, refundsTotal: c.refundsTotal, byMethod: c.byMethod as unknown as Amounts } };
    expect(sangriaProblem(session, c.amount)).toBe(c.refused);
  });

  // The service's half of this table decides which till pays; the page's is to name the refunding
  // computer's station in every credit note's request, and no station when it is none.
  it.each(cases.refunds.map((c) => [c.name, c] as const))("refund: %s", (_name, c) => {
    const form: CreditForm = { mode: "full", reason: "Devolução", restock: true, taken: {}, items: [], code: null };
    const postoId = c.refundFrom === null ? null : "po-" + c.refundFrom;
    const body = creditBody({ invoiceNumber: "FR 2026/1", invoiceType: "FR" } as Invoice, form, postoId);
    expect(body.postoId).toBe(postoId ?? undefined);
    expect("postoId" in body).toBe(postoId !== null);
  });

  it.each(cases.creditNotes.map((c) => [c.name, c] as const))("credit note: %s", (_name, c) => {
    const taken = Object.fromEntries(c.take.map((t) => [t.index, t.quantity]));
    expect(amountByLines({ invoiceNumber: "X", ...c.document } as Invoice, taken)).toBe(c.amount);
  });

  it.each(cases.sales.map((c) => [c.name, c] as const))("sale: %s", (_name, c) => {
    const doc = c.document as unknown as { invoiceType: string; convertedFrom?: string; total: number; items: Priced[]; discount: number; taxes: number };
    expect(countsAsSale(doc)).toBe(c.counts);
    if (!c.counts) return;
    const sign = doc.invoiceType === "NC" ? -1 : 1;
    expect([sign * doc.total, sign * vatCharged(doc), round2(sign * (doc.total - vatCharged(doc)))]).toEqual([c.total, c.vat, c.base]);
  });
});
