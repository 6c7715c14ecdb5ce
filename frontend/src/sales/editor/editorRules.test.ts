import { describe, expect, it } from "vitest";
import type { Product } from "../../domain/product";
import {
  addPicked,
  canIssueFiscal,
  draftReceiptDocument,
  emitBody,
  emptyLine,
  fromReuse,
  missingEntries,
  missingText,
  saveCustomerOffered,
  stockShortages,
  typeHint,
  type EditorForm,
  type EditorLine,
} from "./editorRules";

let key = 0;
const nextKey = () => ++key;
const line = (description: string, quantity: number | null, unitPrice: number | null, iva = 14, extra: Partial<EditorLine> = {}): EditorLine => ({
  key: nextKey(),
  description,
  quantity,
  unitPrice,
  iva,
  ...extra,
});

/** A form that can be issued as it is: an FR of 2 × 100 Kz at 14 % to a valid customer. */
function form(patch: Partial<EditorForm> = {}): EditorForm {
  return {
    type: "FR",
    customer: { name: "Hotel Baía Azul", nif: "5000123987", address: "", phone: "" },
    lines: [line("Água", 2, 100)],
    paymentMethod: "TPA",
    scheme: "M00",
    discount: null,
    notes: "",
    paper: "A4",
    validity: 30,
    ...patch,
  };
}
const customer = (patch: Partial<EditorForm["customer"]>) => ({ ...form().customer, ...patch });

describe("what is missing", () => {
  it.each<[string, Partial<EditorForm>, string[]]>([
    ["nothing on a complete form", {}, []],
    ["1 a blank name", { customer: customer({ name: "   " }) }, ["indique o cliente"]],
    ["2 an empty tax id", { customer: customer({ nif: "" }) }, ["indique o NIF do cliente"]],
    ["3 an invalid tax id", { customer: customer({ nif: "123" }) }, ["NIF do cliente inválido (10 dígitos, BI ou 999999999)"]],
    ["4 an incomplete phone", { customer: customer({ phone: "92345" }) }, ["telefone do cliente incompleto"]],
    ["4 a phone starting with 8", { customer: customer({ phone: "823456789" }) }, ["telefone do cliente incompleto"]],
    ["5 only a blank line: it does not count", { lines: [line("  ", 1, 100)] }, ["adicione pelo menos uma linha"]],
    ["6 a quantity of 0", { lines: [line("Água", 0, 100), line("Pão", 1, 50)] }, ["as quantidades têm de ser maiores que 0"]],
    ["6 an emptied quantity", { lines: [line("Água", null, 100)] }, ["as quantidades têm de ser maiores que 0", "o total tem de ser maior que 0"]],
    ["7 a line at 0 % with a code that is no M and two digits", { lines: [line("Livro", 1, 100, 0)], scheme: "M1" }, ["indique o motivo de isenção (M00–M94)"]],
    ["7 a blank line at 0 % needs no code", { lines: [line("Água", 1, 100), line("", 1, 100, 0)], scheme: "" }, []],
    ["8 a discount above the total with VAT", { discount: 228.01 }, ["o desconto é maior que o total", "o total tem de ser maior que 0"]],
    ["8 passes and 9 fails for a discount equal to the total", { discount: 228 }, ["o total tem de ser maior que 0"]],
    ["9 an FR of 0 Kz", { lines: [line("Oferta", 1, 0)] }, ["o total tem de ser maior que 0"]],
    ["9 a pro-forma of 0 Kz can be issued", { type: "PROFORMA", lines: [line("Oferta", 1, 0)] }, []],
    ["9 a pro-forma with a discount equal to its total", { type: "PROFORMA", discount: 228 }, []],
    ["10 a pro-forma without validity", { type: "PROFORMA", validity: null }, ["indique a validade (1 a 365 dias)"]],
    ["10 a pro-forma of 366 days", { type: "PROFORMA", validity: 366 }, ["indique a validade (1 a 365 dias)"]],
    ["10 validity counts only on a pro-forma", { validity: null }, []],
  ])("%s", (_n, patch, expected) => expect(missingEntries(form(patch))).toEqual(expected));

  it("8 compares with the sum of the unrounded line amounts with VAT", () => {
    // 3 × 99.99 at 14 %: gross unit 113.99, so 341.97 Kz with VAT (not 3 × 113.9886 = 341.97 rounded)
    const lines = [line("Caixa", 3, 99.99)];
    expect(missingEntries(form({ lines, discount: 341.97, type: "PROFORMA" }))).toEqual([]);
    expect(missingEntries(form({ lines, discount: 341.99, type: "PROFORMA" }))).toEqual(["o desconto é maior que o total"]);
  });

  it("11 one entry per short product, after the others, and none on a pro-forma", () => {
    const lines = [line("Água", 0, 100, 14, { productId: "p1" }), line("Pão", 1, 50)];
    const shortages = [{ productId: "p1", text: "só há 2 de Água nesta loja" }];
    expect(missingEntries(form({ lines }), shortages)).toEqual(["as quantidades têm de ser maiores que 0", "só há 2 de Água nesta loja"]);
    expect(missingEntries(form({ lines: [line("Água", 3, 100)], type: "PROFORMA" }), shortages)).toEqual([]);
  });

  it("lists every entry in order and joins them into one sentence", () => {
    const entries = missingEntries(form({ customer: { name: "", nif: "", address: "", phone: "9" }, lines: [emptyLine(nextKey())] }));
    expect(entries).toEqual(["indique o cliente", "indique o NIF do cliente", "telefone do cliente incompleto", "adicione pelo menos uma linha"]);
    expect(missingText(entries)).toBe("Falta: indique o cliente, indique o NIF do cliente, telefone do cliente incompleto, adicione pelo menos uma linha.");
  });
});

