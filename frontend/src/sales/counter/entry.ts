// How a typed or scanned code becomes a product and a quantity: the "<qty>*<code>" form, the
// EAN-13 labels of a shop scale, lookups in the offline catalogue, and the store the counter sells for.
import type { Product } from "../../domain/product";
import type { Store } from "../../core/session/types";
import { grossUnitPrice } from "../../domain/vat";
import { round3 } from "../../domain/money";
import { findByScanKey } from "../../domain/scanCode";

export interface CodeEntry {
  quantity: number;
  code: string;
}

const QUANTITY_PREFIX = /^(\d+(?:[.,]\d+)?)\*(.+)$/;

/** Null for an empty text; "3*123" and "1,5*123" carry their quantity, anything else is 1. */
export function parseEntry(text: string): CodeEntry | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const m = QUANTITY_PREFIX.exec(trimmed);
  if (m) return { quantity: Number(m[1].replace(",", ".")), code: m[2] };
  return { quantity: 1, code: trimmed };
}

export interface ScaleLabel {
  plu: string;
  value: number;
  mode: "weight" | "price";
}

type ScaleStore = Pick<Store, "scale"> | null | undefined;

export function scalePrefixes(prefixes: string | undefined): string[] {
  return (prefixes ?? "").split(/[\s,]+/).filter((p) => p !== "");
}

/** Characters 3–7 are the product's code and 8–12 the value, whatever the prefix's length. */
export function parseScaleLabel(code: string, store: ScaleStore): ScaleLabel | null {
  const scale = store?.scale;
  if (!scale || (scale.mode !== "weight" && scale.mode !== "price")) return null;
  if (!/^\d{13}$/.test(code)) return null;
  if (!scalePrefixes(scale.prefixes).some((p) => code.startsWith(p))) return null;
  return { plu: code.slice(2, 7), value: Number(code.slice(7, 12)), mode: scale.mode };
}

/** "00123" → "123"; a code of zeros only stays "0". */
export function withoutLeadingZeros(plu: string): string {
  return String(Number(plu));
}

export function labelQuantity(label: ScaleLabel, product: Pick<Product, "price" | "iva">): number {
  if (label.mode === "weight") return label.value / 1000;
  return round3(label.value / grossUnitPrice({ unitPrice: product.price, iva: product.iva }));
}

export function findByCode<P extends Pick<Product, "barcode" | "code">>(code: string, catalogue: readonly P[]): P | undefined {
  return findByScanKey(code, catalogue);
}

export function foldText(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

export const CATALOGUE_HITS = 8;

export function searchCatalog<P extends Pick<Product, "name">>(text: string, catalogue: readonly P[]): P[] {
  const wanted = foldText(text);
  const hits: P[] = [];
  for (const p of catalogue) {
    if (foldText(p.name ?? "").includes(wanted)) hits.push(p);
    if (hits.length === CATALOGUE_HITS) break;
  }
  return hits;
}

/** The station's store, else the selected one, else the main store, else the first. */
export function pickCounterStore(stores: readonly Store[], stationStoreId: string | null, selectedStoreId: string | null): Store | null {
  const wanted = stationStoreId || selectedStoreId;
  return stores.find((s) => s.id === wanted) ?? stores.find((s) => s.main) ?? stores[0] ?? null;
}

export function warehouseOf(store: Pick<Store, "id" | "warehouseId"> | null): string | null {
  return store ? store.warehouseId || store.id : null;
}
