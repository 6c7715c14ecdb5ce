import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, installFetch } from "../../core/api/testing";
import { productRecord } from "../../print/testRecords";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { renderWithKit } from "../../shell/widgets/testKit";
import { ProductEditor } from "./ProductEditor";

const PICTURED = productRecord({ id: "p1", name: "Água 1,5 L", type: "servico", price: 100, iva: 14, updatedAt: "2026-03-01T00:00:00.000Z", image: { url: "https://cloud.test/i/p1.png" } });
const png = () => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], "novo.png", { type: "image/png" });

// The service keeps the picture on the product until it is removed or replaced.
function service() {
  let stored: Schemas["Product"] = PICTURED;
  return installFetch((req) => {
    if (req.method === "GET" && req.path.startsWith("/api/categories")) return answer("/categories", "get", 200, { items: [], page: 1, pageSize: 500, total: 0, pages: 1 });
    if (req.method === "PUT" && req.path === "/api/products/p1") return answer("/products/{id}", "put", 200, { item: stored });
    if (req.method === "POST" && req.path === "/api/products/p1/image") return answer("/products/{id}/image", "post", 200, { item: (stored = { ...stored, image: { url: "https://cloud.test/i/novo.png" } }) });
    if (req.method === "DELETE" && req.path === "/api/products/p1/image") {
      stored = { ...stored };
      delete stored.image;
      return answer("/products/{id}/image", "delete", 200, { success: true });
    }
    return undefined;
  });
}

function show() {
  const onSaved = vi.fn();
  renderWithKit(
    <MemoryRouter>
      <ProductEditor item={PICTURED} onClose={() => {}} onSaved={onSaved} />
    </MemoryRouter>,
  );
  return { onSaved, panel: screen.getByRole("dialog") };
}

const save = (panel: HTMLElement) => fireEvent.click(within(panel).getByRole("button", { name: "Guardar" }));
const remove = (panel: HTMLElement) => fireEvent.click(within(panel).getByRole("button", { name: /Remover/ }));
const choose = (panel: HTMLElement, file: File) => fireEvent.change(within(panel).getByLabelText("Imagem do produto"), { target: { files: [file] } });
const sent = (net: ReturnType<typeof service>, method: string) => net.sent.filter((r) => r.method === method && r.path === "/api/products/p1/image");

freshScreenEachTest();
beforeEach(() => {
  URL.createObjectURL = vi.fn(() => "blob:preview");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("product editor's picture", { timeout: 30000 }, () => {
  it("removed, then another chosen: the new one is sent without removing first, once", async () => {
    const net = service();
    const { panel, onSaved } = show();
    remove(panel);
    expect(within(panel).queryByRole("button", { name: /Remover/ })).toBeNull();
    choose(panel, png());
    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    // The save button shows its spinner until the first save has settled.
    await within(panel).findByRole("button", { name: "Guardar" });
    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(2));
    expect(sent(net, "DELETE")).toHaveLength(0);
    expect(sent(net, "POST")).toHaveLength(1);
  });

  it("removed and saved: the stored one is removed, and the editor shows none", async () => {
    const net = service();
    const { panel, onSaved } = show();
    remove(panel);
    save(panel);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(sent(net, "DELETE")).toHaveLength(1);
    expect(sent(net, "POST")).toHaveLength(0);
    expect(within(panel).queryByRole("button", { name: /Remover/ })).toBeNull();
  });
});
