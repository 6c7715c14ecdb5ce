import { afterEach, describe, expect, it, vi } from "vitest";
import type { Tenant } from "../../core/session/types";
import { formatKz } from "../../domain/format";
import { toaster } from "../../shell/widgets/toaster";
import type { Invoice } from "../../domain/documents";
import { a4TotalRows, documentFileName, internalA4Html, openDocumentPdf } from "./documentOutputs";

const TENANT = { nif: "5417000000", logoUrl: null, company: { name: "Loja <Ana>", address: "Rua 1", phone: "", email: "", iban: "AO06000000000000000000000", bankName: "" } } as Pick<Tenant, "company" | "nif" | "logoUrl">;

// One line of 1 × 100.00 at 14 % and one of 1 × 30.00 at 0 %, with a discount of 3.00.
const DOC: Invoice = {
  invoiceNumber: "FT 2026/3",
  invoiceType: "FT",
  internal: true,
  issuedAt: "2026-03-05T10:00:00Z",
  issuedByName: "Beto",
  customerName: "Cliente & Filhos",
  customerNif: "5000000000",
  customerAddress: "Bairro Azul",
  items: [
    { description: "Cadeira", quantity: 1, unitPrice: 100, iva: 14 },
    { description: "Livro", quantity: 1, unitPrice: 30, iva: 0 },
  ],
  discount: 3,
  total: 141,
  scheme: "M00",
  notes: "Entregar de manhã",
};

const sheet = (html: string) => new DOMParser().parseFromString(html, "text/html");
const texts = (d: Document, css: string) => [...d.querySelectorAll(css)].map((e) => e.textContent?.trim());

afterEach(() => vi.restoreAllMocks());

describe("the A4 of an internal document", () => {
  it("lays out the lines, the VAT summary after the discount and the notes", () => {
    const d = sheet(internalA4Html(DOC, TENANT));
    expect(d.querySelector(".doc-title")?.textContent).toBe("Factura");
    expect(texts(d, ".doc-meta")[1]).toBe("Operador: Beto");
    expect(texts(d, ".card-line")).toEqual(["Cliente & Filhos", "NIF 5000000000", "Bairro Azul", "A crédito", "IBAN AO06000000000000000000000"]);
    expect(texts(d, "table.t tbody tr").length).toBe(2);
    expect(texts(d, "table.t tbody tr:nth-child(2) td")).toEqual(["Livro", "1", formatKz(30), "Isento", formatKz(30)]);
    expect([...d.querySelectorAll(".tot")].map((t) => [...t.children].map((c) => c.textContent))).toEqual([
      ["Subtotal c/ IVA", formatKz(144)],
      ["Desconto", "-" + formatKz(3)],
      ["Total", formatKz(141)],
      ["IVA 14% s/ " + formatKz(97.92), formatKz(13.7)],
      ["Isento s/ " + formatKz(29.38), formatKz(0)],
    ]);
    expect(d.querySelector(".notes")?.textContent).toBe("Isenção: M00 - Regime Simplificado · Entregar de manhã");
    expect(d.querySelector(".co-name")?.textContent).toBe("Loja <Ana>");
  });

  it("an FR shows its payment method, and a document without notes has none", () => {
    const d = sheet(internalA4Html({ ...DOC, invoiceType: "FR", paymentMethod: "TPA", scheme: null, notes: null, discount: 0 }, TENANT));
    expect(texts(d, ".card-line")[3]).toBe("TPA");
    expect(d.querySelector(".notes")).toBeNull();
    expect(texts(d, ".tot span:first-child").slice(0, 2)).toEqual(["Total", "IVA 14% s/ " + formatKz(100)]);
  });

  // Whole cents of a printed amount ("8 132,22 Kz", "-100,55 Kz", "IVA 14% s/ 7 541,06 Kz").
  const cents = (text: string) => Math.round(Number(text.replace(/^.*s\/ /, "").replace(/[^\d,-]/g, "").replace(",", ".")) * 100);
  const line = (quantity: number, unitPrice: number, iva: number) => ({ description: "x", quantity, unitPrice, iva });

  it.each([
    ["mixed rates with a discount", [line(3, 1999.99, 14), line(7.5, 123.45, 7), line(2, 888.8, 5), line(1, 399.9, 0)], 100.55],
    ["three-decimal quantities and half cents", [line(1.003, 100.34, 14), line(2.001, 104.99, 14), line(0.333, 10.05, 0)], 0.35],
    ["one rate, a discount of almost everything", [line(1, 100, 14)], 113.99],
    ["no discount", [line(2, 100, 14), line(1, 30, 0)], 0],
  ])("what the totals box prints adds up: %s", (_n, items, discount) => {
    const gross = items.reduce((sum, l) => sum + l.quantity * Math.round(l.unitPrice * (1 + l.iva / 100) * 100) / 100, 0);
    const total = Math.round((gross - discount) * 100) / 100;
    const rows = a4TotalRows({ items, discount, total });
    const at = rows.findIndex((r) => r.strong);
    expect(rows[at]).toEqual({ label: "Total", value: formatKz(total), strong: true });
    const above = rows.slice(0, at).map((r) => cents(r.value));
    // Above the total: the lines' sum less the discount, and nothing else.
    expect(above.length === 0 ? cents(rows[at].value) : above[0] + above[1]).toBe(cents(rows[at].value));
    expect(above.length).toBe(discount ? 2 : 0);
    // Under it: the VAT summary, its bases and VAT adding up to the same total.
    const vat = rows.slice(at + 1);
    expect(vat.reduce((sum, r) => sum + cents(r.label) + cents(r.value), 0)).toBe(cents(rows[at].value));
  });

  it("names its file after the date in Luanda, the number and the type", () => {
    expect(documentFileName(DOC)).toBe("2026-03-05 11h00 FT 2026-3 Factura");
  });
});

describe("openDocumentPdf", () => {
  it("tells a failed load by toast, with the service's message", async () => {
    const toast = vi.spyOn(toaster, "create");
    await openDocumentPdf(() => Promise.reject(new Error("Erro 404. Tente novamente.")), "x.pdf");
    expect(toast).toHaveBeenCalledWith({ type: "error", title: "Não foi possível abrir o PDF", description: "Erro 404. Tente novamente." });
  });
});
