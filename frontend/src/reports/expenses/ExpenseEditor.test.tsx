// The expense editor against a scripted service: the split shown, the checks, a receipt that fails
// after the expense was made (the retry updates the same one), the receipt swap, and offline.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { markOffline } from "../../core/network";
import type { Schemas } from "../../core/api/contract";
import { answer, installFetch, refusal, type SentRequest } from "../../core/api/testing";
import { expenseRecord } from "../../print/testRecords";
import { freshOfflineStore, signInAs } from "../../core/offline/testing";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { renderWithKit } from "../../shell/widgets/testKit";
import { toaster } from "../../shell/widgets/toaster";
import { ExpenseEditor } from "./ExpenseEditor";
import { todayLuanda } from "./expenses";

const SAVED = expenseRecord({ id: "ex_1", date: todayLuanda(), supplierName: "ENDE", category: "agua_luz", total: 1000, iva: 14, base: 877.19, ivaAmount: 122.81, updatedAt: "2026-03-01T00:00:00.000Z" });
const WITH_RECEIPT: Schemas["Expense"] = { ...SAVED, attachment: { url: "https://cloud.test/api/public/expense-receipts/k", name: "antigo.pdf", contentType: "application/pdf" } };

function service(upload: (req: SentRequest) => Response = () => answer("/expenses/{id}/attachment", "post", 200, { item: { ...SAVED, attachment: { url: "u", name: "novo.png", contentType: "image/png" } } })) {
  return installFetch((req) => {
    if (req.method === "POST" && req.path === "/api/expenses") return answer("/expenses", "post", 201, { item: SAVED });
    if (req.method === "PUT") return answer("/expenses/{id}", "put", 200, { item: { ...SAVED, updatedAt: "2026-03-02T00:00:00.000Z" } });
    if (req.method === "POST" && req.path.includes("/attachment")) return upload(req);
    if (req.method === "DELETE" && req.path.endsWith("/attachment")) return answer("/expenses/{id}/attachment", "delete", 200, { item: SAVED });
    return undefined;
  });
}

function show(expense: Schemas["Expense"] | null) {
  const onSaved = vi.fn();
  renderWithKit(
    <MemoryRouter>
      <ExpenseEditor expense={expense} onClose={() => {}} onSaved={onSaved} />
    </MemoryRouter>,
  );
  return { onSaved, panel: screen.getByRole("dialog") };
}

const field = (panel: HTMLElement, label: RegExp) => within(panel).getByLabelText(label, { selector: "input" }) as HTMLInputElement;
const save = (panel: HTMLElement) => fireEvent.click(within(panel).getByRole("button", { name: "Guardar" }));
const chooseFile = (panel: HTMLElement, file: File) => fireEvent.change(within(panel).getByLabelText("Ficheiro do recibo"), { target: { files: [file] } });
async function pickCategory(panel: HTMLElement) {
  // The category select's own native select, as a form fill sets it; the kit applies it a tick later.
  fireEvent.change(panel.querySelector("select")!, { target: { value: "agua_luz" } });
  await waitFor(() => expect(within(panel).getAllByText("Água e luz").length).toBeGreaterThan(0));
}
const png = () => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], "novo.png", { type: "image/png" });

