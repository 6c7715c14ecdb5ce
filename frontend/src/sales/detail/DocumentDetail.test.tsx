// The document page against a scripted service: a number with "/" and a space, the tax authority's
// complaints, conversions, a credit note's page and a number the service does not know.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, installFetch, refusal, text, type SentRequest } from "../../core/api/testing";
import type { Tenant } from "../../core/session/types";
import { useTenant } from "../../shell/stores/tenant";
import DocumentDetail from "./DocumentDetail";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { documentRecord, lookupRecord } from "../../print/testRecords";

const NUMBER = "FT 2026/15";
const PATH = "/api/invoices/FT%202026%2F15";
const FT = documentRecord({
  invoiceNumber: NUMBER,
  invoiceType: "FT",
  items: [{ description: "Cadeira", quantity: 2, unitPrice: 100, iva: 14 }],
  customerName: "Ana",
  customerNif: "5000000000",
  issuedAt: "2026-03-05T10:00:00Z",
  agtStatus: "PENDING",
  invoiceUrl: "/pdf",
});
type Doc = Schemas["Document"];
/** The service's receipt of a conversion. */
const converted = (invoiceNumber: string) => answer("/invoices/{id}/convert-to-receipt", "post", 200, { invoice: documentRecord({ invoiceNumber }) });

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function show(doc: Doc | null | (() => Doc), extra: (req: SentRequest) => Response | undefined = () => undefined) {
  const net = installFetch((req) => {
    const other = extra(req);
    if (other) return other;
    if (req.path !== PATH) return undefined;
    const found = typeof doc === "function" ? doc() : doc;
    return found ? answer("/invoices/{id}", "get", 200, lookupRecord(found)) : refusal(404, { success: false, error: "Documento não encontrado.", code: "NOT_FOUND" });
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

freshScreenEachTest();
beforeEach(() => {
  useTenant.setState({ tenant: { nif: "5417000000", company: { name: "Loja" }, fe: { configured: true, updatedAt: null } } as Tenant, loaded: true });
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("document page", { timeout: 30000 }, () => {
  it("reads the number from its route once decoded and shows the tax authority's complaints in order", async () => {
    show({ ...FT, agtStatus: "REJECTED", agtErrors: ["NIF inválido", { descricao: "Data errada", codigo: "E-7" }, { code: "E-9" }, {}] });
    expect(await screen.findByRole("heading", { name: NUMBER })).toBeTruthy();
    const lines = ["NIF inválido", "E-7: Data errada", "Erro E-9", "A AGT recusou o documento."].map((t) => screen.getByText(t));
    for (let i = 1; i < lines.length; i++) expect(lines[i - 1].compareDocumentPosition(lines[i]) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getByRole("link", { name: /Talão 80 mm/ }).getAttribute("href")).toBe("/app/documentos/FT%202026%2F15/talao");
    expect(button(/Verificar agora/)).toBeTruthy();
  });

  it("an FT converted earlier without its receipt offers to recover it, and goes to the receipt", async () => {
    const net = show({ ...FT, status: "CONVERTED" }, (req) => (req.path === PATH + "/convert-to-receipt" ? converted("FR 2026/9") : undefined));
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
      () => (reads++ > 0 && convertedTo ? { ...FT, status: "CONVERTED", convertedTo } : FT),
      // The answer lost on the way: the proxy in front of the service says so in its own page.
      (req) => (req.path === PATH + "/convert-to-receipt" ? text(502, "<html><body>Bad Gateway</body></html>") : undefined),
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
    const pf: Doc = { ...FT, invoiceType: "PROFORMA", agtStatus: null, paymentMethod: "E-Kwanza", validUntil: "2026-04-01" };
    const net = show(
      () => {
        reads++;
        return reads > 1 ? { ...pf, status: "CONVERTED", convertedTo: "FR 2026/4" } : pf;
      },
      (req) => (req.path === PATH + "/convert-to-receipt" ? converted(NUMBER) : undefined),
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
    show({ ...FT, invoiceNumber: NUMBER, invoiceType: "NC", creditedFrom: "FR 2026/1", reason: "Partida", agtStatus: "VALID", agtDocumentNo: "NC5/2026/1" });
    const link = await screen.findByRole("link", { name: "FR 2026/1" });
    expect(link.getAttribute("href")).toBe("/app/documentos/FR%202026%2F1");
    expect(link.parentElement?.textContent).toBe("Rectifica FR 2026/1 · Partida");
    expect(screen.queryByRole("button", { name: /Anular \/ rectificar/ })).toBeNull();
  });

  it("a test document says so and cannot be checked again", async () => {
    show({ ...FT, mock: true });
    expect(await screen.findByText("Documento de teste, criado para experimentar a aplicação. Não existe na AGT e não tem PDF.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Verificar agora/ })).toBeNull();
  });

  it("a number the service does not know says so", async () => {
    show(null);
    expect(await screen.findByText("Documento não encontrado.")).toBeTruthy();
  });

  it("'Verificar agora' asks the service and shows the fresh state", async () => {
    let checked = false;
    show(
      () => (checked ? { ...FT, agtStatus: "VALID", agtDocumentNo: "FT5/2026/15" } : FT),
      (req) => {
        if (req.path !== PATH + "/fe-status") return undefined;
        checked = true;
        return answer("/invoices/{id}/fe-status", "post", 200, { resubmitted: false, agtStatus: "VALID" });
      },
    );
    fireEvent.click(await screen.findByRole("button", { name: /Verificar agora/ }));
    await waitFor(() => expect(screen.getByText("FT5/2026/15")).toBeTruthy());
  });
});
