// Products into the cart: the search box (left to the browser, so a scanner's keys render nothing),
// the list of hits, the copy of the catalogue and of the store's stock that a scan reads without
// waiting, and the stock checks. The rules are in productEntry.ts.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import type { Product } from "../../domain/product";
import { productsApi, stockApi } from "../../core/api/endpoints";
import { isOnline } from "../../core/network";
import type { Store } from "../../core/session/types";
import { toaster } from "../../shell/widgets/toaster";
import { round3 } from "../../domain/money";
import { takeBack, type CartLine } from "./cart";
import { warehouseOf } from "./entry";
import { createCodeEntry, createStockCheck, createStockRecheck, heldStockAllows } from "./productEntry";
import type { Cart } from "./useCart";
import { acquireHeldCopy, holdCopy, type HeldCopy } from "./heldCopy";
import { lookupOf } from "./catalogueIndex";

export const loadCounterModule = () => import("./counter");

/** Runs `fn` in a task after the next frame; a hidden page draws no frames, so a timer runs it there. */
function afterNextFrame(fn: () => void) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    fn();
  };
  const late = setTimeout(run, 100);
  requestAnimationFrame(() => {
    clearTimeout(late);
    setTimeout(run, 0);
  });
}

/** What the entry reads at the moment it acts: the values of the latest render. */
export interface EntryReads {
  store: () => Store | null;
  allowNegative: () => boolean;
  canSellOffline: () => boolean;
}