freshScreenEachTest();
beforeEach(() => {
  URL.createObjectURL = vi.fn(() => "blob:preview");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("expense editor", { timeout: 30000 }, () => {
  it("shows the split, checks the fields in order, and normalises the tax number as typed", async () => {
    service();
    const { panel } = show(null);
    expect(within(panel).getByText("Registar despesa")).toBeTruthy();
    save(panel);
    expect((await within(panel).findByRole("alert")).textContent).toBe("Indique o fornecedor.");
    fireEvent.change(field(panel, /Fornecedor/), { target: { value: "ENDE" } });
    fireEvent.change(field(panel, /NIF do fornecedor/), { target: { value: "500-000 0000" } });
    expect(field(panel, /NIF do fornecedor/).value).toBe("5000000000");
    save(panel);
    await waitFor(() => expect(within(panel).getByRole("alert").textContent).toBe("Escolha a categoria."));
    fireEvent.change(field(panel, /Valor pago/), { target: { value: "1000" } });
    expect(within(panel).getByText("877,19 Kz")).toBeTruthy();
    expect(within(panel).getByText("122,81 Kz")).toBeTruthy();
    fireEvent.change(field(panel, /^Data/), { target: { value: "2999-01-01" } });
    save(panel);
    await waitFor(() => expect(within(panel).getByRole("alert").textContent).toBe("A data não pode ser no futuro."));
  });

  it("a receipt that fails after the expense was made: the retry updates the same expense and sends the file again", async () => {
    let uploads = 0;
    const net = service(() => (++uploads === 1 ? refusal(400, { success: false, error: "O recibo tem de ser uma imagem (JPEG, PNG, WebP) ou um PDF.", code: "INVALID_FILE_TYPE" }) : answer("/expenses/{id}/attachment", "post", 200, { item: SAVED })));
    const toast = vi.spyOn(toaster, "create");
    const { panel, onSaved } = show(null);
    fireEvent.change(field(panel, /Fornecedor/), { target: { value: "ENDE" } });
    await pickCategory(panel);
    fireEvent.change(field(panel, /Valor pago/), { target: { value: "1000" } });
    chooseFile(panel, png());
    expect(within(panel).getByText("novo.png")).toBeTruthy();
    save(panel);
    await waitFor(() => expect(within(panel).getByRole("alert").textContent).toBe("O recibo tem de ser uma imagem (JPEG, PNG, WebP) ou um PDF."));
    expect(onSaved).not.toHaveBeenCalled();

    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(net.sent.filter((r) => r.method === "POST" && r.path === "/api/expenses")).toHaveLength(1);
    const put = net.sent.find((r) => r.method === "PUT")!;
    expect(put.path).toBe("/api/expenses/ex_1");
    expect(put.headers["x-base-updated-at"]).toBe(SAVED.updatedAt);
    expect(net.sent.filter((r) => r.path.startsWith("/api/expenses/ex_1/attachment?name=novo.png"))).toHaveLength(2);
    expect(toast).toHaveBeenCalledWith({ type: "success", title: "Despesa registada" });
  });

  it("removing the stored receipt then choosing a new one uploads it without removing first", async () => {
    const net = service();
    const toast = vi.spyOn(toaster, "create");
    const { panel, onSaved } = show(WITH_RECEIPT);
    expect(within(panel).getByText("Editar despesa")).toBeTruthy();
    expect(within(panel).getByText("antigo.pdf")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Remover" }));
    expect(within(panel).getByText("Sem recibo")).toBeTruthy();
    chooseFile(panel, png());
    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(net.sent.filter((r) => r.method === "DELETE")).toHaveLength(0);
    expect(net.sent.filter((r) => r.method === "POST" && r.path.includes("/attachment"))).toHaveLength(1);
    expect(toast).toHaveBeenCalledWith({ type: "success", title: "Despesa actualizada" });
  });

  it("removing the stored receipt removes it once: a second save sends the expense alone", async () => {
    // The service keeps the receipt on the expense until it is removed.
    let stored: Schemas["Expense"] = WITH_RECEIPT;
    const net = installFetch((req) => {
      if (req.method === "PUT") return answer("/expenses/{id}", "put", 200, { item: stored });
      if (req.method === "DELETE" && req.path.endsWith("/attachment")) return answer("/expenses/{id}/attachment", "delete", 200, { item: (stored = SAVED) });
      return undefined;
    });
    const { panel, onSaved } = show(WITH_RECEIPT);
    fireEvent.click(within(panel).getByRole("button", { name: "Remover" }));
    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(net.sent.filter((r) => r.method === "DELETE")).toHaveLength(1);
    expect(within(panel).getByText("Sem recibo")).toBeTruthy();
    // The save button shows its spinner until the first save has settled.
    await within(panel).findByRole("button", { name: "Guardar" });
    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(2));
    expect(net.sent.filter((r) => r.method === "DELETE")).toHaveLength(1);
    expect(net.sent.filter((r) => r.path.includes("/attachment") && r.method === "POST")).toHaveLength(0);
  });

  it.each([
    ["a GIF", new File([new Uint8Array(10)], "a.gif", { type: "image/gif" }), "O recibo tem de ser uma imagem (JPEG, PNG, WebP) ou um PDF."],
    ["a PDF one byte over 5 MB", new File([new Uint8Array(5_242_881)], "a.pdf", { type: "application/pdf" }), "O recibo excede 5 MB."],
  ])("%s is refused before anything is sent", async (_n, file, message) => {
    const net = service();
    const { panel } = show(null);
    chooseFile(panel, file);
    expect((await within(panel).findByRole("alert")).textContent).toBe(message);
    expect(within(panel).getByText("Sem recibo")).toBeTruthy();
    expect(net.sent).toHaveLength(0);
  });

  it("offline, a stored receipt cannot be changed or removed", async () => {
    service();
    const { panel } = show(WITH_RECEIPT);
    chooseFile(panel, png());
    act(() => markOffline());
    const remove = within(panel).getByRole("button", { name: "Remover" }) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    expect(remove.title).toBe("Precisa de internet");
    expect((within(panel).getByRole("button", { name: "Trocar" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("offline, a new expense is queued and its receipt waits, with a warning; Remover stays on for a file not yet sent", async () => {
    await freshOfflineStore();
    signInAs("u1");
    const net = service();
    const toast = vi.spyOn(toaster, "create");
    const { panel, onSaved } = show(null);
    fireEvent.change(field(panel, /Fornecedor/), { target: { value: "ENDE" } });
    await pickCategory(panel);
    fireEvent.change(field(panel, /Valor pago/), { target: { value: "1000" } });
    chooseFile(panel, png());
    act(() => markOffline());
    expect((within(panel).getByRole("button", { name: "Remover" }) as HTMLButtonElement).disabled).toBe(false);
    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(toast).toHaveBeenCalledWith({ type: "warning", title: "Precisa de internet", description: "A despesa ficou registada. O recibo precisa de internet." });
    expect(net.sent.filter((r) => r.path.includes("/attachment"))).toHaveLength(0);
  });
});
