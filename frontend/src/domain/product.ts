// The product record and the small rules that the list, the editor, the picker and the counter share.
import type { CatalogRecord } from "./record";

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
