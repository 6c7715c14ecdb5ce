// The rules of the product lines of a count or a transfer.
import { round3 } from "../../domain/money";
import { formatQty } from "../../domain/format";
import type { Product } from "../../domain/product";

export const MAX_STOCK_LINES = 200;

export interface StockLine {
  product: Product;
  qty: number | null;
}

export type StockLineMode = "count" | "transfer";

const isPhysical = (p: Pick<Product, "type">) => !p.type || p.type === "fisico";

/** The lines with the products added that are physical and not yet in the list, and how many were left out. */
export function addStockLines(lines: readonly StockLine[], picked: readonly { product: Product; qty: number | null }[]): { lines: StockLine[]; skipped: number } {
  const ids = new Set(lines.map((l) => l.product.id));
  const out = [...lines];
  let skipped = 0;
  for (const p of picked) {
    if (!isPhysical(p.product) || ids.has(p.product.id)) {
      skipped += 1;
      continue;
    }
    ids.add(p.product.id);
    out.push({ product: p.product, qty: p.qty });
  }
  return { lines: out, skipped };
}

export function skippedText(n: number): string {
  return n === 1 ? "Um produto não entrou: já estava na lista, ou não é físico." : n + " produtos não entraram: já estavam na lista, ou não são físicos.";
}

/** Counted minus what the warehouse holds (count), or what is left after the move (transfer). */
export function lineFigure(mode: StockLineMode, have: number | undefined, qty: number | null): number | null {
  if (have === undefined || qty === null) return null;
  return mode === "count" ? round3(qty - have) : round3(have - qty);
}

export function withUnit(qty: number, unit?: string): string {
  return (formatQty(qty) + " " + (unit ?? "")).trim();
}

export function countFooter(mode: StockLineMode, lines: readonly StockLine[]): string {
  const text = lines.length + " " + (lines.length === 1 ? "produto" : "produtos");
  return mode === "count" ? text + " · " + lines.filter((l) => l.qty !== null).length + " contados" : text;
}

export interface StockCount {
  id: string;
  warehouseId: string;
  status: "OPEN" | "APPLIED" | string;
  createdAt: string;
  lines: { productId: string; productName: string; counted: number; difference: number }[];
  _pending?: boolean;
}

/** "Arroz -2, Feijão +1", or "Nenhuma". */
export function countDifferences(count: Pick<StockCount, "lines">): string {
  const parts = (count.lines ?? []).filter((l) => l.difference !== 0).map((l) => l.productName + " " + (l.difference > 0 ? "+" : "") + formatQty(l.difference));
  return parts.length ? parts.join(", ") : "Nenhuma";
}

export interface StockTransfer {
  id: string;
  number: string;
  from: string;
  to: string;
  fromName?: string;
  toName?: string;
  notes?: string;
  name?: string;
  createdAt: string;
  items: { productId: string; productName: string; qty: number; unit?: string }[];
  _pending?: boolean;
}
