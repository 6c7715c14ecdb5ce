// The document page against a scripted service: a number with "/" and a space, the platform's view
// of a document the application does not know, the tax authority's complaints, conversions and a
// credit note's page.
import { configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json, type SentRequest } from "../../core/api/testing";
import type { Tenant } from "../../core/session/types";
import { useTenant } from "../../shell/stores/tenant";
import type { Invoice, InvoiceLookup } from "../../domain/documents";
import DocumentDetail from "./DocumentDetail";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";

const NUMBER = "FT 2026/15";
const PATH = "/api/invoices/FT%202026%2F15";
const FT: Invoice = {
  invoiceNumber: NUMBER,
  invoiceType: "FT",
  items: [{ description: "Cadeira", quantity: 2, unitPrice: 100, iva: 14 }],
  total: 228,
  customerName: "Ana",
  customerNif: "5000000000",
  issuedAt: "2026-03-05T10:00:00Z",
  agtStatus: "PENDING",
  invoiceUrl: "/pdf",
};

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function show(lookup: InvoiceLookup | (() => InvoiceLookup), extra: (req: SentRequest) => Response | undefined = () => undefined) {
  const net = installFetch((req) => {
    const answer = extra(req);
    if (answer) return answer;
    if (req.path === PATH) return json(200, typeof lookup === "function" ? lookup() : lookup);
    return undefined;
  });
  renderWithKit(
    <MemoryRouter initialEntries={["/app/documentos/" + encodeURIComponent(NUMBER)]}>
      <Routes>
        <Route path="/app/documentos/:number" element={<DocumentDetail />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  return net;
}

const button = (name: RegExp | string) => screen.getByRole("button", { name }) as HTMLButtonElement;

// Room for a busy machine: every wait below may take longer than the default second.
configure({ asyncUtilTimeout: 10000 });

freshScreenEachTest();
beforeEach(() => {
  useTenant.setState({ tenant: { nif: "5417000000", company: { name: "Loja" }, fe: { configured: true, updatedAt: null } } as Tenant, loaded: true });
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("document page", { timeout: 30000 }, () => {
  it("reads the number from its route once decoded and shows the tax authority's complaints in order", async () => {
    show({
      local: { ...FT, agtStatus: "REJECTED", agtErrors: ["NIF inválido", { descricao: "Data errada", codigo: "E-7" }, { code: "E-9" }, {}] },
      invoice: null,
    });
    expect(await screen.findByRole("heading", { name: NUMBER })).toBeTruthy();
    const lines = ["NIF inválido", "E-7: Data errada", "Erro E-9", "A AGT recusou o documento."].map((t) => screen.getByText(t));
    for (let i = 1; i < lines.length; i++) expect(lines[i - 1].compareDocumentPosition(lines[i]) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getByRole("link", { name: /Talão 80 mm/ }).getAttribute("href")).toBe("/app/documentos/FT%202026%2F15/talao");
    expect(button(/Verificar agora/)).toBeTruthy();
  });

  it("shows the platform's view of a document the application does not know, with no credit and no conversion", async () => {
    show({ invoice: { invoiceType: "FT", items: [{ description: "Mesa", quantity: 1, unitPrice: 50, iva: 14 }], customer: { name: "Beto", nif: "123" }, total: 57 }, local: null });
    expect(await screen.findByText("Mesa")).toBeTruthy();
    expect(screen.getByText(/Factura · Beto · 57,00 Kz/)).toBeTruthy();
    expect(button(/Anular \/ rectificar factura/).disabled).toBe(true);
    expect(button(/Converter em Factura-Recibo/).disabled).toBe(true);
    expect(screen.queryByText("Estado na AGT")).toBeNull();
  });

  it("an FT converted earlier without its receipt offers to recover it, and goes to the receipt", async () => {
    const net = show({ local: { ...FT, status: "CONVERTED" } }, (req) => (req.path === PATH + "/convert-to-receipt" ? json(200, { invoice: { invoiceNumber: "FR 2026/9" } }) : undefined));
    await screen.findByRole("heading", { name: NUMBER });
    expect(button("Convertida em FR").disabled).toBe(true);
    fireEvent.click(button(/Recuperar recibo/));
    // the receipt's own page reads the receipt
    await waitFor(() => expect(net.to("/api/invoices/FR%202026%2F9")).toHaveLength(1));
    expect(net.to(PATH + "/convert-to-receipt")[0].json).toEqual({});
  });

  it.each([
    ["converted after all: the receipt it made is shown", "FR 2026/9"],
    ["not converted: the failure is told", undefined],
  ])("an invoice's conversion whose answer was lost, %s", async (_name, convertedTo) => {
    let reads = 0;
    const net = show(
      () => (reads++ > 0 && convertedTo ? { local: { ...FT, status: "CONVERTED", convertedTo } } : { local: FT }),
      (req) => (req.path === PATH + "/convert-to-receipt" ? json(502, { error: { code: "UPSTREAM", message: "Sem resposta." } }) : undefined),
    );
    fireEvent.click(await screen.findByRole("button", { name: /Converter em Factura-Recibo/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Converter" }));
    await waitFor(() => expect(reads).toBeGreaterThan(1));
    // Shown converted, the receipt's own page reads the receipt; else the invoice stays.
    if (convertedTo) await waitFor(() => expect(net.to("/api/invoices/FR%202026%2F9")).toHaveLength(1));
    else expect(await screen.findByRole("button", { name: /Converter em Factura-Recibo/ })).toBeTruthy();
    expect(net.to(PATH + "/convert-to-receipt")).toHaveLength(1);
  });

  it("a pro-forma whose conversion answers its own number reloads the page instead of moving", async () => {
    let reads = 0;
    const pf: Invoice = { ...FT, invoiceType: "PROFORMA", agtStatus: null, paymentMethod: "E-Kwanza", validUntil: "2026-04-01" };
    const net = show(
      () => {
        reads++;
        return { local: reads > 1 ? { ...pf, status: "CONVERTED", convertedTo: "FR 2026/4" } : pf };
      },
      (req) => (req.path === PATH + "/convert-to-receipt" ? json(200, { invoice: { invoiceNumber: NUMBER } }) : undefined),
    );
    await screen.findByText("Pró-formas não têm valor fiscal. Quando o cliente aceitar, emita a factura correspondente.");
    fireEvent.click(button(/Converter em Factura-Recibo/));
    await screen.findByText("Como o cliente pagou?");
    // E-Kwanza is not a counter method: nothing is chosen at first
    expect(button("Converter").disabled).toBe(true);
    fireEvent.click(screen.getByLabelText(/Dinheiro/));
    fireEvent.click(button("Converter"));
    expect(await screen.findByText(/Convertida em FR 2026\/4/, { selector: "button" })).toBeTruthy();
    expect(net.to(PATH + "/convert-to-receipt")[0].json).toEqual({ paymentMethod: "Dinheiro" });
    expect(screen.queryByTestId("where")).toBeNull();
  });

  it("a credit note's page names the document it rectifies and offers no credit", async () => {
    show({ local: { ...FT, invoiceNumber: NUMBER, invoiceType: "NC", creditedFrom: "FR 2026/1", reason: "Partida", agtStatus: "VALID", agtDocumentNo: "NC5/2026/1" } });
    const link = await screen.findByRole("link", { name: "FR 2026/1" });
    expect(link.getAttribute("href")).toBe("/app/documentos/FR%202026%2F1");
    expect(link.parentElement?.textContent).toBe("Rectifica FR 2026/1 · Partida");
    expect(screen.queryByRole("button", { name: /Anular \/ rectificar/ })).toBeNull();
  });

  it.each([
    ["a test document", { mock: true }, "Documento de teste, criado para experimentar a aplicação. Não existe na AGT e não tem PDF."],
    ["an emulator document", { local: true }, "Documento emitido no emulador: não foi à Lirapont Factura nem à AGT e não tem PDF."],
  ])("%s says so and cannot be checked again", async (_name, extra, notice) => {
    show({ local: { ...FT, ...extra } });
    expect(await screen.findByText(notice)).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Verificar agora/ })).toBeNull();
  });

  it("a document that is nowhere says so", async () => {
    show({ local: null, invoice: null });
    expect(await screen.findByText("Documento não encontrado.")).toBeTruthy();
  });

  it("'Verificar agora' asks the service and shows the fresh state", async () => {
    let checked = false;
    show(
      () => ({ local: checked ? { ...FT, agtStatus: "VALID", agtDocumentNo: "FT5/2026/15" } : FT }),
      (req) => {
        if (req.path !== PATH + "/fe-status") return undefined;
        checked = true;
        return json(200, { resubmitted: false, agtStatus: "VALID" });
      },
    );
    fireEvent.click(await screen.findByRole("button", { name: /Verificar agora/ }));
    await waitFor(() => expect(screen.getByText("FT5/2026/15")).toBeTruthy());
  });
});
