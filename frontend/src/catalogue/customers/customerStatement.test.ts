import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CustomerStatement } from "../../domain/customer";
import { formatKz } from "../../domain/format";
import { buildCustomerStatement, customerStatementLayout } from "./customerStatement";

const printed = vi.hoisted(() => ({ layout: vi.fn() }));
vi.mock("../../print/printLayout", () => ({ printLayout: printed.layout }));

const tenant = { nif: "5000000000", logoUrl: null, company: { name: "Kianda, Lda" } } as never;
const NOW = new Date(2026, 2, 6, 9, 5);

function statement(over: Partial<CustomerStatement> = {}): CustomerStatement {
  return {
    customer: { name: "Ana <Lda>", nif: "5417000000" },
    owed: 1500,
    creditLimit: 5000,
    available: 3500,
    ageing: { upTo30: 1000, upTo60: 500, upTo90: 0, over90: 0 },
    open: [],
    documents: [],
    ...over,
  };
}

const card = (s: CustomerStatement, label: string) => customerStatementLayout(s, tenant, NOW).cards?.find((c) => c.label === label)?.lines;

describe("customer statement layout", () => {
  it("has the title, the print time and the three cards in order", () => {
    const layout = customerStatementLayout(statement(), tenant, NOW);
    expect(layout.title).toBe("Extracto de conta-corrente");
    expect(layout.meta).toEqual(["Data: 06/03/2026, 09:05"]);
    expect(layout.cards?.map((c) => c.label)).toEqual(["Cliente", "Crédito", "Antiguidade da dívida"]);
    expect(card(statement(), "Antiguidade da dívida")).toEqual([
      "Até 30 dias: " + formatKz(1000),
      "31 a 60 dias: " + formatKz(500),
      "61 a 90 dias: " + formatKz(0),
      "Mais de 90 dias: " + formatKz(0),
    ]);
  });

  it.each([
    ["no contacts", {}, [{ text: "Ana <Lda>", strong: true }, { text: "NIF 5417000000", mono: true }]],
    [
      "address, phone and e-mail",
      { address: "Rua 1", phone: "+244 923 456 789", email: "a@b.ao" },
      [{ text: "Ana <Lda>", strong: true }, { text: "NIF 5417000000", mono: true }, "Rua 1", "+244 923 456 789 · a@b.ao"],
    ],
    ["only an e-mail", { email: "a@b.ao" }, [{ text: "Ana <Lda>", strong: true }, { text: "NIF 5417000000", mono: true }, "a@b.ao"]],
  ])("the customer card with %s", (_, contact, lines) => {
    expect(card(statement({ customer: { name: "Ana <Lda>", nif: "5417000000", ...contact } }), "Cliente")).toEqual(lines);
  });

  it.each([
    [
      "a limit",
      { creditLimit: 5000, available: 3500 },
      [{ text: "Em dívida: " + formatKz(1500), strong: true }, "Limite: " + formatKz(5000), "Disponível: " + formatKz(3500)],
      [
        { label: "Limite de crédito", value: formatKz(5000) },
        { label: "Disponível", value: formatKz(3500) },
        { label: "Total em dívida", value: formatKz(1500), strong: true },
      ],
    ],
    [
      "a limit without what is available",
      { creditLimit: 5000, available: null },
      [{ text: "Em dívida: " + formatKz(1500), strong: true }, "Limite: " + formatKz(5000), "Disponível: " + formatKz(0)],
      [
        { label: "Limite de crédito", value: formatKz(5000) },
        { label: "Disponível", value: formatKz(0) },
        { label: "Total em dívida", value: formatKz(1500), strong: true },
      ],
    ],
    [
      "no limit",
      { creditLimit: null, available: null },
      [{ text: "Em dívida: " + formatKz(1500), strong: true }, "Sem limite de crédito"],
      [{ label: "Total em dívida", value: formatKz(1500), strong: true }],
    ],
  ])("credit card and totals with %s", (_, credit, lines, totals) => {
    const s = statement(credit);
    expect(card(s, "Crédito")).toEqual(lines);
    expect(customerStatementLayout(s, tenant, NOW).totals).toEqual(totals);
  });

  it("open documents print the tax authority's number when there is one, ages in days and credit or a dash", () => {
    const s = statement({
      open: [
        { invoiceNumber: "FT 2026/1", agtDocumentNo: "FT ZUV2026/0001", issuedAt: "2026-03-05T10:00:00", days: 1, total: 1000, credited: 0, due: 1000 },
        { invoiceNumber: "FT 2026/2", issuedAt: "2026-01-02T10:00:00", days: 63, total: 800, credited: 300, due: 500 },
      ],
      documents: [
        { invoiceNumber: "FT 2026/1", invoiceType: "FT", issuedAt: "2026-03-05T10:00:00", total: 1000 },
        { invoiceNumber: "XX 1", invoiceType: "XX", issuedAt: "2026-03-01T10:00:00", total: 20, status: "CONVERTED" },
      ],
    });
    const [open, latest] = customerStatementLayout(s, tenant, NOW).tables ?? [];
    expect(open.title).toBe("Documentos em aberto");
    expect(open.columns.map((c) => c.label)).toEqual(["Documento", "Data", "Antiguidade", "Valor", "Creditado", "Em dívida"]);
    expect(open.rows).toEqual([
      ["FT ZUV2026/0001", "05/03/2026", "1 dia", formatKz(1000), "—", formatKz(1000)],
      ["FT 2026/2", "02/01/2026", "63 dias", formatKz(800), formatKz(300), formatKz(500)],
    ]);
    expect(latest.title).toBe("Últimos documentos");
    expect(latest.rows).toEqual([
      ["FT 2026/1", "Factura", "05/03/2026", formatKz(1000)],
      ["XX 1", "XX", "01/03/2026", formatKz(20)],
    ]);
  });

  it("with nothing open keeps the open table with its empty text and leaves out the latest documents", () => {
    const tables = customerStatementLayout(statement(), tenant, NOW).tables ?? [];
    expect(tables).toHaveLength(1);
    expect(tables[0]).toMatchObject({ rows: [], empty: "Nada em dívida." });
  });
});

describe("buildCustomerStatement", () => {
  beforeEach(() => printed.layout.mockClear());

  it("prints an A4 sheet named after the time, Extracto and the customer, with every text escaped", () => {
    buildCustomerStatement(statement(), tenant);
    expect(printed.layout).toHaveBeenCalledTimes(1);
    const [html, title] = printed.layout.mock.calls[0];
    expect(title).toMatch(/^\d{4}-\d\d-\d\d \d\dh\d\d Extracto Ana -Lda-$/);
    expect(html).toContain("Ana &lt;Lda&gt;");
    expect(html).not.toContain("Ana <Lda>");
  });
});
