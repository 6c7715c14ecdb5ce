// The counter's product entry as plain functions over what the page gives them: `enterCode` (the
// search box's submit and the camera's result) and `checkStoreStock`. Lookups start at once, so a
// scanner's codes never wait on each other's network; the additions land in the order scanned.
import type { Product } from "../../domain/product";
import type { Store } from "../../core/session/types";
import { formatQty } from "../../domain/format";
import { round3 } from "../../domain/money";
import { quantityInCart, type CartLine } from "./cart";
import { labelQuantity, parseEntry, parseScaleLabel, warehouseOf, withoutLeadingZeros, type ScaleLabel } from "./entry";
import { lookupOf, type CatalogueLookup } from "./catalogueIndex";

export interface EntryDeps {
  store: () => Store | null;
  online: () => boolean;
  canSellOffline: () => boolean;
  /** The offline catalogue, once the page holds it. */
  catalogue: () => Promise<CatalogueLookup>;
  byCode: (code: string) => Promise<{ item: Product }>;
  search: (text: string) => Promise<readonly Product[]>;
  addWithCheck: (product: Product, quantity: number) => Promise<void>;
  /** Several hits (or none): shown under the search box, with the text given back to it. */
  showResults: (items: readonly Product[], text: string) => void;
  warn: (title: string) => void;
  /** Online: the product of a code in the catalogue the page holds, or null. */
  held?: (code: string) => Product | null;
  /** Adds a product found in the held catalogue; `fresh` asks the service for its code (null when
   * it has none), for the page to reconcile with once the line is in. Resolves once the line is in. */
  addHeld?: (product: Product, quantity: number, fresh: () => Promise<Product | null>) => Promise<void>;
}

type Found =
  | { product: Product; quantity: number; fresh?: () => Promise<Product | null> }
  | { results: readonly Product[]; text: string; code: string; offline: boolean };

/** The held catalogue as `findByCode` reads it: the first product of a barcode, else of a code. */
export function indexCatalogue(items: readonly Product[]): (code: string) => Product | null {
  const index = lookupOf(items);
  return (code) => index.find(code);
}

export const nothingFoundText = (code: string, offline: boolean) =>
  "Nada encontrado para " + JSON.stringify(code) + (offline ? " na cópia do catálogo." : ".");

async function lookUpOffline(deps: EntryDeps, text: string, quantity: number, code: string, label: ScaleLabel | null): Promise<Found> {
  const catalogue = await deps.catalogue();
  const product = label ? (catalogue.find(label.plu) ?? catalogue.find(withoutLeadingZeros(label.plu))) : catalogue.find(code);
  if (product) return { product, quantity: label ? labelQuantity(label, product) : quantity };
  const hits = catalogue.search(code);
  if (hits.length === 1) return { product: hits[0], quantity };
  return { results: hits, text, code, offline: true };
}

async function lookUpOnline(deps: EntryDeps, text: string, quantity: number, code: string, label: ScaleLabel | null): Promise<Found> {
  try {
    if (label) {
      let answer: { item: Product };
      try {
        answer = await deps.byCode(label.plu);
      } catch {
        answer = await deps.byCode(withoutLeadingZeros(label.plu));
      }
      return { product: answer.item, quantity: labelQuantity(label, answer.item) };
    }
    return { product: (await deps.byCode(code)).item, quantity };
  } catch {
    let hits: readonly Product[] = [];
    try {
      hits = await deps.search(code);
    } catch {
      // a failed name search counts as no hit
    }
    if (hits.length === 1) return { product: hits[0], quantity };
    return { results: hits, text, code, offline: false };
  }
}

function act(deps: EntryDeps, found: Found): Promise<void> | void {
  if ("product" in found) {
    if (found.fresh && deps.addHeld) return deps.addHeld(found.product, found.quantity, found.fresh);
    return deps.addWithCheck(found.product, found.quantity);
  }
  deps.showResults(found.results, found.text);
  if (found.results.length === 0) deps.warn(nothingFoundText(found.code, found.offline));
}

