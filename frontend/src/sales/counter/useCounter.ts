// The counter page's state and actions: the cart of this station, product entry, the cash session,
// payment, emission and the receipt. The rules live in the plain modules beside it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { Product } from "../../domain/product";
import { cashApi, invoicesApi, productsApi, stockApi, teamApi } from "../../core/api/endpoints";
import { isNetworkError } from "../../core/api/errors";
import { isOnline } from "../../core/network";
import { readLocalJson, writeLocalJson } from "../../core/session/local";
import { getSelectedStoreId } from "../../core/session/session";
import { readStationDevice, STATION_KEY } from "../../core/session/station";
import type { StationDevice, Store } from "../../core/session/types";
import { useOnline } from "../../core/useOnline";
import { prepareReceipts, RECEIPT_AGT_WAIT_MS, startReceipt, type ReceiptDocument } from "../../print/receipt";
import { storesInReach } from "../../shell/access/rules";
import { useAccess } from "../../shell/access/useAccess";
import { setDesktopPaying } from "../../shell/bridge/updates";
import { formatKz } from "../../domain/format";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { toaster } from "../../shell/widgets/toaster";
import { documentTotals } from "../../domain/vat";
import { round3 } from "../../domain/money";
import { addToCartLines, canUseLocalStorage, FINAL_CONSUMER, lowerLine, MIN_QUANTITY, readCart, setLineQuantity, writeCart, type CartLine, type SaleCustomer } from "./cart";
import { type CashSession } from "../../domain/cash";
import { failureText, readCashCopy, writeCashCopy, type CashCurrent } from "./cash";
import type { OfflineSale } from "./counter";
import { pickCounterStore, warehouseOf } from "./entry";
import { alreadyIssuedText, comparedBody, freshIssueKey, issuedUnder, keyForBody, outcomeUnknown, type IssueKey } from "../issueKey";
import { discountValid, grossBeforeDiscount, saleRequest, saleTotalPayable, type Payment } from "./payment";
import { createCodeEntry, createStockCheck, createStockRecheck, heldStockAllows, indexCatalogue } from "./productEntry";

export const RECEIPT_GUARD_MS = RECEIPT_AGT_WAIT_MS + 15000;
/** The longest the issued sale's dialog waits for its receipt to reach the host before it closes. */
export const RECEIPT_HANDOFF_MS = 300;
export const STORES_CACHE_PREFIX = "zuvarento.cache.stores.";
export const SALE_UNKNOWN_TEXT = "Não se sabe se a venda anterior foi emitida: verifique a ligação e tente de novo.";
export const CHANGED_SALE_TEXT = "Esta venda, como está agora, ainda não foi emitida: confirme de novo para a emitir.";

const loadCounterModule = () => import("./counter");

/** The cart with `quantity` of the product's last line taken back (the line goes when nothing is left). */
function takeBack(lines: CartLine[], productId: string, quantity: number): CartLine[] {
  const line = [...lines].reverse().find((l) => l.productId === productId);
  if (!line) return lines;
  const left = round3(line.quantity - quantity);
  return left < MIN_QUANTITY ? lines.filter((l) => l.key !== line.key) : setLineQuantity(lines, line.key, left);
}

function storesOf(value: unknown): Store[] | null {
  return Array.isArray(value) ? (value as Store[]) : null;
}

export type Movement = "entrada" | "sangria";