describe("the stock check", () => {
  it.each<[string, EditorLine[], Map<string, number>, string[]]>([
    ["lines of one product add up", [line("Água 1,5 L", 3, 175, 14, { productId: "a", kind: "fisico" }), line("Água (mais)", 3, 175, 14, { productId: "a" })], new Map([["a", 5]]), ["só há 5 de Água 1,5 L nesta loja"]],
    ["up to what the store holds passes", [line("Água", 5, 175, 14, { productId: "a" })], new Map([["a", 5]]), []],
    ["a service is not counted", [line("Entrega", 9, 2000, 14, { productId: "s", kind: "servico" })], new Map([["s", 0]]), []],
    ["an unknown availability is not counted", [line("Água", 9, 175, 14, { productId: "a" })], new Map(), []],
    ["a free-text line is not counted", [line("Água", 9, 175)], new Map([["a", 0]]), []],
    ["quantities in thousandths", [line("Arroz", 2.5, 850, 14, { productId: "r" })], new Map([["r", 2.25]]), ["só há 2,25 de Arroz nesta loja"]],
  ])("%s", (_n, lines, avail, texts) => expect(stockShortages(lines, avail).map((s) => s.text)).toEqual(texts));
});

describe("the issue request", () => {
  it("sends the filled lines, the customer's given fields and A4 whatever paper was chosen", () => {
    const body = emitBody(
      form({
        customer: { name: "  Hotel Baía Azul ", nif: "5000123987", address: " Luanda ", phone: "923456789" },
        lines: [line(" Água ", 2, 100, 14, { productId: "p1", kind: "fisico" }), line("", 1, 5), line("Livro", 1, 30, 0)],
        scheme: "M10",
        discount: 4,
        notes: "  Portão 2 ",
        paper: "C7",
      }),
    );
    expect(body).toEqual({
      invoiceType: "FR",
      customer: { name: "Hotel Baía Azul", nif: "5000123987", address: "Luanda", phone: "+244 923 456 789" },
      items: [
        { description: "Água", quantity: 2, unitPrice: 100, iva: 14, productId: "p1" },
        { description: "Livro", quantity: 1, unitPrice: 30, iva: 0 },
      ],
      paymentMethod: "TPA",
      scheme: "M10",
      discount: 4,
      notes: "Portão 2",
      format: "A4",
    });
  });

  it.each<[string, Partial<EditorForm>, Record<string, unknown>]>([
    ["a pro-forma: validity, no payment method, no paper", { type: "PROFORMA", validity: 15 }, { validityDays: 15 }],
    ["a pro-forma without validity sends 30 days", { type: "PROFORMA", validity: null }, { validityDays: 30 }],
    ["an FT", { type: "FT", paymentMethod: "Dinheiro" }, { paymentMethod: "Dinheiro", format: "A4" }],
  ])("%s", (_n, patch, extra) => {
    const body = emitBody(form(patch));
    expect(body).toEqual({
      invoiceType: patch.type,
      customer: { name: "Hotel Baía Azul", nif: "5000123987" },
      items: [{ description: "Água", quantity: 2, unitPrice: 100, iva: 14 }],
      ...extra,
    });
  });
});

describe("the draft of the 80 mm preview", () => {
  it("has the placeholder number, no tax-authority number and the editor's figures", () => {
    const now = new Date("2026-12-15T10:30:00Z");
    const draft = draftReceiptDocument(form({ customer: { name: " ", nif: "", address: "", phone: "" }, discount: 8, notes: " " }), now);
    expect(draft).toMatchObject({
      invoiceNumber: "FR-·····",
      invoiceId: null,
      customerName: "—",
      customerNif: "—",
      paymentMethod: "TPA",
      status: "DRAFT",
      agtStatus: "VALID",
      total: 220,
      discount: 8,
      scheme: null,
      notes: null,
      issuedAt: "2026-12-15T10:30:00.000Z",
    });
    expect(draft.agtDocumentNo).toBeUndefined();
    expect(draftReceiptDocument(form({ type: "PROFORMA" }), now)).toMatchObject({ invoiceNumber: "PF-·····", paymentMethod: null });
    expect(draftReceiptDocument(form({ lines: [line("Livro", 1, 30, 0)], scheme: "M04" }), now).scheme).toBe("M04");
  });
});

