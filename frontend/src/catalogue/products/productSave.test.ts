import { describe, expect, it, vi } from "vitest";
import type { Product } from "../../domain/product";
import { saveProduct, type ProductSaveDeps, type ProductSaveState } from "./productSave";

const record = (over: Partial<Product> = {}): Product => ({ id: "pd_a", name: "A", type: "digital", price: 1, iva: 14, updatedAt: "t1", ...over });

function fakeDeps(online = true, fail?: string) {
  const calls: string[] = [];
  const deps: ProductSaveDeps = {
    create: vi.fn(async () => (calls.push("create"), { item: record() })),
    update: vi.fn(async (id, _b, at) => (calls.push(`update ${id} ${at}`), { item: record({ updatedAt: "t2" }) })),
    uploadImage: vi.fn(async () => calls.push("image")),
    removeImage: vi.fn(async () => calls.push("removeImage")),
    fileUploadUrl: vi.fn(async () => (calls.push("uploadUrl"), { uploadUrl: "http://127.0.0.1/up/1", path: "files/1", contentType: "" })),
    upload: vi.fn(async (_u, _f, progress, type) => {
      calls.push("put " + type);
      if (fail === "put") throw new Error("O envio do ficheiro falhou (500).");
      progress(0.5);
      progress(1);
    }),
    completeFile: vi.fn(async (_id, path, name) => calls.push(`complete ${path} ${name}`)),
    online: () => online,
  };
  return { deps, calls };
}

const hooks = () => ({ onSaved: vi.fn(), onImageSent: vi.fn(), onFileSent: vi.fn(), onProgress: vi.fn() });
const file = new File(["x".repeat(10)], "livro.pdf", { type: "application/pdf" });
const image = new File(["png"], "a.png", { type: "image/png" });
const state = (over: Partial<ProductSaveState> = {}): ProductSaveState => ({ body: { type: "digital" }, saved: null, image: null, removeImage: false, file: null, ...over });

describe("saving a product", () => {
  it.each([
    ["new with image and file: record first, then picture, then the file's PUT and complete", state({ image, file }), ["create", "image", "uploadUrl", "put application/pdf", "complete files/1 livro.pdf"]],
    ["saved record updates with its base time", state({ saved: record() }), ["update pd_a t1"]],
    ["removal asked on a saved picture", state({ saved: record({ image: { url: "u" } }), removeImage: true }), ["update pd_a t1", "removeImage"]],
    ["removal without a saved picture sends nothing more", state({ saved: record(), removeImage: true }), ["update pd_a t1"]],
    ["a file on a product that is not digital is not sent", state({ body: { type: "fisico" }, file }), ["create"]],
  ])("%s", async (_n, s, expected) => {
    const { deps, calls } = fakeDeps();
    expect(await saveProduct(deps, s, hooks())).toBe("saved");
    expect(calls).toEqual(expected);
  });

  it("reports the upload's progress from 0 to 1", async () => {
    const { deps } = fakeDeps();
    const h = hooks();
    await saveProduct(deps, state({ file }), h);
    expect(h.onProgress.mock.calls.map((c) => c[0])).toEqual([0, 0.5, 1]);
    expect(h.onFileSent).toHaveBeenCalled();
  });

  it("offline: the record is saved and no file is sent", async () => {
    const { deps, calls } = fakeDeps(false);
    expect(await saveProduct(deps, state({ image }), hooks())).toBe("saved-offline-without-files");
    expect(calls).toEqual(["create"]);
  });

  it("a failed upload keeps the saved record, so the next attempt updates it and retries", async () => {
    const { deps, calls } = fakeDeps(true, "put");
    const h = hooks();
    await expect(saveProduct(deps, state({ file }), h)).rejects.toThrow("O envio do ficheiro falhou (500).");
    const kept = h.onSaved.mock.calls[0][0] as Product;
    expect(h.onFileSent).not.toHaveBeenCalled();
    calls.length = 0;
    await expect(saveProduct(deps, state({ file, saved: kept }), hooks())).rejects.toThrow();
    expect(calls[0]).toBe("update pd_a t1");
    expect(deps.create).toHaveBeenCalledTimes(1);
  });
});