export function useCounter() {
  const [station, setStation] = useState<StationDevice | null>(() => readStationDevice());
  const postoId = station?.postoId ?? null;
  const uid = useAuthStore((s) => s.user?.uid ?? null);
  const tenant = useTenant((s) => s.tenant);
  const access = useAccess();
  const boundStores = access.storeIds;
  const online = useOnline();

  const [session, setSession] = useState<CashSession | null | "loading">("loading");
  const [store, setStore] = useState<Store | null>(null);
  const [lines, setLines] = useState<CartLine[]>(() => readCart(readStationDevice()?.postoId));
  const [selected, setSelected] = useState<number | null>(null);
  const [customer, setCustomer] = useState<SaleCustomer>(FINAL_CONSUMER);
  const [customerOpen, setCustomerOpen] = useState(false);
  const [discount, setDiscount] = useState<number | null>(null);
  const [results, setResults] = useState<readonly Product[]>([]);
  const [cameraOpen, setCameraOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [printing, setPrinting] = useState(false);
  const [movement, setMovement] = useState<Movement | null>(null);
  const [closingOpen, setClosingOpen] = useState(false);
  const [offlineQueue, setOfflineQueue] = useState(false);
  const [allowNegative, setAllowNegative] = useState(false);
  const [offlineSales, setOfflineSales] = useState<OfflineSale[]>([]);
  const [offlineSalesLoaded, setOfflineSalesLoaded] = useState(false);
  const [issuing, setIssuing] = useState(false);
  const [saleBusy, setSaleBusy] = useState<string | null>(null);
  const issuingNow = useRef(false);
  const saleKey = useRef<IssueKey>(freshIssueKey());
  const searchRef = useRef<HTMLInputElement>(null);
  const catalogue = useRef<readonly Product[] | null>(null);
  // The copy the page holds for a scan that must not wait: the catalogue by code, the store's stock.
  const heldLookup = useRef<((code: string) => Product | null) | null>(null);
  const heldLevels = useRef<ReadonlyMap<string, number> | null>(null);
  const holdCatalogue = useCallback((items: readonly Product[]) => {
    catalogue.current = items;
    heldLookup.current = indexCatalogue(items);
  }, []);
  const linesNow = useRef(lines);
  const live = useRef(true);

  const canSellOffline = offlineQueue && canUseLocalStorage();
  const totals = useMemo(() => documentTotals(lines, discount ?? 0), [lines, discount]);
  const gross = useMemo(() => grossBeforeDiscount(lines), [lines]);
  const discountOk = discountValid(discount, gross, access.discountLimit);
  const openSession = session !== "loading" ? session : null;
  const canPay = !printing && lines.length > 0 && openSession !== null && (online || canSellOffline) && discountOk && saleTotalPayable(totals.total);

  // What the asynchronous actions read: always the values of the latest render.
  const now = useRef({ store, allowNegative, canSellOffline, session: openSession, customer, discount, tenant, station, canPay, selected });
  now.current = { store, allowNegative, canSellOffline, session: openSession, customer, discount, tenant, station, canPay, selected };
  const blocked = useRef(false);
  blocked.current = paymentOpen || printing || closingOpen || movement !== null || cameraOpen || pickerOpen;

  const focusSearch = useCallback(() => searchRef.current?.focus(), []);
  const paymentShown = useRef(paymentOpen);
  paymentShown.current = paymentOpen;
  const setSearchText = useCallback((change: (typed: string) => string) => {
    const box = searchRef.current;
    if (box) box.value = change(box.value);
  }, []);

  /** Every change of the cart goes through here: the newest cart, stored at once. */
  const updateLines = useCallback(
    (change: (current: CartLine[]) => CartLine[]) => {
      const next = change(linesNow.current);
      linesNow.current = next;
      writeCart(postoId, next);
      setLines(next);
    },
    [postoId],
  );

  const addToCart = useCallback(
    (product: Product, quantity = 1) => {
      let chosen: number | undefined;
      let refused: string | undefined;
      updateLines((current) => {
        const change = addToCartLines(current, product, quantity);
        chosen = change.selected;
        refused = change.refused;
        return change.lines;
      });
      if (refused) toaster.create({ type: "error", title: refused });
      if (chosen !== undefined) setSelected(chosen);
      setResults([]);
      focusSearch();
    },
    [updateLines, focusSearch],
  );

  const [stockDeps] = useState(() => ({
    allowNegative: () => now.current.allowNegative,
    online: isOnline,
    store: () => now.current.store,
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
    [recheckStock, updateLines],
  );

  const addHeld = useCallback(
    async (product: Product, quantity: number, fresh: () => Promise<Product | null>) => {
      const allows = heldStockAllows(heldLevels.current, stockDeps, product, quantity);
      if (allows !== true) {
        // The copy does not cover it: the service decides before the line shows.
        await addWithCheck((await fresh()) ?? product, quantity);
        return;
      }
      // Rendered at once, in the task of the scan's Enter: the line is in the page before the
      // browser draws its next frame, never one frame later.
      flushSync(() => addToCart(product, quantity));
      // The service's answer is asked in a task of its own, after the browser may draw the line.
      setTimeout(() => void reconcileHeld(product, quantity, fresh), 0);
    },
    [stockDeps, addWithCheck, addToCart, reconcileHeld],
  );
  const addHeldNow = useRef(addHeld);
  addHeldNow.current = addHeld;

  const [enterCode] = useState(() =>
    createCodeEntry({
      store: () => now.current.store,
      online: isOnline,
      canSellOffline: () => now.current.canSellOffline,
      catalogue: async () => {
        if (catalogue.current === null) holdCatalogue(await (await loadCounterModule()).loadCatalog());
        return catalogue.current ?? [];
      },
      held: (code) => heldLookup.current?.(code) ?? null,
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

  // The search box is left to the browser: a scanner's keys and Enter re-render nothing, so the
  // lookup starts in the same task as the Enter.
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

  const raiseLine = useCallback(
    async (key: number) => {
      const line = linesNow.current.find((l) => l.key === key);
      if (!line) return;
      if (line.productId && !(await checkStoreStock(line.productId, line.type, line.description, round3(1)))) return;
      updateLines((current) => {
        const mine = current.find((l) => l.key === key);
        return mine ? setLineQuantity(current, key, mine.quantity + 1) : current;
      });
    },
    [checkStoreStock, updateLines],
  );
  const lowerLineBy1 = useCallback((key: number) => updateLines((current) => lowerLine(current, key)), [updateLines]);
  const removeLine = useCallback((key: number) => updateLines((current) => current.filter((l) => l.key !== key)), [updateLines]);
  const clearSale = useCallback(() => {
    updateLines(() => []);
    setSelected(null);
    focusSearch();
  }, [updateLines, focusSearch]);

  // The cart's own buttons and a click on a line: the action, then the search box again, where the
  // next scan and the "+" and "-" keys land.
  const cartActions = useMemo(
    () => ({
      onSelect: (key: number) => {
        setSelected(key);
        focusSearch();
      },
      onRaise: (key: number) => {
        focusSearch();
        return raiseLine(key);
      },
      onLower: (key: number) => {
        lowerLineBy1(key);
        focusSearch();
      },
      onRemove: (key: number) => {
        removeLine(key);
        focusSearch();
      },
    }),
    [raiseLine, lowerLineBy1, removeLine, focusSearch],
  );

  // Cash session.
  const applyCash = useCallback((current: CashCurrent) => {
    setSession(current.session);
    setOfflineQueue(current.offlineQueue);
    setAllowNegative(current.allowNegative);
  }, []);

  const loadCashCurrent = useCallback(async () => {
    try {
      const answer = await cashApi.current(postoId);
      if (!live.current) return;
      const current: CashCurrent = {
        session: (answer.session ?? null) as unknown as CashSession | null,
        offlineQueue: answer.offlineQueue === true,
        allowNegative: answer.allowNegative === true,
      };
      applyCash(current);
      writeCashCopy(postoId, current);
    } catch (error) {
      if (!live.current) return;
      const copy = isNetworkError(error) ? readCashCopy(postoId) : null;
      if (copy) applyCash(copy);
      else setSession((s) => (s === "loading" ? null : s));
    }
  }, [postoId, applyCash]);

  const loadStores = useCallback(async () => {
    const key = uid ? STORES_CACHE_PREFIX + uid : null;
    // A member of some stores sells in one of theirs, never in the company's main store by default.
    const choose = (stores: Store[]) => setStore(pickCounterStore(storesInReach({ storeIds: boundStores }, stores), readStationDevice()?.storeId ?? null, getSelectedStoreId()));
    try {
      const answer = await teamApi.stores();
      if (!live.current) return;
      const stores = storesOf(answer.stores) ?? [];
      if (key) writeLocalJson(key, stores);
      choose(stores);
    } catch (error) {
      if (!live.current || !isNetworkError(error) || !key) return;
      const stored = storesOf(readLocalJson(key));
      if (stored) choose(stored);
    }
  }, [uid, boundStores]);

  const reloadOfflineState = useCallback(async () => {
    try {
      const counter = await loadCounterModule();
      const [sales, items] = await Promise.all([counter.loadSales(), counter.loadCatalog()]);
      if (!live.current) return;
      setOfflineSales(sales);
      holdCatalogue(items);
    } catch {
      // the waiting sales stay as last read
    }
    if (live.current) setOfflineSalesLoaded(true);
  }, [holdCatalogue]);

  // The store's stock as the prefetch copied it, for the held scans.
  useEffect(() => {
    const warehouse = warehouseOf(store);
    heldLevels.current = null;
    if (!warehouse) return;
    let on = true;
    const load = () => {
      import("../../core/offline/prefetch")
        .then((m) => m.cachedStoreLevels(warehouse))
        .then(
          (levels) => {
            if (on) heldLevels.current = levels.size > 0 ? levels : null;
          },
          () => undefined,
        );
    };
    load();
    window.addEventListener("zuvarento-prefetch", load);
    return () => {
      on = false;
      window.removeEventListener("zuvarento-prefetch", load);
    };
  }, [store]);

  useEffect(() => prepareReceipts(), []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    void loadCashCurrent();
    void loadStores();
  }, [loadCashCurrent, loadStores]);

  useEffect(() => {
    void reloadOfflineState();
    const reload = () => {
      void reloadOfflineState();
      void loadCashCurrent();
    };
    const stationChanged = (e: StorageEvent) => {
      if (e.key === STATION_KEY) setStation(readStationDevice());
    };
    window.addEventListener("zuvarento-synced", reload);
    window.addEventListener("zuvarento-prefetch", reload);
    window.addEventListener("storage", stationChanged);
    return () => {
      window.removeEventListener("zuvarento-synced", reload);
      window.removeEventListener("zuvarento-prefetch", reload);
      window.removeEventListener("storage", stationChanged);
    };
  }, [reloadOfflineState, loadCashCurrent]);

  // Payment and emission.
  const resetSale = useCallback(() => {
    setPaymentOpen(false);
    updateLines(() => []);
    setSelected(null);
    setDiscount(null);
    setCustomer(FINAL_CONSUMER);
    saleKey.current = freshIssueKey();
  }, [updateLines]);

  /** `sent` is called once the receipt's document has gone to the host, or once it cannot (no
   * company, a failure); `issued` is the document as the service answered its issue. */
  const printSaleReceipt = useCallback(
    async (number: string, issued?: ReceiptDocument, sent: () => void = () => undefined) => {
      const { tenant: company, store: shop, station: device } = now.current;
      if (!company) return sent();
      setPrinting(true);
      const guard = setTimeout(() => setPrinting(false), RECEIPT_GUARD_MS);
      try {
        // The counter goes on once the job has started; how it ends is the print service's toasts.
        const job = await startReceipt(number, company, { storeName: shop?.name, postoName: device?.postoName }, RECEIPT_AGT_WAIT_MS, issued);
        void job.sent.then(sent);
      } catch (error) {
        sent();
        toaster.create({ type: "error", title: "A venda foi emitida, mas o talão não imprimiu.", description: failureText(error, "") || undefined });
      } finally {
        clearTimeout(guard);
        if (live.current) setPrinting(false);
        // The issued sale's dialog may still be open: its closing returns the focus, which moved
        // now would dismiss the dialog without clearing the sale.
        if (!paymentShown.current) focusSearch();
      }
    },
    [focusSearch],
  );

  const emitSale = useCallback(
    async (payments: Payment[]) => {
      const s = now.current;
      if (!s.session || !s.tenant) return;
      const body = saleRequest({
        lines: linesNow.current,
        customer: s.customer,
        discount: s.discount,
        cashSessionId: s.session.id,
        postoId: s.station?.postoId ?? null,
        payments,
        soldOfflineAt: !isOnline() && s.canSellOffline ? new Date().toISOString() : undefined,
      });
      let invoice: Record<string, unknown>;
      try {
        if (saleKey.current.unknown) {
          // The last try may have issued a sale: ask about its key before anything else is sent.
          const issued = await issuedUnder(saleKey.current.key, invoicesApi.byKey);
          if (issued === null) {
            toaster.create({ type: "error", title: SALE_UNKNOWN_TEXT });
            return;
          }
          if (issued) {
            const same = comparedBody(body) === saleKey.current.sent;
            if (same) {
              // This very sale was issued: it ends as if its answer had come.
              resetSale();
              toaster.create({ type: "info", title: alreadyIssuedText(issued) });
              void loadCashCurrent();
              void printSaleReceipt(issued);
              focusSearch();
              return;
            }
            saleKey.current = freshIssueKey();
            toaster.create({ type: "warning", title: alreadyIssuedText(issued), description: CHANGED_SALE_TEXT });
            void loadCashCurrent();
            return;
          }
          saleKey.current = { ...saleKey.current, unknown: false };
        }
        saleKey.current = keyForBody(saleKey.current, body);
        invoice = (await invoicesApi.emit(body, saleKey.current.key)).invoice ?? {};
      } catch (error) {
        if (outcomeUnknown(error)) saleKey.current = { ...saleKey.current, unknown: true };
        toaster.create({ type: "error", title: failureText(error, "Não foi possível emitir.") });
        return;
      }
      const number = typeof invoice.invoiceNumber === "string" ? invoice.invoiceNumber : "";
      if (invoice._pending === true || number === "") {
        void reloadOfflineState();
        resetSale();
        void loadCashCurrent();
        toaster.create({ type: "warning", title: "Sem internet: venda guardada neste aparelho", description: "É emitida e o talão impresso quando a rede voltar." });
        focusSearch();
        return;
      }
      // The receipt leaves first, laid out from the answer: closing the dialog and the focus lay the
      // page out again, so they wait until its document has gone to the host, for at most
      // RECEIPT_HANDOFF_MS (the dialog stays busy until then).
      let handedOff = () => {};
      const gone = new Promise<void>((resolve) => (handedOff = resolve));
      void printSaleReceipt(number, invoice as unknown as ReceiptDocument, handedOff);
      let limit: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([gone, new Promise((resolve) => (limit = setTimeout(resolve, RECEIPT_HANDOFF_MS)))]);
      clearTimeout(limit);
      resetSale();
      const change = typeof invoice.change === "number" ? invoice.change : 0;
      toaster.create({ type: "success", title: number + " emitida", description: change ? "Troco " + formatKz(change) : undefined });
      void loadCashCurrent();
      focusSearch();
    },
    [reloadOfflineState, resetSale, loadCashCurrent, printSaleReceipt, focusSearch],
  );

  // The sales waiting on this computer.
  const issueQueuedNow = useCallback(async () => {
    if (issuingNow.current || !isOnline()) return;
    issuingNow.current = true;
    setIssuing(true);
    try {
      const { runSync } = await import("../../core/sync/engine");
      await runSync();
    } catch {
      // the panel shows the rows' new states after the reload
    } finally {
      issuingNow.current = false;
      if (live.current) setIssuing(false);
      await reloadOfflineState();
      await loadCashCurrent();
    }
  }, [reloadOfflineState, loadCashCurrent]);

  const retrySale = useCallback(
    async (id: string) => {
      setSaleBusy(id);
      try {
        await (await loadCounterModule()).retrySale(id);
      } catch (error) {
        toaster.create({ type: "error", title: failureText(error, "Não foi possível.") });
      } finally {
        if (live.current) setSaleBusy(null);
        await reloadOfflineState();
      }
    },
    [reloadOfflineState],
  );

  const dropSale = useCallback(
    async (id: string) => {
      if (!window.confirm("Descartar esta venda? Não fica emitida.")) return;
      setSaleBusy(id);
      try {
        const done = await (await loadCounterModule()).dropSale(id);
        if (done.outcome === "issued") {
          toaster.create({ type: "info", title: "Esta venda já estava emitida" + (done.invoiceNumber ? ": " + done.invoiceNumber : "") + ".", description: "Fica registada e o talão é impresso." });
        } else if (done.outcome === "refused") {
          toaster.create({ type: "warning", title: done.message });
        }
      } finally {
        if (live.current) setSaleBusy(null);
        await reloadOfflineState();
        void loadCashCurrent();
      }
    },
    [reloadOfflineState, loadCashCurrent],
  );

  // Whatever closed a dialog or the product list (a sale, Escape, a pick), the next scan must land
  // in the search box. The kit gives the focus back after the dialog's own exit, so it is taken
  // again once that has run.
  const overlayOpen = paymentOpen || customerOpen || pickerOpen || cameraOpen || movement !== null || closingOpen;
  const hadOverlay = useRef(false);
  useEffect(() => {
    const closed = hadOverlay.current && !overlayOpen;
    hadOverlay.current = overlayOpen;
    if (!closed) return;
    focusSearch();
    const again = setTimeout(focusSearch, 0);
    return () => clearTimeout(again);
  }, [overlayOpen, focusSearch]);

  // The update check must not restart the program in the middle of a payment or a print.
  useEffect(() => setDesktopPaying(paymentOpen || printing), [paymentOpen, printing]);
  useEffect(() => () => setDesktopPaying(false), []);

  // Keyboard of the whole window.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (blocked.current) return;
      const s = now.current;
      if (e.key === "F2") {
        e.preventDefault();
        focusSearch();
      } else if (e.key === "F4") {
        e.preventDefault();
        if (s.canPay) setPaymentOpen(true);
      } else if (e.key === "F8") {
        e.preventDefault();
        setCustomerOpen(true);
      } else if (e.key === "Escape") {
        setResults([]);
        setSearchText(() => "");
      } else if ((e.key === "+" || e.key === "-") && s.selected !== null) {
        const box = searchRef.current;
        if (!box || document.activeElement !== box || box.value !== "") return;
        e.preventDefault();
        if (e.key === "+") void raiseLine(s.selected);
        else lowerLineBy1(s.selected);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [focusSearch, setSearchText, raiseLine, lowerLineBy1]);

  const closeCash = useCallback(() => {
    if (!isOnline()) {
      const refused = offlineSales.filter((s) => s.error);
      if (refused.length > 0) {
        toaster.create({
          type: "warning",
          title: `Há ${refused.length} venda(s) recusada(s) neste aparelho.`,
          description: "Tente de novo ou descarte-as antes de fechar a caixa.",
        });
        return;
      }
    } else if (!offlineSalesLoaded) {
      toaster.create({ type: "warning", title: "A verificar as vendas por emitir neste aparelho." });
      return;
    } else if (offlineSales.length > 0) {
      toaster.create({
        type: "warning",
        title: `Há ${offlineSales.length} venda(s) por emitir neste aparelho.`,
        description: "Emita-as (ou descarte as recusadas) antes de fechar a caixa.",
      });
      return;
    }
    setClosingOpen(true);
  }, [offlineSales, offlineSalesLoaded]);

  return {
    station,
    tenant,
    access,
    online,
    session,
    setSession,
    store,
    lines,
    selected,
    setSelected,
    customer,
    setCustomer,
    customerOpen,
    setCustomerOpen,
    discount,
    setDiscount,
    discountOk,
    totals,
    results,
    searchRef,
    submitSearch,
    pickResult,
    enterCode,
    addToCart,
    raiseLine,
    lowerLine: lowerLineBy1,
    removeLine,
    cartActions,
    clearSale,
    cameraOpen,
    setCameraOpen,
    pickerOpen,
    setPickerOpen,
    paymentOpen,
    setPaymentOpen,
    printing,
    canPay,
    canSellOffline,
    offlineQueue,
    offlineSales,
    issuing,
    saleBusy,
    issueQueuedNow,
    retrySale,
    dropSale,
    emitSale,
    movement,
    setMovement,
    closingOpen,
    setClosingOpen,
    closeCash,
    allowNegative,
    focusSearch,
    loadCashCurrent,
  };
}