const product = (id: string, iva: number, scheme?: string): Product => ({ id, name: "Produto " + id, type: "fisico", price: 100, iva, scheme });

describe("picking products", () => {
  it.each<[string, EditorLine[], { product: Product; quantity: number }[], string, string, string | null]>([
    ["two codes into a document without a 0 % line: the first is kept, with a warning", [line("Água", 1, 100)], [{ product: product("a", 0, "M10"), quantity: 1 }, { product: product("b", 0, "M12"), quantity: 2 }], "M00", "M10", "Há linhas com M10, M12, mas o documento leva um só. Ficou M10: confirme-o."],
    ["a code into a document with a 0 % line keeps the document's code", [line("Livro", 1, 30, 0)], [{ product: product("a", 0, "M10"), quantity: 1 }], "M04", "M04", "Há linhas com M04, M10, mas o documento leva um só. Ficou M04: confirme-o."],
    ["one code and no 0 % line: that code, no warning", [line("Água", 1, 100)], [{ product: product("a", 0, "M10"), quantity: 1 }], "M00", "M10", null],
    ["the same code again: no warning", [line("Livro", 1, 30, 0)], [{ product: product("a", 0, "M04"), quantity: 1 }], "M04", "M04", null],
    ["no product with a code: nothing changes", [line("Água", 1, 100)], [{ product: product("a", 14), quantity: 1 }, { product: product("b", 0), quantity: 1 }], "M00", "M00", null],
  ])("%s", (_n, lines, picked, scheme, expectedScheme, warning) => {
    const result = addPicked(lines, picked, scheme, nextKey);
    expect(result.scheme).toBe(expectedScheme);
    expect(result.warning).toBe(warning);
  });

  it("drops blank lines and adds one line per product with its quantity, price, rate and type", () => {
    const result = addPicked([line("", 1, 0), line("Água", 1, 100)], [{ product: { ...product("s", 14), type: "servico", price: 2000 }, quantity: 3 }], "M00", nextKey);
    expect(result.lines.map(({ key: _k, ...l }) => l)).toEqual([
      { description: "Água", quantity: 1, unitPrice: 100, iva: 14 },
      { description: "Produto s", quantity: 3, unitPrice: 2000, iva: 14, productId: "s", kind: "servico" },
    ]);
  });
});

describe("the start of the editor", () => {
  it.each([
    ["a key configured", { fe: { configured: true, updatedAt: null }, feMode: "agt" }, true],
    ["internal mode without a key", { fe: { configured: false, updatedAt: null }, feMode: "interno" }, true],
    ["mode agt without a key", { fe: { configured: false, updatedAt: null }, feMode: "agt" }, false],
    ["no company", null, false],
  ])("FR and FT with %s: %s", (_n, tenant, expected) => expect(canIssueFiscal(tenant)).toBe(expected));

  it("a reused document opens with its customer without phone, its first 100 lines in absolute values and its code", () => {
    const items = Array.from({ length: 150 }, (_, i) => ({ description: "Linha " + (i + 1), quantity: -2, unitPrice: -50, iva: 0, productId: i === 0 ? "p1" : undefined }));
    const start = fromReuse({ from: "NC 2026/1", customer: { name: "Hotel", nif: "5000-123987", address: "Luanda" }, items, scheme: "M10" }, nextKey);
    expect(start.customer).toEqual({ name: "Hotel", nif: "5000123987", address: "Luanda", phone: "" });
    expect(start.lines).toHaveLength(100);
    expect(start.lines[0]).toMatchObject({ description: "Linha 1", quantity: 2, unitPrice: 50, iva: 0, productId: "p1" });
    expect(start.lines[99].description).toBe("Linha 100");
    expect(start.scheme).toBe("M10");
    expect(fromReuse(null, nextKey)).toMatchObject({ scheme: "M00", customer: { name: "", nif: "", address: "", phone: "" } });
  });

  it.each([
    ["FR", false, "Venda paga no acto: vale como factura e recibo."],
    ["FT", true, "Venda a crédito: converta em Factura-Recibo quando receber. Emitida sem AGT: documento interno, sem validade fiscal."],
    ["PROFORMA", true, "Orçamento sem valor fiscal. Não é comunicado à AGT."],
  ] as const)("the hint of %s (internal mode %s)", (type, internal, text) => expect(typeHint(type, internal)).toBe(text));
});

describe("saving the customer is offered", () => {
  it.each([
    ["a new customer", { name: "Hotel", nif: "5000123987" }, false, true],
    ["one already in the catalogue", { name: "Hotel", nif: "5000123987" }, true, false],
    ["the final consumer", { name: "Consumidor Final", nif: "999999999" }, false, false],
    ["without a name", { name: " ", nif: "5000123987" }, false, false],
    ["without a tax id", { name: "Hotel", nif: "" }, false, false],
  ])("%s: %s", (_n, c, existing, offered) => expect(saveCustomerOffered({ address: "", phone: "", ...c }, existing)).toBe(offered));
});
