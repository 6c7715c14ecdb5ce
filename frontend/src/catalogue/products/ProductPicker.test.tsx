import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { answer, installFetch, type SentRequest } from "../../core/api/testing";
import { productRecord } from "../../print/testRecords";
import { ProductPicker, type ProductPickerProps } from "./ProductPicker";
import { renderWithKit } from "../../shell/widgets/testKit";
import { freshScreenEachTest } from "../../shell/screenTesting";

const product = (n: number, type = "fisico") => productRecord({ id: "pd_" + n, name: "Produto " + n, type, price: 100 * n, iva: 14, code: "C" + n });

/** Page 1 holds products 1–40, page 2 the rest; a search for "x" finds only product 41. */
function catalogue(total = 45) {
  const all = Array.from({ length: total }, (_, i) => product(i + 1, i % 10 === 9 ? "servico" : "fisico"));
  return (req: SentRequest) => {
    const url = new URL(req.url);
    if (url.pathname.endsWith("/categories")) return answer("/categories", "get", 200, { items: [], page: 1, pageSize: 500, total: 0, pages: 1 });
    if (!url.pathname.endsWith("/products")) return undefined;
    const page = Number(url.searchParams.get("page"));
    const q = url.searchParams.get("q");
    const type = url.searchParams.get("type");
    let rows = q ? all.filter((p) => p.name.endsWith("41")) : all;
    if (type) rows = rows.filter((p) => p.type === type);
    return answer("/products", "get", 200, { items: rows.slice((page - 1) * 40, page * 40), page, pageSize: 40, total: rows.length, pages: Math.ceil(rows.length / 40) });
  };
}

function open(props: Partial<ProductPickerProps> = {}) {
  const onAdd = vi.fn();
  const onClose = vi.fn();
  renderWithKit(
    <MemoryRouter>
      <ProductPicker open room={100} onAdd={onAdd} onClose={onClose} {...props} />
    </MemoryRouter>,
  );
  return { onAdd, onClose };
}

const row = (name: string) => screen.getByRole("checkbox", { name: "Escolher " + name, hidden: true });

freshScreenEachTest();
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// Rendering the kit is slow on a busy machine: room for it, as the timing is not what is tested.
describe("ProductPicker", { timeout: 30000 }, () => {
  it("keeps the choice across pages and searches and hands it back in the order chosen", async () => {
    const net = installFetch(catalogue());
    const { onAdd, onClose } = open();
    await screen.findByText("Produto 3");
    fireEvent.click(screen.getByText("Produto 3"));
    fireEvent.click(screen.getByText("Produto 1"));
    fireEvent.click(screen.getByRole("button", { name: "Página 2" }));
    await screen.findByText("Produto 42", undefined, { timeout: 8000 });
    fireEvent.click(screen.getByText("Produto 42"));
    fireEvent.change(screen.getByRole("textbox", { name: "Procurar produtos" }), { target: { value: "  x " } });
    await waitFor(() => expect(net.sent.some((r) => r.url.includes("q=x"))).toBe(true), { timeout: 8000 });
    await screen.findByText("Produto 41", undefined, { timeout: 8000 });
    expect(screen.queryByText("Produto 42")).toBeNull();
    expect(screen.getByText("3 seleccionados")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Adicionar à factura" }));
    expect(onAdd.mock.calls[0][0].map((c: { product: { id: string }; quantity: number }) => [c.product.id, c.quantity])).toEqual([
      ["pd_3", 1],
      ["pd_1", 1],
      ["pd_42", 1],
    ]);
    expect(onClose).toHaveBeenCalled();
    const first = new URL(net.sent.find((r) => r.url.includes("/products"))!.url);
    expect(Object.fromEntries(first.searchParams)).toEqual({ page: "1", pageSize: "40" });
  });

  it("with room 3 a fourth product cannot be chosen and the warning counts the room", async () => {
    installFetch(catalogue());
    open({ room: 3 });
    await screen.findByText("Produto 1");
    for (const n of [1, 2, 3, 4]) fireEvent.click(screen.getByText("Produto " + n));
    expect(screen.getByText("3 seleccionados")).toBeTruthy();
    expect((row("Produto 4") as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("Pode juntar no máximo 3 produtos: um documento leva até 100 linhas.")).toBeTruthy();
  });

  it("refuses more than the store has beyond what the document holds, and an emptied quantity", async () => {
    installFetch(catalogue());
    const ensure = vi.fn();
    open({ stock: { limit: true, avail: new Map([["pd_1", 5]]), inDocument: new Map([["pd_1", 2]]), ensure } });
    await screen.findByText("Produto 1");
    expect(ensure).toHaveBeenCalled();
    expect(ensure.mock.calls[0][0]).not.toContain("pd_10");
    expect(screen.getByText("Nesta loja 5")).toBeTruthy();
    fireEvent.click(screen.getByText("Produto 1"));
    const qty = screen.getByRole("textbox", { name: "Quantidade de Produto 1" });
    const add = screen.getByRole("button", { name: "Adicionar à factura" }) as HTMLButtonElement;
    fireEvent.focus(qty);
    fireEvent.change(qty, { target: { value: "4" } });
    expect(screen.getByText("Produto 1: só há 3 nesta loja (além do que já está no documento).")).toBeTruthy();
    expect(add.disabled).toBe(true);
    fireEvent.change(qty, { target: { value: "3" } });
    expect(add.disabled).toBe(false);
    fireEvent.change(qty, { target: { value: "" } });
    expect(screen.getByText("Indique a quantidade de todos os seleccionados.")).toBeTruthy();
    expect(add.disabled).toBe(true);
  });

  it("with physicalOnly asks only for physical products and shows no type filter", async () => {
    const net = installFetch(catalogue());
    open({ physicalOnly: true, addLabel: "Juntar à contagem" });
    await screen.findByText("Produto 1");
    expect(screen.queryByText("Produto 10")).toBeNull();
    expect(screen.queryByRole("combobox", { name: "Tipo de produto" })).toBeNull();
    expect(net.sent.find((r) => r.url.includes("/products"))!.url).toContain("type=fisico");
  });

  it.each([
    ["an empty catalogue points to the products page", 0, "", "Ainda não tem produtos"],
    ["a search with no result", 45, "nada", "Nenhum produto encontrado"],
  ])("%s", async (_n, total, search, text) => {
    installFetch((req) => {
      const url = new URL(req.url);
      if (url.pathname.endsWith("/categories")) return answer("/categories", "get", 200, { items: [], page: 1, pageSize: 500, total: 0, pages: 1 });
      if (!url.pathname.endsWith("/products")) return undefined;
      return answer("/products", "get", 200, { items: url.searchParams.get("q") || total === 0 ? [] : [product(1)], page: 1, pageSize: 40, total: 0, pages: 1 });
    });
    open();
    if (search) {
      await screen.findByText("Produto 1");
      fireEvent.change(screen.getByRole("textbox", { name: "Procurar produtos" }), { target: { value: search } });
    }
    expect(await screen.findByText(text, undefined, { timeout: 8000 })).toBeTruthy();
    if (!search) expect(screen.getByRole("button", { name: "Ir para Produtos" })).toBeTruthy();
    await act(async () => {});
  });
});
