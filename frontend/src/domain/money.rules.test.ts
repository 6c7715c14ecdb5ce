import { describe, expect, it } from "vitest";
import type { Invoice } from "./documents";
import { round2 } from "./money";
import { agtQrContent, isAgtPending, isAwaitingAgt, mergeAgtStatus } from "./agtStatus";
import { documentTotals, grossUnitPrice, vatByRate } from "./vat";

const line = (quantity: number, unitPrice: number, iva: number) => ({ description: "x", quantity, unitPrice, iva });
const cents = (n: number) => Math.round(n * 100);

describe("gross unit price first", () => {
  it.each([
    ["100 × 0.99 at 14 %: VAT 14.00, not 13.86", [line(100, 0.99, 14)], 113, 14],
    ["3 × 99.99 at 14 %", [line(3, 99.99, 14)], 341.97, 341.97 - 299.97],
    ["4.30 at 5 % rounds half up on the decimal value", [line(1, 4.3, 5)], 4.52, 0.22],
  ])("%s", (_name, lines, total, taxes) => {
    const t = documentTotals(lines);
    expect(round2(t.total)).toBe(total);
    expect(round2(t.taxes)).toBe(round2(taxes));
  });

  it("rounds the unit price with VAT to cents", () => {
    expect(grossUnitPrice({ unitPrice: 0.99, iva: 14 })).toBe(1.13);
  });
});

describe("documentTotals", () => {
  it("lists every rate once, high to low, and takes the discount off the amount with VAT", () => {
    const t = documentTotals([line(1, 30, 0), line(1, 100, 14), line(2, 10, 14)], 3);
    expect(t.byRate.map((r) => [r.rate, round2(r.iva)])).toEqual([
      [14, 16.8],
      [0, 0],
    ]);
    expect(round2(t.subtotal)).toBe(150);
    expect(round2(t.total)).toBe(163.8);
  });

  it("gives zeros for no lines", () => {
    expect(documentTotals([])).toEqual({ subtotal: 0, byRate: [], taxes: 0, total: 0 });
  });
});

