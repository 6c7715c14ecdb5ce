// The product editor's text form: from a record, its checks on submit and the request body.
import type { Product } from "../../domain/product";
import { parseStockQty } from "./products";

export interface ProductForm {
  name: string;
  type: string;
  code: string;
  description: string;
  price: string;
  iva: string;
  scheme: string;
  stock: string;
  stockAlert: string;
  digitalType: string;
  barcode: string;
  unit: string;
  cost: string;
  categoryId: string;
}

const text = (n: number | null | undefined) => (typeof n === "number" && Number.isFinite(n) ? String(n) : "");

export function productToForm(p: Product | null): ProductForm {
  return {
    name: p?.name ?? "",
    type: p?.type || "fisico",
    code: p?.code ?? "",
    description: p?.description ?? "",
    price: text(p?.price),
    iva: p ? String(p.iva) : "14",
    scheme: p?.scheme ?? "",
    stock: text(p?.stock),
    stockAlert: text(p?.stockAlert),
    digitalType: p?.digitalType || "download",
    barcode: p?.barcode ?? "",
    unit: p?.unit ?? "",
    cost: text(p?.cost),
    categoryId: p?.categoryId ?? "",
  };
}

export interface ProductCheckContext {
  hasFile: boolean;
  online: boolean;
}

/** The first reason the form cannot be sent, in the editor's order. */
export function productFormProblem(form: ProductForm, ctx: ProductCheckContext): string | null {
  if (form.name.trim() === "") return "Indique o nome do produto.";
  const price = Number(form.price);
  if (form.price.trim() === "" || !Number.isFinite(price) || price < 0) return "Indique o preço.";
  if (form.iva === "0" && form.scheme === "") return "Com IVA 0% indique o motivo de isenção.";
  if (form.type === "digital" && !ctx.hasFile) return ctx.online ? "Seleccione o arquivo digital." : "Precisa de internet";
  return null;
}

/** The body in the service's field order; `saved` is the record as last saved, if any. */
export function productBody(form: ProductForm, saved: Product | null, seeCost: boolean): Record<string, unknown> {
  const physical = form.type === "fisico";
  const iva = Number(form.iva);
  const price = Number(form.price);
  let stock: number | null = null;
  if (physical) stock = saved ? (saved.stock ?? null) : parseStockQty(form.stock);
  const cost = seeCost && form.cost.trim() !== "" ? Number(form.cost) : (saved?.cost ?? null);
  return {
    name: form.name.trim(),
    type: form.type,
    code: form.code.trim(),
    description: form.description.trim(),
    price: Number.isFinite(price) ? price : 0,
    iva,
    scheme: iva === 0 ? form.scheme : "",
    stock,
    stockAlert: physical ? parseStockQty(form.stockAlert) : null,
    digitalType: form.type === "digital" ? "download" : null,
    unit: form.unit.trim(),
    barcode: form.barcode.trim(),
    cost,
    categoryId: form.categoryId || null,
  };
}
