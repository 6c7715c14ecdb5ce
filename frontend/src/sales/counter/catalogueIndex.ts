// The catalogue the counter holds, kept by id with its codes and barcodes folded as the service
// folds them (`scanKey`) and its names folded for the offline search: products go in and out one
// at a time, so a run that changed a few of them changes only those, and a scan reads one map.
import type { Product } from "../../domain/product";
import { scanKey } from "../../domain/scanCode";
import { CATALOGUE_HITS, foldText } from "./entry";

interface Held {
  product: Product;
  barcode: string;
  code: string;
  name: string;
}

export interface CatalogueLookup {
  /** The first product of a barcode, else of a code, as `findByCode` reads a list. */
  find(code: string): Product | null;
  /** The first products whose name holds the text, as `searchCatalog` reads a list. */
  search(text: string): Product[];
}

const keyOf = (v: unknown) => (typeof v === "string" && v ? scanKey(v) : "");

// The ids holding a key, in the order they came: one id, or (rarely) several.
type Holders = string | string[];

function addHolder(map: Map<string, Holders>, key: string, id: string): void {
  const now = map.get(key);
  if (now === undefined) map.set(key, id);
  else if (typeof now === "string") {
    if (now !== id) map.set(key, [now, id]);
  } else if (!now.includes(id)) now.push(id);
}

function dropHolder(map: Map<string, Holders>, key: string, id: string): void {
  const now = map.get(key);
  if (now === id) map.delete(key);
  else if (Array.isArray(now)) {
    const rest = now.filter((x) => x !== id);
    if (rest.length === 1) map.set(key, rest[0]);
    else map.set(key, rest);
  }
}

const firstHolder = (holders: Holders | undefined) => (holders === undefined ? undefined : typeof holders === "string" ? holders : holders[0]);

export class CatalogueIndex implements CatalogueLookup {
  private byId = new Map<string, Held>();
  // The first holder of a key is found, as a list's first match would win; when it goes the next
  // one holding it is (the service keeps codes apart, so a key seldom has more than one).
  private byBarcode = new Map<string, Holders>();
  private byCode = new Map<string, Holders>();

  get size(): number {
    return this.byId.size;
  }

  put(product: Product): void {
    if (typeof product?.id !== "string") return;
    const held: Held = { product, barcode: keyOf(product.barcode), code: keyOf(product.code), name: foldText(product.name ?? "") };
    const before = this.byId.get(product.id);
    if (before && (before.barcode !== held.barcode || before.code !== held.code)) this.remove(product.id);
    this.byId.set(product.id, held);
    if (held.barcode) addHolder(this.byBarcode, held.barcode, product.id);
    if (held.code) addHolder(this.byCode, held.code, product.id);
  }

  putAll(products: readonly unknown[]): void {
    for (const p of products) if (typeof p === "object" && p !== null) this.put(p as Product);
  }

  remove(id: string): void {
    const held = this.byId.get(id);
    if (!held) return;
    this.byId.delete(id);
    if (held.barcode) dropHolder(this.byBarcode, held.barcode, id);
    if (held.code) dropHolder(this.byCode, held.code, id);
  }

  get(id: string): Product | undefined {
    return this.byId.get(id)?.product;
  }

  private holder(map: Map<string, Holders>, key: string): Product | null {
    const id = firstHolder(map.get(key));
    return id === undefined ? null : (this.byId.get(id)?.product ?? null);
  }

  findBarcode(key: string): Product | null {
    return key ? this.holder(this.byBarcode, key) : null;
  }

  findCode(key: string): Product | null {
    return key ? this.holder(this.byCode, key) : null;
  }

  find(code: string): Product | null {
    const key = scanKey(code);
    return this.findBarcode(key) ?? this.findCode(key);
  }

  search(text: string, skip?: (id: string) => boolean): Product[] {
    const wanted = foldText(text);
    const hits: Product[] = [];
    for (const [id, held] of this.byId) {
      if (skip?.(id) || !held.name.includes(wanted)) continue;
      hits.push(held.product);
      if (hits.length === CATALOGUE_HITS) break;
    }
    return hits;
  }
}

/** A held catalogue with the products of queued writes laid over it: a product created or changed
 * on this computer is found as it will be once sent. */
export function laidLookup(held: CatalogueIndex, queued: CatalogueIndex): CatalogueLookup {
  // A held product that a queued change gave another code is found by that code only.
  const current = (p: Product | null) => (p && queued.get(p.id) === undefined ? p : null);
  return {
    find(code) {
      const key = scanKey(code);
      if (!key) return null;
      return queued.findBarcode(key) ?? current(held.findBarcode(key)) ?? queued.findCode(key) ?? current(held.findCode(key));
    },
    search(text) {
      const first = queued.search(text);
      return first.length >= CATALOGUE_HITS ? first : [...first, ...held.search(text, (id) => queued.get(id) !== undefined)].slice(0, CATALOGUE_HITS);
    },
  };
}

/** A lookup over a plain list (a catalogue read at once, the tests' fixtures). */
export function lookupOf(items: readonly Product[]): CatalogueIndex {
  const index = new CatalogueIndex();
  index.putAll(items);
  return index;
}
