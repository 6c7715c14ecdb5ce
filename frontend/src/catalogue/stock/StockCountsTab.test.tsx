// "Aplicar ao stock" tried again after a failure applies the count already saved: the lines go
// under one count id while they stay the same, and a changed list is another count.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { answer, installFetch, refusal } from "../../core/api/testing";
import { productRecord, stockCountRecord } from "../../print/testRecords";
import { renderWithKit } from "../../shell/widgets/testKit";
import { toaster } from "../../shell/widgets/toaster";
import { StockCountsTab } from "./StockCountsTab";
import { freshScreenEachTest } from "../../shell/screenTesting";

const OIL = productRecord({ id: "p1", name: "Óleo", type: "fisico", code: "OL", barcode: "", unit: "un", price: 100, iva: 14, stock: 90 });
const LINE = { productId: "p1", productName: "Óleo", unit: "un", expected: 90, counted: 80, difference: -10, seenMoveSeq: 0 };

freshScreenEachTest();
afterEach(() => {
  vi.restoreAllMocks();
});

describe("the count tab", { timeout: 30000 }, () => {
  it("a failed apply tried again saves no second count; the next count is a new one", async () => {
    const toast = vi.spyOn(toaster, "create");
    let applies = 0;
    const net = installFetch((req) => {
      const route = req.path.split("?")[0].replace(/^(\/api)+/, "");
      if (route === "/products") return answer("/products", "get", 200, { items: [OIL], page: 1, pageSize: 6, total: 1, pages: 1 });
      if (route === "/stock/product/p1") return answer("/stock/product/{id}", "get", 200, { levels: [{ productId: "p1", warehouseId: "w1", qty: 90 }] });
      if (route === "/stock/counts" && req.method === "GET") return answer("/stock/counts", "get", 200, { items: [], page: 1, pageSize: 40, total: 0, pages: 0 });
      if (route === "/stock/counts" && req.method === "POST") return answer("/stock/counts", "post", 201, { count: stockCountRecord({ id: (req.json as { id: string }).id, lines: [LINE] }) });
      if (/^\/stock\/counts\/[^/]+\/apply$/.test(route)) {
        applies++;
        if (applies === 1) return refusal(503, { success: false, error: "Serviço indisponível. Tente mais tarde.", code: "UNAVAILABLE" });
        const count = stockCountRecord({ id: route.split("/")[3], status: "APPLIED" });
        return answer("/stock/counts/{id}/apply", "post", 200, { count: { ...count, lines: [{ ...LINE, after: 80 }], appliedAt: count.updatedAt, appliedByName: "Ana" } });
      }
      return undefined;
    });
    renderWithKit(<StockCountsTab warehouseId="w1" canEdit />);
    const pick = async () => {
      const box = screen.getByRole("combobox", { name: "Adicionar produto" });
      fireEvent.focus(box);
      fireEvent.change(box, { target: { value: "Óle" } });
      fireEvent.mouseDown(await screen.findByRole("option", { name: /Óleo/ }, { timeout: 10000 }));
    };
    await pick();
    const qty = await screen.findByLabelText("Contado: Óleo");
    const setQty = (value: string) => {
      fireEvent.focus(qty);
      fireEvent.change(qty, { target: { value } });
      fireEvent.blur(qty);
    };
    setQty("80");
    const apply = () => fireEvent.click(screen.getByRole("button", { name: "Aplicar ao stock" }));
    apply();
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "error", title: "Serviço indisponível. Tente mais tarde." }), { timeout: 10000 });
    apply();
    await waitFor(() => expect(applies).toBe(2), { timeout: 10000 });
    const saved = () => net.sent.filter((r) => r.method === "POST" && r.path.replace(/^(\/api)+/, "") === "/stock/counts").map((r) => (r.json as { id: string }).id);
    expect(saved()).toHaveLength(2);
    expect(new Set(saved()).size).toBe(1);
    // Applied: the list is empty again; the next count is another one.
    await waitFor(() => expect(screen.queryByLabelText("Contado: Óleo")).toBeNull());
    await pick();
    const again = await screen.findByLabelText("Contado: Óleo");
    fireEvent.change(again, { target: { value: "80" } });
    fireEvent.blur(again);
    fireEvent.click(screen.getByRole("button", { name: "Guardar para depois" }));
    await waitFor(() => expect(saved()).toHaveLength(3));
    expect(saved()[2]).not.toBe(saved()[0]);
    expect(toast).toHaveBeenCalledWith({ type: "success", title: "Inventário guardado" });
  });
});