export function useProductEntry(cart: Pick<Cart, "linesNow" | "updateLines" | "put" | "raise">, reads: EntryReads, store: Store | null, live: RefObject<boolean>) {
  const { linesNow, updateLines, put, raise } = cart;
  const [results, setResults] = useState<readonly Product[]>([]);
  const searchRef = useRef<HTMLInputElement>(null);
  // The copy the page holds for a scan that must not wait: the catalogue by code, the store's stock.
  const copy = useRef<HeldCopy | null>(null);
  const heldLevels = () => {
    const c = copy.current;
    return c && c.hasLevels() ? { get: c.level } : null;
  };

  const focusSearch = useCallback(() => searchRef.current?.focus(), []);
  // The same empty list again renders nothing.
  const clearResults = useCallback(() => setResults((shown) => (shown.length === 0 ? shown : [])), []);
  const setSearchText = useCallback((change: (typed: string) => string) => {
    const box = searchRef.current;
    if (box) box.value = change(box.value);
  }, []);

  const addToCart = useCallback(
    (product: Product, quantity = 1) => {
      put(product, quantity);
      clearResults();
      focusSearch();
    },
    [put, clearResults, focusSearch],
  );

  const [stockDeps] = useState(() => ({
    allowNegative: reads.allowNegative,
    online: isOnline,
    store: reads.store,
    levels: (id: string) => stockApi.productLevels(id),
    cart: () => linesNow.current,
    refuse: ({ title, description }: { title: string; description: string }) => toaster.create({ type: "error", title, description }),
  }));
  const [checkStoreStock] = useState(() => createStockCheck(stockDeps));
  const [recheckStock] = useState(() => createStockRecheck(stockDeps));

  const addWithCheck = useCallback(
    async (product: Product, quantity = 1) => {
      if (await checkStoreStock(product.id, product.type, product.name, quantity)) {
        addToCart(product, quantity);
      } else {
        setResults([]);
        focusSearch();
      }
    },
    [checkStoreStock, addToCart, focusSearch],
  );
  const addWithCheckNow = useRef(addWithCheck);
  addWithCheckNow.current = addWithCheck;

  // A held product in the cart meets the service's answers: its fields as the service has them
  // now, and the store's stock, which takes back what it cannot cover.
  const reconcileHeld = useCallback(
    async (held: Product, quantity: number, fresh: () => Promise<Product | null>) => {
      const latest = await fresh();
      if (!live.current) return;
      const product = latest && latest.id === held.id ? latest : held;
      if (product !== held && (product.price !== held.price || product.iva !== held.iva || product.name !== held.name || product.type !== held.type || product.unit !== held.unit || product.scheme !== held.scheme)) {
        updateLines((current) =>
          current.map((l) => {
            if (l.productId !== held.id || l.unitPrice !== held.price) return l;
            const next: CartLine = { ...l, description: product.name, unitPrice: product.price, iva: product.iva, type: product.type };
            if (product.unit !== undefined) next.unit = product.unit;
            if (product.scheme !== undefined) next.scheme = product.scheme;
            return next;
          }),
        );
      }
      const refusal = await recheckStock(product.id, product.type, product.name, quantity);
      if (!refusal || !live.current) return;
      toaster.create({ type: "error", title: refusal.title, description: refusal.description });
      updateLines((current) => takeBack(current, product.id, quantity));
    },
    [recheckStock, updateLines, live],
  );

  const addHeld = useCallback(
    async (product: Product, quantity: number, fresh: () => Promise<Product | null>) => {
      const allows = heldStockAllows(heldLevels(), stockDeps, product, quantity);
      if (allows !== true) {
        // The copy does not cover it: the service decides before the line shows.
        await addWithCheck((await fresh()) ?? product, quantity);
        return;
      }
      // Rendered at once, in the task of the scan's Enter: the line is in the page before the
      // browser draws its next frame, never one frame later.
      flushSync(() => addToCart(product, quantity));
      // The service's answer is asked once the browser has drawn the line.
      afterNextFrame(() => void reconcileHeld(product, quantity, fresh));
    },
    [stockDeps, addWithCheck, addToCart, reconcileHeld],
  );
  const addHeldNow = useRef(addHeld);
  addHeldNow.current = addHeld;

  const [enterCode] = useState(() =>
    createCodeEntry({
      store: reads.store,
      online: isOnline,
      canSellOffline: reads.canSellOffline,
      catalogue: async () => {
        const held = copy.current;
        if (!held) return lookupOf([]);
        await held.ready;
        return held.lookup;
      },
      held: (code) => copy.current?.lookup.find(code) ?? null,
      addHeld: (product, quantity, fresh) => addHeldNow.current(product, quantity, fresh),
      byCode: (code) => productsApi.byCode(code) as unknown as Promise<{ item: Product }>,
      search: async (q) => ((await productsApi.list({ q, pageSize: 8 })).items ?? []) as unknown as Product[],
      addWithCheck: (product, quantity) => addWithCheckNow.current(product, quantity),
      showResults: (items, text) => {
        setResults(items);
        setSearchText((typed) => (typed === "" ? text : typed));
      },
      warn: (title) => toaster.create({ type: "warning", title }),
    }),
  );

  // The lookup starts in the same task as the Enter.
  const submitSearch = useCallback(() => {
    const text = searchRef.current?.value ?? "";
    setSearchText(() => "");
    return enterCode(text);
  }, [enterCode, setSearchText]);

  const pickResult = useCallback(
    (product: Product) => {
      setSearchText(() => "");
      void addWithCheck(product, 1);
    },
    [addWithCheck, setSearchText],
  );

  /** One more of a line, within what the store holds. */
  const raiseLine = useCallback(
    async (key: number) => {
      const line = linesNow.current.find((l) => l.key === key);
      if (!line) return;
      if (line.productId && !(await checkStoreStock(line.productId, line.type, line.description, round3(1)))) return;
      raise(key);
    },
    [checkStoreStock, raise, linesNow],
  );

  /** Escape: the hits and the typed text go. */
  const dismiss = useCallback(() => {
    setResults([]);
    setSearchText(() => "");
  }, [setSearchText]);

  // The copy of the catalogue and of the store's stock, held while the counter is open: it takes
  // each run's changes itself (heldCopy.ts).
  const warehouse = warehouseOf(store);
  useEffect(() => {
    const release = acquireHeldCopy();
    copy.current = holdCopy(warehouse);
    return () => {
      copy.current = null;
      release();
    };
  }, [warehouse]);

  return { searchRef, results, focusSearch, submitSearch, pickResult, enterCode, addToCart, raiseLine, dismiss };
}
