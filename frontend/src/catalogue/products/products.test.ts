import { describe, expect, it } from "vitest";
import { productBody, productFormProblem, productToForm, type ProductForm } from "./productForm";
import { isLowStock, productTypeLabel, type Product } from "../../domain/product";
import { digitalFileProblem, formatFileSize, imageFileProblem, parseStockQty } from "./products";

const form = (over: Partial<ProductForm> = {}): ProductForm => ({ ...productToForm(null), name: "Arroz", price: "100", ...over });
const saved: Product = { id: "pd_1", name: "Arroz", type: "fisico", price: 100, iva: 14, stock: 7, cost: 55, stockAlert: 2, updatedAt: "t" };

describe("product form checks, in order", () => {
  it.each([
    ["blank name before anything else", form({ name: "  ", price: "" }), { hasFile: false, online: true }, "Indique o nome do produto."],
    ["empty price", form({ price: "" }), { hasFile: false, online: true }, "Indique o preço."],
    ["negative price", form({ price: "-1" }), { hasFile: false, online: true }, "Indique o preço."],
    ["price 0 is accepted", form({ price: "0" }), { hasFile: false, online: true }, null],
    ["rate 0 without an exemption code", form({ iva: "0" }), { hasFile: false, online: true }, "Com IVA 0% indique o motivo de isenção."],
    ["digital without a file, online", form({ type: "digital" }), { hasFile: false, online: true }, "Seleccione o arquivo digital."],
    ["digital without a file, offline", form({ type: "digital" }), { hasFile: false, online: false }, "Precisa de internet"],
    ["digital with a saved file", form({ type: "digital" }), { hasFile: true, online: true }, null],
  ])("%s", (_n, f, ctx, expected) => {
    expect(productFormProblem(f, ctx)).toBe(expected);
  });
});

describe("product body", () => {
  it("keeps the service's field order and trims the texts", () => {
    const body = productBody(form({ name: " Arroz ", code: " A1 ", barcode: " 560 ", unit: " kg ", description: " d ", stock: "5,5", stockAlert: "" }), null, false);
    expect(Object.keys(body)).toEqual(["name", "type", "code", "description", "price", "iva", "scheme", "stock", "stockAlert", "digitalType", "unit", "barcode", "cost", "categoryId"]);
    expect(body).toMatchObject({ name: "Arroz", code: "A1", barcode: "560", unit: "kg", description: "d", stock: 5.5, stockAlert: null, cost: null, categoryId: null, scheme: "", digitalType: null });
  });

  it.each([
    ["a saved product sends its stock unchanged", form({ stock: "99" }), saved, true, { stock: 7 }],
    ["switching to a service clears stock and alert", form({ type: "servico", stockAlert: "3" }), saved, true, { stock: null, stockAlert: null }],
    ["emptied cost with seeCost keeps the saved cost", form({ cost: "" }), saved, true, { cost: 55 }],
    ["a typed cost with seeCost is sent", form({ cost: "60" }), saved, true, { cost: 60 }],
    ["without seeCost the saved cost goes unchanged", form({ cost: "1" }), saved, false, { cost: 55 }],
    ["without seeCost a new product has no cost", form({ cost: "1" }), null, false, { cost: null }],
    ["the exemption code only at rate 0", form({ iva: "14", scheme: "M00" }), null, false, { scheme: "" }],
    ["at rate 0 the code is sent", form({ iva: "0", scheme: "M10" }), null, false, { iva: 0, scheme: "M10" }],
    ["digital sends download", form({ type: "digital" }), null, false, { digitalType: "download", stock: null }],
  ])("%s", (_n, f, s, seeCost, expected) => {
    expect(productBody(f, s, seeCost)).toMatchObject(expected);
  });

  it.each([
    ["", null],
    ["  ", null],
    ["1.23456", 1.235],
    ["-4", 0],
    ["0", 0],
  ])("parseStockQty(%j) = %j", (text, expected) => expect(parseStockQty(text)).toBe(expected));
});

describe("files and figures", () => {
  it.each([
    ["PNG at exactly 5 MiB", { type: "image/png", size: 5242880 }, null],
    ["one byte more", { type: "image/webp", size: 5242881 }, "A imagem excede 5 MB."],
    ["a GIF", { type: "image/gif", size: 10 }, "A imagem tem de ser JPEG, PNG ou WebP."],
    ["no type", { type: "", size: 10 }, "A imagem tem de ser JPEG, PNG ou WebP."],
  ])("image: %s", (_n, file, expected) => expect(imageFileProblem(file)).toBe(expected));

  it.each([
    [524288000, null],
    [524288001, "O arquivo excede 500 MB."],
  ])("digital file of %i bytes", (size, expected) => expect(digitalFileProblem({ size })).toBe(expected));

  it.each([
    [1, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5767168, "5.5 MB"],
  ])("formatFileSize(%i) = %s", (bytes, text) => expect(formatFileSize(bytes)).toBe(text));

  it.each([
    ["stock equal to the alert", { type: "fisico", stock: 2, stockAlert: 2 }, true],
    ["stock above", { type: "fisico", stock: 3, stockAlert: 2 }, false],
    ["no alert", { type: "fisico", stock: 0, stockAlert: null }, false],
    ["no stock", { type: "fisico", stock: null, stockAlert: 1 }, false],
    ["a service", { type: "servico", stock: 0, stockAlert: 1 }, false],
  ])("isLowStock: %s", (_n, p, expected) => expect(isLowStock(p)).toBe(expected));

  it("shows an unknown type as it comes", () => {
    expect(productTypeLabel("servico")).toBe("Serviço");
    expect(productTypeLabel("kit")).toBe("kit");
  });
});
