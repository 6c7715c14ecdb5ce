// The product record and the small rules that the list, the editor, the picker and the counter share.
import { round3 } from "../../sales/money";
import { VAT_RATES } from "../../shell/format/constants";
import type { CatalogRecord } from "../framework/types";

export type ProductType = "fisico" | "digital" | "servico";

export interface Product extends CatalogRecord {
  name: string;
  type: ProductType | string;
  code?: string;
  barcode?: string;
  unit?: string;
  description?: string;
  price: number;
  iva: number;
  scheme?: string;
  cost?: number | null;
  stock?: number | null;
  stockAlert?: number | null;
  categoryId?: string | null;
  digitalType?: string | null;
  image?: { url: string } | null;
  file?: { name: string; size: number; url?: string; mock?: boolean } | null;
  mock?: boolean;
}

export const PRODUCT_TYPES: readonly { value: ProductType; label: string }[] = [
  { value: "fisico", label: "Produto Físico" },
  { value: "digital", label: "Produto Digital" },
  { value: "servico", label: "Serviço" },
];

export const PRODUCT_TYPE_COLORS: Record<ProductType, string> = { fisico: "blue", digital: "purple", servico: "teal" };

export function productTypeColor(type: string): string {
  return (PRODUCT_TYPE_COLORS as Record<string, string>)[type] ?? "gray";
}

export function productTypeLabel(type: string): string {
  return PRODUCT_TYPES.find((t) => t.value === type)?.label ?? type;
}

export function isLowStock(p: Pick<Product, "type" | "stock" | "stockAlert">): boolean {
  return p.type === "fisico" && typeof p.stock === "number" && typeof p.stockAlert === "number" && p.stock <= p.stockAlert;
}

/** For display only: not rounded. */
export function priceWithVat(p: Pick<Product, "price" | "iva">): number {
  return p.price * (1 + p.iva / 100);
}

export function formatFileSize(bytes: number): string {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1) + " MB";
  return Math.max(1, Math.round(bytes / 1024)) + " KB";
}

export const PRODUCT_IMAGE_TYPES = ["image/jpeg", "image/png", "image/webp"] as const;
export const MAX_PRODUCT_IMAGE_BYTES = 5 * 1048576;
export const MAX_DIGITAL_FILE_BYTES = 500 * 1048576;
export const PRODUCT_VAT_OPTIONS = VAT_RATES.map((rate) => ({ value: String(rate), label: "IVA " + rate + "%" }));
export const DIGITAL_TYPES = [{ value: "download", label: "Download (Arquivo)" }] as const;

/** Why a chosen image is refused, or null. */
export function imageFileProblem(file: Pick<File, "type" | "size">): string | null {
  if (!(PRODUCT_IMAGE_TYPES as readonly string[]).includes(file.type)) return "A imagem tem de ser JPEG, PNG ou WebP.";
  if (file.size > MAX_PRODUCT_IMAGE_BYTES) return "A imagem excede 5 MB.";
  return null;
}

export function digitalFileProblem(file: Pick<File, "size">): string | null {
  return file.size > MAX_DIGITAL_FILE_BYTES ? "O arquivo excede 500 MB." : null;
}

export function parseStockQty(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text.replace(",", "."));
  if (!Number.isFinite(n)) return null;
  return Math.max(0, round3(n));
}