/** `enterCode`; each call resolves once its product is in (or refused, or reported as not found). */
export function createCodeEntry(deps: EntryDeps): (text: string) => Promise<void> {
  let previous: Promise<unknown> = Promise.resolve();
  // Entries not yet acted on: while there is one, the next waits its turn.
  let waiting = 0;
  return (text: string) => {
    const entry = parseEntry(text);
    if (!entry) return Promise.resolve();
    const trimmed = text.trim();
    const label = parseScaleLabel(entry.code, deps.store());
    const offline = !deps.online() && deps.canSellOffline();
    // Online, a code of the held catalogue goes in without waiting for the service; its answer is
    // asked once the line is in (a request's own start costs the scan's task time) and reconciled.
    const held = !offline && !label && deps.addHeld && deps.online() ? (deps.held?.(entry.code) ?? null) : null;
    const fresh = () => deps.byCode(entry.code).then((a) => a.item ?? null, () => null);
    waiting++;
    if (held && waiting === 1) {
      // Nothing before it waits: the line goes in within the Enter's own call, no await first.
      const done = new Promise<void>((resolve) => resolve(act(deps, { product: held, quantity: entry.quantity, fresh }))).finally(() => waiting--);
      previous = done.catch(() => undefined);
      return done;
    }
    const lookup: Promise<Found> = held
      ? Promise.resolve({ product: held, quantity: entry.quantity, fresh })
      : (offline ? lookUpOffline : lookUpOnline)(deps, trimmed, entry.quantity, entry.code, label);
    const mine = previous.then(async () => {
      let found: Found;
      try {
        found = await lookup;
      } catch {
        found = { results: [], text: trimmed, code: entry.code, offline };
      }
      await act(deps, found);
    }).finally(() => waiting--);
    previous = mine.catch(() => undefined);
    return mine;
  };
}

export interface StockRefusal {
  title: string;
  description: string;
}

/** Why adding `added` more would go beyond what the store holds, or null when it may go ahead. */
export function stockRefusal(available: number, inCart: number, added: number, name: string): StockRefusal | null {
  if (round3(inCart + added) <= available + 1e-9) return null;
  return {
    title: available > 0 ? `Só há ${formatQty(available)} de ${name} nesta loja.` : `${name} está esgotado nesta loja.`,
    description: inCart > 0 ? `Já tem ${formatQty(inCart)} nesta venda.` : "Dê entrada em Compras ou faça uma transferência de outro armazém.",
  };
}

export interface StockDeps {
  allowNegative: () => boolean;
  online: () => boolean;
  store: () => Store | null;
  levels: (productId: string) => Promise<{ levels: { warehouseId: string; qty: number }[] }>;
  cart: () => readonly CartLine[];
  refuse: (refusal: StockRefusal) => void;
}

/** What the store holds of the product by the copy the page keeps: true when the addition may go
 * ahead, false when it may not, null when the copy does not say (the service decides then). */
export function heldStockAllows(
  held: Pick<ReadonlyMap<string, number>, "get"> | null,
  deps: Pick<StockDeps, "allowNegative" | "cart">,
  product: Pick<Product, "id" | "type" | "name">,
  added: number,
): boolean | null {
  if (deps.allowNegative() || (product.type ?? "fisico") !== "fisico") return true;
  const available = held?.get(product.id);
  if (available === undefined) return null;
  return stockRefusal(available, quantityInCart(deps.cart(), product.id), added, product.name) === null;
}

/** After a held addition of `added` is in the cart: the refusal the service's levels give it, or
 * null when they let it stay (a failed request lets it stay). */
export function createStockRecheck(deps: StockDeps) {
  return async (productId: string, type: string | undefined, name: string, added: number): Promise<StockRefusal | null> => {
    if (deps.allowNegative() || (type ?? "fisico") !== "fisico" || !deps.online()) return null;
    let levels: { warehouseId: string; qty: number }[];
    try {
      levels = (await deps.levels(productId)).levels ?? [];
    } catch {
      return null;
    }
    const warehouse = warehouseOf(deps.store());
    const available = (warehouse !== null ? levels.find((l) => l.warehouseId === warehouse)?.qty : undefined) ?? 0;
    return stockRefusal(available, round3(quantityInCart(deps.cart(), productId) - added), added, name);
  };
}

/** `checkStoreStock`: true when the addition may go ahead; a failed request lets it in. */
export function createStockCheck(deps: StockDeps) {
  return async (productId: string, type: string | undefined, name: string, added: number): Promise<boolean> => {
    if (deps.allowNegative() || (type ?? "fisico") !== "fisico" || !deps.online()) return true;
    const inCart = quantityInCart(deps.cart(), productId);
    let levels: { warehouseId: string; qty: number }[];
    try {
      levels = (await deps.levels(productId)).levels ?? [];
    } catch {
      return true;
    }
    const warehouse = warehouseOf(deps.store());
    const available = (warehouse !== null ? levels.find((l) => l.warehouseId === warehouse)?.qty : undefined) ?? 0;
    const refusal = stockRefusal(available, inCart, added, name);
    if (refusal) deps.refuse(refusal);
    return refusal === null;
  };
}
