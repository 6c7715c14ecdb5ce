// The counter page's state: the cart, the product entry, the cash session, the offline sales and
// the emission, each a hook of its own, put together here with the one dialog open at a time and
// the keyboard of the whole window. The rules live in the plain modules beside them.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { readStationDevice, STATION_KEY } from "../../core/session/station";
import type { StationDevice } from "../../core/session/types";
import { useOnline } from "../../core/useOnline";
import { useAccess } from "../../shell/access/useAccess";
import { setDesktopPaying } from "../../shell/bridge/updates";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { toaster } from "../../shell/widgets/toaster";
import { canUseLocalStorage } from "./cart";
import type { Movement } from "../../domain/cash";
import { discountValid, saleTotalPayable, type Payment } from "./payment";
import { moneyBoundProblem } from "../../domain/vat";
import { useCart } from "./useCart";
import { useCashSession } from "./useCashSession";
import { useEmission, type SaleNow } from "./useEmission";
import { useLive } from "./useLive";
import { useOfflineSales } from "./useOfflineSales";
import { useProductEntry, type EntryReads } from "./useProductEntry";
import { createScanHold } from "./scanHold";

/** The dialog or list over the counter, one at a time. */
export type CounterDialog =
  | { kind: "payment" }
  | { kind: "customer" }
  | { kind: "camera" }
  | { kind: "picker" }
  | { kind: "movement"; movement: Movement }
  | { kind: "closing" };

type Now = SaleNow & { allowNegative: boolean; canPay: boolean; selected: number | null };

