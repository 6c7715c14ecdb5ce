import { ChakraProvider } from "@chakra-ui/react";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Tenant } from "../../core/session/types";
import { system } from "../../shell/theme/theme";
import { renderWithKit } from "../../shell/widgets/testKit";
import { InvoicePaper, type InvoicePaperProps } from "./InvoicePaper";
import { DOC_TYPES } from "../../domain/constants";
import { numberOrPlaceholder, paperBadgeBg, paperTotals, paperType } from "./paperRules";

const receipt = vi.hoisted(() => ({ html: vi.fn() }));
vi.mock("../../print/receipt", () => ({ receiptHtml: receipt.html }));

import { ReceiptPreview } from "./ReceiptPreview";

const tenant: Tenant = {
  id: "t1",
  nif: "5417000000",
  taxpayerType: "colectiva",
  company: { name: "Kianda Comércio, Lda", address: "Talatona, Luanda", phone: "", email: "", iban: "AO06004000000000000000000", bankName: "" },
  hasLogo: false,
  logoUrl: null,
  fe: { configured: true, updatedAt: null },
  feMode: "agt",
  active: true,
};

const line = (quantity: number, unitPrice: number, iva: number, description = "Água") => ({ description, quantity, unitPrice, iva });

afterEach(() => {
  cleanup();
  receipt.html.mockReset();
});

describe("the sheet's rules", () => {
  it.each([
    ["a known type", "FT", { label: "Factura", short: "FT", color: "blue" }],
    ["the brand colour is drawn as green", "FR", { label: "Factura-Recibo", short: "FR", color: "green" }],
    ["a type outside the table is drawn as FR", "XX", { label: "Factura-Recibo", short: "FR", color: "green" }],
  ])("%s", (_n, type, expected) => expect(paperType(type)).toEqual(expected));

  // WCAG's relative luminance of a #rrggbb colour and the contrast of two of them.
  const luminance = (hex: string) => {
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a: string, b: string) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };

  it.each(Object.keys(DOC_TYPES))("the %s badge's white text stands at 4.5:1 or better on its colour", (type) => {
    const bg = system.token("colors." + paperBadgeBg(type));
    expect(bg).toMatch(/^#[0-9a-f]{6}$/i);
    expect(contrast("#ffffff", bg)).toBeGreaterThanOrEqual(4.5);
  });

  it.each([
    ["an issued number", "FT", "FT 2026/3", "FT 2026/3"],
    ["no number yet", "FR", null, "FR-·····"],
    ["a pro-forma without number", "PROFORMA", "", "PF-·····"],
  ])("%s", (_n, type, number, expected) => expect(numberOrPlaceholder(type, number)).toBe(expected));

  it.each([
    ["no line: a subtotal, no VAT rows, total 0", [], 0, [["Subtotal", 0]], 0],
    ["a line at 0 % adds an IVA 0% row of 0", [line(1, 30, 0)], 0, [["Subtotal", 30], ["IVA 0%", 0]], 30],
    ["rates high to low; a discount of 0 shows no row", [line(1, 100, 5), line(1, 100, 14)], 0, [["Subtotal", 200], ["IVA 14%", 14], ["IVA 5%", 5]], 219],
    ["a discount comes off the total with VAT", [line(1, 100, 14)], 4, [["Subtotal", 100], ["IVA 14%", 14], ["Desconto", 4]], 110],
  ])("%s", (_n, items, discount, rows, total) => {
    const t = paperTotals(items, discount);
    expect(t.rows.map((r) => [r.label, Math.round(r.amount * 100) / 100])).toEqual(rows);
    expect(t.total).toBeCloseTo(total, 9);
  });
});

function paper(props: Partial<InvoicePaperProps> = {}) {
  renderWithKit(<InvoicePaper tenant={tenant} type="FR" customer={{ name: "", nif: "" }} items={[]} {...props} />);
  return screen.getByTestId("invoice-paper");
}

