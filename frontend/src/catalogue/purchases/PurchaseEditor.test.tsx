// The editor's save: the checks before anything is sent, the lines sent, and a receipt that fails
// after the draft was made: the draft is kept and the next attempt updates it instead of making
// another.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AnswerOf } from "../../core/api/contract";
import { answer, installFetch, refusal, type SentRequest } from "../../core/api/testing";
import { purchaseRecord, supplierRecord } from "../../print/testRecords";
import { PurchaseEditor } from "./PurchaseEditor";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";

const WAREHOUSES: AnswerOf<"/stock/warehouses", "get"> = { warehouses: [{ id: "w1", name: "Loja", main: true, active: true }], current: "w1", settings: { allowNegative: false, offlineQueue: false } };
const SUPPLIERS: AnswerOf<"/suppliers", "get"> = { items: [supplierRecord({ id: "su_1", name: "Grossista", nif: "5000000000" })], page: 1, pageSize: 100, total: 1, pages: 1 };
const SAVED = purchaseRecord({ id: "pc_1", number: "CP-2026-0001", warehouseId: "w1", status: "DRAFT", updatedAt: "2026-01-01T00:00:00.000Z", items: [{ description: "Arroz", productId: "", quantity: 2, unitCost: 10, iva: 14 }] });

function service(receive: (req: SentRequest) => Response) {
  return installFetch((req) => {
    const path = new URL(req.url).pathname;
    if (path.endsWith("/stock/warehouses")) return answer("/stock/warehouses", "get", 200, WAREHOUSES);
    if (path.endsWith("/suppliers")) return answer("/suppliers", "get", 200, SUPPLIERS);
    if (req.method === "POST" && req.path.endsWith("/purchases")) return answer("/purchases", "post", 201, { item: SAVED });
    if (req.method === "PUT") return answer("/purchases/{id}", "put", 200, { item: { ...SAVED, updatedAt: "2026-01-02T00:00:00.000Z" } });
    if (req.path.endsWith("/receive")) return receive(req);
    return undefined;
  });
}

freshScreenEachTest();
afterEach(() => {
  vi.restoreAllMocks();
});

describe("purchase editor", { timeout: 30000 }, () => {
  it("checks before sending, then keeps the draft when its receipt fails and updates it on the next try", async () => {
    let receipts = 0;
    const net = service(() => (++receipts === 1 ? refusal(409, { success: false, error: "Uma compra cancelada não se recebe.", code: "PURCHASE_STATE" }) : answer("/purchases/{id}/receive", "post", 200, { item: { ...SAVED, status: "RECEIVED" } })));
    const onSaved = vi.fn();
    const onClose = vi.fn();
    renderWithKit(
      <PurchaseEditor purchase={null} onClose={onClose} onSaved={onSaved} />,
    );
    const panel = await screen.findByRole("dialog");
    fireEvent.click(within(panel).getByRole("button", { name: "Guardar e receber" }));
    expect((await within(panel).findByRole("alert")).textContent).toBe("Escolha o fornecedor.");

    await within(panel).findByText("Escolha um fornecedor da lista.");
    // The supplier select's own native select, as a form fill sets it.
    fireEvent.change(panel.querySelector("select")!, { target: { value: "su_1" } });
    await waitFor(() => expect(within(panel).getAllByText("Grossista · 5000000000").length).toBeGreaterThan(0));
    fireEvent.click(within(panel).getByRole("button", { name: "Guardar e receber" }));
    await waitFor(() => expect(within(panel).getByRole("alert").textContent).toBe("Adicione pelo menos uma linha."));

    fireEvent.change(within(panel).getByRole("combobox", { name: "Produto ou descrição" }), { target: { value: "Arroz" } });
    fireEvent.click(within(panel).getByRole("button", { name: /Adicionar linha/ }));
    fireEvent.click(within(panel).getByRole("button", { name: "Guardar e receber" }));
    await waitFor(() => expect(within(panel).getByRole("alert").textContent).toBe("Uma compra cancelada não se recebe."));
    const created = net.sent.filter((r) => r.method === "POST" && r.path.endsWith("/purchases"));
    expect(created).toHaveLength(1);
    // The blank second line is not sent.
    expect((created[0]!.json as { items: unknown[] }).items).toEqual([{ productId: null, description: "Arroz", quantity: 1, unitCost: 0, iva: 14 }]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(within(panel).getByRole("button", { name: "Guardar e receber" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(net.sent.filter((r) => r.method === "POST" && r.path.endsWith("/purchases"))).toHaveLength(1);
    const put = net.sent.find((r) => r.method === "PUT")!;
    expect(put.path).toBe("/api/purchases/pc_1");
    expect(put.headers["x-base-updated-at"]).toBe(SAVED.updatedAt);
    expect(net.sent.filter((r) => r.path.endsWith("/receive")).map((r) => r.json)).toEqual([
      { warehouseId: "w1", items: [{ productId: "", quantity: 2 }] },
      { warehouseId: "w1", items: [{ productId: "", quantity: 2 }] },
    ]);
  });
});