export function useCounter() {
  const [station, setStation] = useState<StationDevice | null>(() => readStationDevice());
  const postoId = station?.postoId ?? null;
  const uid = useAuthStore((s) => s.user?.uid ?? null);
  const tenant = useTenant((s) => s.tenant);
  const access = useAccess();
  const online = useOnline();
  const live = useLive();
  const [dialog, setDialog] = useState<CounterDialog | null>(null);

  // What the asynchronous actions read: always the values of the latest render (set below).
  const now = useRef<Now>(null as unknown as Now);
  const [reads] = useState<EntryReads>(() => ({
    store: () => now.current.store,
    allowNegative: () => now.current.allowNegative,
    canSellOffline: () => now.current.canSellOffline,
  }));

  const cash = useCashSession(postoId, uid, access.storeIds, live);
  const cart = useCart(postoId);
  const entry = useProductEntry(cart, reads, cash.store, live);
  const offline = useOfflineSales(cash.loadCashCurrent, live);
  const { focusSearch } = entry;
  // The next sale's scan typed while this one is issued waits for the search box (scanHold.ts).
  const [hold] = useState(() => createScanHold(() => entry.searchRef.current, (text) => void entry.enterCode(text)));
  useEffect(() => {
    window.addEventListener("keydown", hold.onKey, true);
    return () => window.removeEventListener("keydown", hold.onKey, true);
  }, [hold]);

  const closeDialog = useCallback((kind: CounterDialog["kind"]) => setDialog((d) => (d?.kind === kind ? null : d)), []);
  const { reset: resetCart } = cart;
  // Read by the emission after it awaited: the dialog as the latest render has it.
  const paymentShown = useRef(false);
  paymentShown.current = dialog?.kind === "payment";
  const emission = useEmission({
    sale: () => now.current,
    lines: () => cart.linesNow.current,
    endSale: () => {
      hold.ended();
      closeDialog("payment");
      resetCart();
    },
    reloadOffline: offline.reload,
    loadCashCurrent: cash.loadCashCurrent,
    focusSearch,
    paymentShown: () => paymentShown.current,
    live,
    keySlot: "cart." + (postoId ?? "web"),
  });
  const printing = emission.printing;
  const { emitSale } = emission;
  const pay = useCallback(
    async (payments: Payment[]) => {
      hold.start();
      try {
        await emitSale(payments);
      } finally {
        hold.settled();
      }
    },
    [hold, emitSale],
  );

  const canSellOffline = cash.offlineQueue && canUseLocalStorage();
  const discountOk = discountValid(cart.discount, cart.gross, access.discountLimit);
  const openSession = cash.session !== "loading" ? cash.session : null;
  const withinBound = useMemo(() => moneyBoundProblem(cart.lines, cart.discount ?? 0) === null, [cart.lines, cart.discount]);
  const canPay = !printing && cart.lines.length > 0 && openSession !== null && (online || canSellOffline) && discountOk && saleTotalPayable(cart.totals.total) && withinBound;

  now.current = {
    store: cash.store,
    allowNegative: cash.allowNegative,
    canSellOffline,
    session: openSession,
    customer: cart.customer,
    discount: cart.discount,
    tenant,
    station,
    canPay,
    selected: cart.selected,
  };
  // The counter's keys wait while a dialog (other than the customer's) or a print is on.
  const blocked = useRef(false);
  blocked.current = printing || (dialog !== null && dialog.kind !== "customer");

  useEffect(() => {
    const stationChanged = (e: StorageEvent) => {
      if (e.key === STATION_KEY) setStation(readStationDevice());
    };
    window.addEventListener("storage", stationChanged);
    return () => window.removeEventListener("storage", stationChanged);
  }, []);

  const { setSelected, clear, lower, remove } = cart;
  const { raiseLine } = entry;
  const clearSale = useCallback(() => {
    clear();
    focusSearch();
  }, [clear, focusSearch]);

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
        lower(key);
        focusSearch();
      },
      onRemove: (key: number) => {
        remove(key);
        focusSearch();
      },
    }),
    [setSelected, raiseLine, lower, remove, focusSearch],
  );

  // Stable openers for the page's parts that render only when their own props change.
  const open = useMemo(
    () => ({
      payment: () => setDialog({ kind: "payment" }),
      customer: () => setDialog({ kind: "customer" }),
      camera: () => setDialog({ kind: "camera" }),
      picker: () => setDialog({ kind: "picker" }),
      movement: (movement: Movement) => setDialog({ kind: "movement", movement }),
    }),
    [],
  );

  const { closingRefusal } = offline;
  const closeCash = useCallback(() => {
    const refusal = closingRefusal();
    if (refusal) {
      toaster.create({ type: "warning", ...refusal });
      return;
    }
    setDialog({ kind: "closing" });
  }, [closingRefusal]);

  // Whatever closed a dialog or the product list (a sale, Escape, a pick), the next scan must land
  // in the search box. The kit gives the focus back after the dialog's own exit, so it is taken
  // again once that has run.
  const overlayOpen = dialog !== null;
  const hadOverlay = useRef(false);
  useEffect(() => {
    const closed = hadOverlay.current && !overlayOpen;
    hadOverlay.current = overlayOpen;
    if (!closed) return;
    focusSearch();
    hold.release();
    // By then the kit has given the focus back: what is held goes to the box whatever has it.
    const again = setTimeout(() => {
      focusSearch();
      hold.release(true);
    }, 0);
    return () => clearTimeout(again);
  }, [overlayOpen, focusSearch, hold]);

  // The update check must not restart the program in the middle of a payment or a print.
  const paying = dialog?.kind === "payment" || printing;
  useEffect(() => setDesktopPaying(paying), [paying]);
  useEffect(() => () => setDesktopPaying(false), []);

  // Keyboard of the whole window.
  const { searchRef, dismiss } = entry;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (blocked.current) return;
      const s = now.current;
      if (e.key === "F2") {
        e.preventDefault();
        focusSearch();
      } else if (e.key === "F4") {
        e.preventDefault();
        if (s.canPay) setDialog({ kind: "payment" });
      } else if (e.key === "F8") {
        e.preventDefault();
        setDialog({ kind: "customer" });
      } else if (e.key === "Escape") {
        dismiss();
      } else if ((e.key === "+" || e.key === "-") && s.selected !== null) {
        const box = searchRef.current;
        if (!box || document.activeElement !== box || box.value !== "") return;
        e.preventDefault();
        if (e.key === "+") void raiseLine(s.selected);
        else lower(s.selected);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [focusSearch, dismiss, searchRef, raiseLine, lower]);

  return { station, tenant, access, online, cash, cart, entry, offline, emission, pay, dialog, open, closeDialog, canPay, canSellOffline, discountOk, cartActions, clearSale, closeCash };
}
