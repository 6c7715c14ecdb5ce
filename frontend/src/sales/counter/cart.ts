// The counter's cart: its lines, how products join it, how quantities move, and its copy on this
// computer, which belongs to the station and not to whoever is signed in.
import type { Product } from "../../domain/product";
import { readLocalJson, writeLocalJson } from "../../core/session/local";
import { round3 } from "../../domain/money";

export interface CartLine {
  key: number;
  productId: string;
  type: string;
  description: string;
  quantity: number;
  unitPrice: number;
  iva: number;
  unit?: string;
  scheme?: string;
}

export type CartProduct = Pick<Product, "id" | "type" | "name" | "price" | "iva" | "unit" | "scheme">;

export const FINAL_CONSUMER = Object.freeze({ name: "Consumidor Final", nif: "999999999" });
export type SaleCustomer = { name: string; nif: string };

export const MIN_QUANTITY = 0.001;
/** The largest quantity of a line the service takes. */
export const MAX_QUANTITY = 1_000_000;
export const QUANTITY_OVER_MAX = "A quantidade passa de 1 000 000.";
export const QUANTITY_NOT_POSITIVE = "A quantidade tem de ser maior que 0.";

/** Why the service would refuse a line of this quantity, kept at 3 decimals, or null. */
export function quantityRefusal(quantity: number): string | null {
  const q = round3(quantity);
  if (!(q > 0)) return QUANTITY_NOT_POSITIVE;
  return q > MAX_QUANTITY ? QUANTITY_OVER_MAX : null;
}

// Raised before each use and never reset while the module is loaded, so a key is never reused.
let lastKey = 0;
export function nextLineKey(): number {
  lastKey += 1;
  return lastKey;
}

export function cartKey(postoId: string | null | undefined): string {
  return "zuvarento.balcao." + (postoId ? postoId : "web");
}

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function lineFrom(value: unknown): CartLine | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.productId !== "string" || !finite(v.quantity) || !finite(v.unitPrice) || !finite(v.iva)) return null;
  const line: CartLine = {
    key: nextLineKey(),
    productId: v.productId,
    type: typeof v.type === "string" ? v.type : "fisico",
    description: typeof v.description === "string" ? v.description : "",
    quantity: round3(v.quantity),
    unitPrice: v.unitPrice,
    iva: v.iva,
  };
  if (typeof v.unit === "string") line.unit = v.unit;
  if (typeof v.scheme === "string") line.scheme = v.scheme;
  return line;
}

/** The stored cart with fresh keys; unreadable or not a list gives an empty cart. */
export function readCart(postoId: string | null | undefined): CartLine[] {
  const stored = readLocalJson(cartKey(postoId));
  if (!Array.isArray(stored)) return [];
  return stored.map(lineFrom).filter((l): l is CartLine => l !== null);
}

export function writeCart(postoId: string | null | undefined, lines: readonly CartLine[]): void {
  writeLocalJson(
    cartKey(postoId),
    lines.map(({ key: _key, ...line }) => line),
  );
}

export interface CartChange {
  lines: CartLine[];
  /** The line that becomes selected, or undefined when the selection stays. */
  selected?: number;
  /** Why the cart stayed as it was (a quantity the service refuses), when it did. */
  refused?: string;
}

/**
 * A whole quantity of a product already in the cart at the same price joins its line; anything
 * else (a weighed quantity, a new price) makes a line of its own. Quantities are kept at 3
 * decimals, as the service keeps them, and one that the service refuses leaves the cart alone.
 */
export function addToCartLines(lines: readonly CartLine[], product: CartProduct, quantity = 1): CartChange {
  const at = Number.isInteger(quantity) ? lines.findIndex((l) => l.productId === product.id && l.unitPrice === product.price) : -1;
  const wanted = round3(at >= 0 ? lines[at].quantity + quantity : quantity);
  const refused = quantityRefusal(wanted);
  if (refused) return { lines: lines.slice(), refused };
  if (at >= 0) {
    const next = lines.slice();
    next[at] = { ...next[at], quantity: wanted };
    return { lines: next };
  }
  const line: CartLine = {
    key: nextLineKey(),
    productId: product.id,
    type: product.type,
    description: product.name,
    quantity: wanted,
    unitPrice: product.price,
    iva: product.iva,
  };
  if (product.unit !== undefined) line.unit = product.unit;
  if (product.scheme !== undefined) line.scheme = product.scheme;
  return { lines: [...lines, line], selected: line.key };
}

export function settledQuantity(quantity: number): number {
  return Math.max(MIN_QUANTITY, round3(quantity));
}

/** A quantity above what the service takes leaves the line as it was. */
export function setLineQuantity(lines: readonly CartLine[], key: number, quantity: number): CartLine[] {
  if (round3(quantity) > MAX_QUANTITY) return lines.slice();
  return lines.map((l) => (l.key === key ? { ...l, quantity: settledQuantity(quantity) } : l));
}

/** One step down; below 1 the line keeps the smallest quantity and stays in the cart. */
export function lowerLine(lines: readonly CartLine[], key: number): CartLine[] {
  const line = lines.find((l) => l.key === key);
  return line ? setLineQuantity(lines, key, line.quantity - 1) : lines.slice();
}

/** The cart with `quantity` of the product's last line taken back (the line goes when nothing is left). */
export function takeBack(lines: CartLine[], productId: string, quantity: number): CartLine[] {
  const line = [...lines].reverse().find((l) => l.productId === productId);
  if (!line) return lines;
  const left = round3(line.quantity - quantity);
  return left < MIN_QUANTITY ? lines.filter((l) => l.key !== line.key) : setLineQuantity(lines, line.key, left);
}

export function quantityInCart(lines: readonly CartLine[], productId: string): number {
  return lines.reduce((sum, l) => (l.productId === productId ? sum + l.quantity : sum), 0);
}

export function quantitiesByProduct(lines: readonly CartLine[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const l of lines) if (l.productId) out.set(l.productId, (out.get(l.productId) ?? 0) + l.quantity);
  return out;
}

/** Writing and removing a probe key both succeed: without that no sale may wait on this computer. */
export function canUseLocalStorage(): boolean {
  try {
    localStorage.setItem("zuvarento.balcao.teste", "1");
    localStorage.removeItem("zuvarento.balcao.teste");
    return true;
  } catch {
    return false;
  }
}