describe("vatByRate", () => {
  it.each([
    ["the worked example: the cent goes to the 14 % VAT", [line(1, 100, 14), line(1, 30, 0)], 3, [{ rate: 14, base: 97.92, iva: 13.7 }, { rate: 0, base: 29.38, iva: 0 }]],
    ["no lines: empty, no remainder step", [], 5, []],
    ["all prices 0: factor 1, zeros per rate", [line(1, 0, 14), line(2, 0, 0)], 0, [{ rate: 14, base: 0, iva: 0 }, { rate: 0, base: 0, iva: 0 }]],
    // 14 %: gross 0.57, 0 %: 0.57; net 0.13 → each 0.065 → 0.07, sum 0.14, remainder −0.01 to the higher rate
    ["equal absolute gross: the remainder goes to the higher rate", [line(1, 0.5, 14), line(1, 0.57, 0)], 1.01, [{ rate: 14, base: 0.06, iva: 0 }, { rate: 0, base: 0.07, iva: 0 }]],
    // 0 % holds the largest gross after the spread: base and gross move together
    ["a remainder on rate 0 moves its base", [line(1, 4, 14), line(1, 30, 0)], 0.72, [{ rate: 14, base: 3.92, iva: 0.55 }, { rate: 0, base: 29.37, iva: 0 }]],
    ["no discount keeps the sums", [line(2, 50, 7), line(1, 20, 5)], 0, [{ rate: 7, base: 100, iva: 7 }, { rate: 5, base: 20, iva: 1 }]],
  ])("%s", (_name, lines, discount, expected) => {
    expect(vatByRate(lines, discount)).toEqual(expected);
  });

  // A seeded generator so that a failure is reproducible.
  function mulberry32(seed: number) {
    let a = seed;
    return () => {
      a = (a + 0x6d2b79f5) | 0;
      let t = Math.imul(a ^ (a >>> 15), 1 | a);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  it("bases plus VAT add up to round2(G − discount) on random carts and discounts", () => {
    const rnd = mulberry32(20261215);
    const rates = [14, 7, 5, 0];
    for (let run = 0; run < 3000; run++) {
      const lines = Array.from({ length: 1 + Math.floor(rnd() * 8) }, () =>
        line(Math.floor(rnd() * 20000) / 1000 + 0.001, Math.floor(rnd() * 10000000) / 100, rates[Math.floor(rnd() * 4)]),
      );
      const G = lines.reduce((s, l) => s + l.quantity * grossUnitPrice(l), 0);
      const discount = rnd() < 0.2 ? 0 : Math.floor(rnd() * G * 100) / 100;
      const summary = vatByRate(lines, discount);
      const printed = summary.reduce((s, r) => s + cents(r.base) + cents(r.iva), 0);
      expect(printed, JSON.stringify({ lines, discount })).toBe(cents(round2(G - discount)));
      for (const r of summary) expect(cents(r.base) / 100).toBe(r.base);
    }
  });
});

const doc = (over: Partial<Invoice>): Invoice => ({ invoiceNumber: "FT 2025/1", invoiceType: "FT", items: [], ...over });

describe("tax-authority state", () => {
  it.each([
    ["FT rejected with its number", doc({ agtStatus: "REJECTED", agtDocumentNo: "AGT1" }), false, false],
    ["FT rejected without a number", doc({ agtStatus: "rejected" }), true, true],
    ["FT whose submission failed", doc({ agtStatus: "SUBMIT_FAILED" }), false, false],
    ["pending FT with a number stays pending", doc({ agtStatus: "PENDING", agtDocumentNo: "A" }), false, true],
    ["pro-forma in any state", doc({ invoiceType: "PROFORMA", agtStatus: "PENDING" }), false, false],
    ["internal document", doc({ internal: true }), false, false],
    ["QR data present", doc({ qrData: "x" }), false, false],
    ["number of blanks counts as none", doc({ agtDocumentNo: "   " }), true, true],
  ])("%s", (_name, d, awaiting, pending) => {
    expect(isAwaitingAgt(d)).toBe(awaiting);
    expect(isAgtPending(d)).toBe(pending);
  });

  it("mergeAgtStatus keeps what the platform does not know and never mutates the input", () => {
    const local = doc({ agtStatus: "PENDING", agtDocumentNo: null });
    expect(mergeAgtStatus(local, { agtStatus: "", agtDocumentNo: "" })).toBe(local);
    expect(mergeAgtStatus(local, null)).toBe(local);
    const merged = mergeAgtStatus(local, { agtStatus: "", agtDocumentNo: "AGT 9" });
    expect(merged).not.toBe(local);
    expect(merged).toMatchObject({ agtStatus: "PENDING", agtDocumentNo: "AGT 9" });
    expect(local.agtDocumentNo).toBeNull();
    expect(mergeAgtStatus(doc({ mock: true }), { agtStatus: "VALID" }).agtStatus).toBeUndefined();
  });

  it.each([
    ["internal never has one, even with QR data", doc({ internal: true, qrData: "q" }), "5000000000", null],
    ["QR data is the text", doc({ qrData: "q" }), "", "q"],
    ["valid with a number: the portal address, encoded", doc({ agtStatus: "valid", agtDocumentNo: " FT A/1 " }), "500 0", "https://p.example/facturacao-eletronica/consultar-fe?emissor=500%200&document=FT%20A%2F1"],
    ["a state without a QR address", doc({ agtStatus: "REJECTED", agtDocumentNo: "A" }), "5000000000", null],
    ["no company tax id", doc({ agtStatus: "VALID", agtDocumentNo: "A" }), "", null],
  ])("agtQrContent: %s", (_name, d, nif, expected) => {
    expect(agtQrContent(d, nif, "https://p.example")).toBe(expected);
  });
});
