// The documents page against a scripted service: rows, empty states, the fiscal total, the manual
// check and reusing a document.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RequestOf, Schemas } from "../../core/api/contract";
import { answer, installFetch, type SentRequest } from "../../core/api/testing";
import { markOffline } from "../../core/network";
import { useQueryCache } from "../../core/queryCache";
import { buildOutboxOperation, enqueueOperation } from "../../core/offline/outbox";
import { freshOfflineStore, signInAs } from "../../core/offline/testing";
import { formatKz } from "../../domain/format";
import { toaster } from "../../shell/widgets/toaster";
import Documents from "./Documents";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { documentRecord, lookupRecord } from "../../print/testRecords";

const VALID = documentRecord({
  invoiceNumber: "FR 2026/7",
  invoiceType: "FR",
  items: [{ description: "Devolvido", quantity: -2, unitPrice: -10, iva: 14, productId: "pd_1" }],
  agtStatus: "VALID",
  agtDocumentNo: "FR5/2026/7",
  issuedAt: "2026-03-05T10:00:00Z",
  customerName: "Ana",
  customerNif: "5000000000",
  subtotal: -20,
  taxes: -2.8,
  total: -22.8,
});
/** A counter sale kept on this computer while the network was gone. */
const QUEUED_SALE: RequestOf<"/invoices", "post"> = {
  invoiceType: "FR",
  customer: { name: "Consumidor final", nif: "999999999" },
  items: [{ description: "Cadeira", quantity: 1, unitPrice: 100, iva: 14 }],
  paymentMethod: "Dinheiro",
  pos: { cashSessionId: "cs_1", payments: [{ method: "Dinheiro", amount: 114 }] },
};

function service(rows: Schemas["Document"][], extra: (req: SentRequest) => Response | undefined = () => undefined) {
  return installFetch((req) => {
    const other = extra(req);
    if (other) return other;
    const url = new URL(req.url);
    if (url.pathname.endsWith("/documents")) {
      const items = url.searchParams.get("q") ? [] : rows;
      return answer("/documents", "get", 200, { documents: items, page: 1, pageSize: 40, total: items.length, pages: 1, fiscalTotal: 1234.5 });
    }
    return undefined;
  });
}

function Where() {
  const location = useLocation();
  return <pre data-testid="where">{location.pathname + " " + JSON.stringify(location.state)}</pre>;
}

function show() {
  renderWithKit(
    <MemoryRouter initialEntries={["/app/documentos"]}>
      <Routes>
        <Route path="/app/documentos" element={<Documents />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

freshScreenEachTest();
afterEach(() => {
  vi.restoreAllMocks();
});

describe("documents page", { timeout: 30000 }, () => {
  it("shows a queued sale as 'Por emitir' twice, without actions, and it does not open; the fiscal total under the rows", async () => {
    // The list read online once is kept; offline, the sale this computer keeps is laid over it.
    await freshOfflineStore();
    signInAs("u1", { tenantId: "t1" });
    service([VALID]);
    show();
    await screen.findByText("FR 2026/7");
    cleanup();
    useQueryCache.getState().clear();
    markOffline();
    await enqueueOperation(buildOutboxOperation("/invoices", "POST", QUEUED_SALE, "k-queued")!);
    show();
    const table = await screen.findByRole("table");
    const queued = within(table).getAllByRole("row")[1];
    expect(within(queued).getAllByText("Por emitir")).toHaveLength(2);
    expect(within(queued).queryByRole("button")).toBeNull();
    fireEvent.click(queued);
    expect(screen.queryByTestId("where")).toBeNull();
    expect(screen.getByText("Validada pela AGT")).toBeTruthy();
    expect(screen.getByText(formatKz(-22.8))).toBeTruthy();
    expect(screen.getByTestId("fiscal-total").textContent).toBe("Total fiscal: " + formatKz(1234.5));
    fireEvent.click(screen.getByText("FR 2026/7"));
    expect((await screen.findByTestId("where")).textContent).toBe("/app/documentos/FR%202026%2F7 null");
  });

  it.each([
    ["no documents at all", "", "Ainda não há documentos", "Os documentos que emitir aparecem aqui, com o estado na AGT."],
    ["a search that finds nothing", "zzz", "Nenhum documento com estes filtros", "Experimente limpar a pesquisa ou mudar o mês."],
  ])("with %s says so", async (_name, search, title, text) => {
    service(search ? [VALID] : []);
    show();
    if (search) {
      await screen.findByText("FR 2026/7");
      fireEvent.change(screen.getByPlaceholderText("Procurar por número, cliente ou NIF"), { target: { value: search } });
    }
    expect(await screen.findByText(title, undefined, { timeout: 5000 })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByRole("button", { name: /Exportar CSV/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a manual check with nothing waiting says so", async () => {
    const toast = vi.spyOn(toaster, "create");
    service([VALID], (req) => (req.path === "/api/invoices/refresh-pending" ? answer("/invoices/refresh-pending", "post", 200, { documents: [], checked: 0, updated: 0 }) : undefined));
    show();
    await screen.findByText("FR 2026/7");
    fireEvent.click(screen.getByRole("button", { name: /Verificar estados/ }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "info", title: "Não há documentos à espera da AGT" }));
  });

  it("reuses a document's lines in positive amounts in the editor", async () => {
    service([VALID], (req) => (req.path === "/api/invoices/FR%202026%2F7" ? answer("/invoices/{id}", "get", 200, lookupRecord(VALID)) : undefined));
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Acções de FR 2026/7" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: /Reusar dados/ }));
    const where = await screen.findByTestId("where");
    const [path, state] = [where.textContent!.split(" ")[0], JSON.parse(where.textContent!.slice(where.textContent!.indexOf(" ") + 1))];
    expect(path).toBe("/app/documentos/novo");
    expect(state.reuse).toEqual({
      from: "FR 2026/7",
      customer: { name: "Ana", nif: "5000000000", address: "" },
      items: [{ description: "Devolvido", quantity: 2, unitPrice: 10, iva: 14, productId: "pd_1" }],
      scheme: null,
    });
  });
});