describe("InvoicePaper", () => {
  it("an empty draft shows the mark, the placeholders and a total of 0,00 Kz", () => {
    const sheet = paper({ draft: true, type: "PROFORMA" });
    expect(within(sheet).getByText("RASCUNHO")).toBeTruthy();
    expect(within(sheet).getByText("Pró-forma")).toBeTruthy();
    expect(within(sheet).getByText("PF-·····")).toBeTruthy();
    expect(within(sheet).getByText("Data de emissão")).toBeTruthy();
    expect(within(sheet).getByText("Adicione linhas ao documento…")).toBeTruthy();
    expect(within(sheet).getByText("NIF —")).toBeTruthy();
    expect(within(sheet).getByText("—")).toBeTruthy();
    expect(within(sheet).queryByText(/^IVA \d/)).toBeNull();
    expect(screen.getByTestId("paper-total").textContent).toBe("0,00 Kz");
  });

  it("an issued document: number, date, lines, VAT by rate, discount, footer with the exemption label and notes", () => {
    const sheet = paper({
      number: "FT 2026/7",
      type: "FT",
      issuedAt: new Date(2026, 2, 5, 12),
      customer: { name: "Hotel Baía Azul", nif: "5000123987", address: "Luanda" },
      items: [line(2, 100, 14), line(1, 30, 0, "Livro escolar")],
      discount: 3,
      paymentMethod: "TPA",
      scheme: "M00",
      notes: "Entrega amanhã\nPortão 2",
    });
    expect(within(sheet).queryByText("RASCUNHO")).toBeNull();
    expect(within(sheet).getByText("FT 2026/7")).toBeTruthy();
    expect(within(sheet).getByText("05/03/2026")).toBeTruthy();
    expect(within(sheet).getByText("NIF 5000123987 · Luanda")).toBeTruthy();
    expect(within(sheet).getByText("200,00 Kz")).toBeTruthy();
    expect(within(sheet).getByText("IVA 14%")).toBeTruthy();
    expect(within(sheet).getByText("IVA 0%")).toBeTruthy();
    expect(within(sheet).getByText("\u2212 3,00 Kz")).toBeTruthy();
    expect(screen.getByTestId("paper-total").textContent).toBe("255,00 Kz");
    expect(within(sheet).getByText("Pagamento: TPA")).toBeTruthy();
    expect(within(sheet).getByText("Motivo da não liquidação do IVA: M00 - Regime Simplificado")).toBeTruthy();
    expect(within(sheet).getByText("IBAN: AO06004000000000000000000")).toBeTruthy();
    expect(within(sheet).getByText(/Entrega amanhã\s+Portão 2/).textContent).toBe("Entrega amanhã\nPortão 2");
  });
});

describe("InvoicePaper quantities", () => {
  // The "Qtd" cell of each line, as the sheet writes it.
  const qtyCells = (sheet: HTMLElement) => Array.from(sheet.querySelectorAll("tbody tr")).map((r) => r.querySelectorAll("td")[1]?.textContent);

  it.each([
    ["three decimals with a decimal comma, never read as thousands", 2.001, "2,001"],
    ["a half", 1.5, "1,5"],
    ["a whole quantity without decimals", 3, "3"],
    ["a long quantity with the locale's grouping", 1234.5, "1234,5"],
    ["more than three decimals shown at three", 0.12345, "0,123"],
  ])("%s", (_n, quantity, shown) => {
    const sheet = paper({ items: [line(quantity, 100, 14)] });
    expect(qtyCells(sheet).map((t) => t?.replace(/[\u00a0\u202f ]/g, ""))).toEqual([shown]);
  });
});

describe("ReceiptPreview", () => {
  const doc = { invoiceNumber: "FR-·····", invoiceType: "FR", items: [line(1, 100, 14)] };

  it("is empty until the layout arrives, then shows it with the draft mark", async () => {
    let answer: (html: string) => void = () => {};
    receipt.html.mockReturnValue(new Promise<string>((r) => (answer = r)));
    renderWithKit(<ReceiptPreview doc={doc} tenant={tenant} draft />);
    const box = screen.getByTestId("receipt-preview");
    expect(box.textContent).toBe("RASCUNHO");
    await act(async () => answer("<div>TOTAL Kz</div>"));
    expect(box.textContent).toContain("TOTAL Kz");
    expect(receipt.html).toHaveBeenCalledWith(doc, tenant, { copy: false });
  });

  it("drops a late answer for inputs that changed, and lays out an equal document only once", async () => {
    const answers: ((html: string) => void)[] = [];
    receipt.html.mockImplementation(() => new Promise<string>((r) => answers.push(r)));
    const wrapper = ({ children }: { children: ReactNode }) => <ChakraProvider value={system}>{children}</ChakraProvider>;
    const view = render(<ReceiptPreview doc={doc} tenant={tenant} />, { wrapper });
    view.rerender(<ReceiptPreview doc={{ ...doc }} tenant={tenant} />);
    expect(receipt.html).toHaveBeenCalledTimes(1);
    view.rerender(<ReceiptPreview doc={doc} tenant={tenant} copy />);
    expect(receipt.html).toHaveBeenCalledTimes(2);
    await act(async () => answers[1]("<b>2.ª via</b>"));
    await act(async () => answers[0]("<b>Original</b>"));
    await waitFor(() => expect(screen.getByTestId("receipt-preview").textContent).toBe("2.ª via"));
  });
});
