import { screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AnswerOf } from "../../core/api/contract";
import { ApiError } from "../../core/api/errors";
import { documentRecord, lookupRecord } from "../../print/testRecords";
import { useTenant } from "../../shell/stores/tenant";
import { renderWithKit } from "../../shell/widgets/testKit";

const api = vi.hoisted(() => ({
  get: vi.fn<(number: string) => Promise<AnswerOf<"/invoices/{id}", "get">>>(),
  printed: vi.fn<(number: string) => Promise<AnswerOf<"/invoices/{id}/printed", "post">>>(),
}));
vi.mock("../../core/api/endpoints/documents", () => ({ invoicesApi: api }));

import Receipt from "./Receipt";

const tenant = {
  id: "t1",
  nif: "5000000000",
  taxpayerType: "colectiva",
  company: { name: "Kianda, Lda", address: "", phone: "", email: "", iban: "", bankName: "" },
  hasLogo: false,
  logoUrl: null,
  fe: { configured: true, updatedAt: null },
  feMode: "agt",
  active: true,
};

function show(address: string) {
  renderWithKit(
    <MemoryRouter initialEntries={[address]}>
      <Routes>
        <Route path="/app/documentos/:number/talao" element={<Receipt />} />
      </Routes>
    </MemoryRouter>,
  );
}

describe("Receipt page", () => {
  beforeEach(() => {
    api.get.mockReset();
    useTenant.setState({ tenant, loaded: true, error: null });
  });

  it("a number with a slash and spaces goes to the service once decoded and comes back encoded once", async () => {
    api.get.mockResolvedValue(
      lookupRecord(documentRecord({ invoiceType: "FR", invoiceNumber: "FR 2026/12", agtDocumentNo: "FR KIA/12", items: [], total: 10, printCount: 1, issuedAt: "2026-03-05T10:00:00Z" })),
    );
    show("/app/documentos/" + encodeURIComponent("FR 2026/12") + "/talao");
    await waitFor(() => expect(screen.getByTestId("receipt-preview").textContent).toContain("Factura-Recibo · 2.ª via"), { timeout: 8000 });
    expect(api.get).toHaveBeenCalledWith("FR 2026/12");
    expect(screen.getByRole("link", { name: /Voltar ao documento/ }).getAttribute("href")).toBe("/app/documentos/FR%202026%2F12");
    expect(screen.getByText("Talão de 80 mm")).toBeTruthy();
  });

  it("a number the service does not hold says so", async () => {
    api.get.mockRejectedValue(new ApiError("Documento não encontrado.", "NOT_FOUND", 404));
    show("/app/documentos/FR%201/talao");
    expect(await screen.findByText("Documento não encontrado.")).toBeTruthy();
  });
});
