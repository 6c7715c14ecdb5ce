// The sale being put together: its lines (this station's copy on this computer), the selected line,
// the customer, the discount and the totals. Every change of the lines goes through `updateLines`,
// which stores the newest cart at once.
import { useCallback, useMemo, useRef, useState } from "react";
import { toaster } from "../../shell/widgets/toaster";
import { documentTotals } from "../../domain/vat";
import { addToCartLines, FINAL_CONSUMER, lowerLine, readCart, setLineQuantity, writeCart, type CartLine, type CartProduct, type SaleCustomer } from "./cart";
import { grossBeforeDiscount } from "./payment";

export function useCart(postoId: string | null) {
  const [lines, setLines] = useState<CartLine[]>(() => readCart(postoId));
  const [selected, setSelected] = useState<number | null>(null);
  const [customer, setCustomer] = useState<SaleCustomer>(FINAL_CONSUMER);
  const [discount, setDiscount] = useState<number | null>(null);
  // The newest lines, ahead of the render: what actions that follow each other at once read.
  const linesNow = useRef(lines);
  const totals = useMemo(() => documentTotals(lines, discount ?? 0), [lines, discount]);
  const gross = useMemo(() => grossBeforeDiscount(lines), [lines]);

  const updateLines = useCallback(
    (change: (current: CartLine[]) => CartLine[]) => {
      const next = change(linesNow.current);
      linesNow.current = next;
      writeCart(postoId, next);
      setLines(next);
    },
    [postoId],
  );

  /** The product joins the cart (a quantity the service refuses is told and left out); the line it
   * went to becomes the selected one. */
  const put = useCallback(
    (product: CartProduct, quantity: number) => {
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
    },
    [updateLines],
  );

  const raise = useCallback(
    (key: number) =>
      updateLines((current) => {
        const mine = current.find((l) => l.key === key);
        return mine ? setLineQuantity(current, key, mine.quantity + 1) : current;
      }),
    [updateLines],
  );
  const lower = useCallback((key: number) => updateLines((current) => lowerLine(current, key)), [updateLines]);
  const remove = useCallback((key: number) => updateLines((current) => current.filter((l) => l.key !== key)), [updateLines]);
  const clear = useCallback(() => {
    updateLines(() => []);
    setSelected(null);
  }, [updateLines]);
  /** After a sale: an empty cart for the final consumer, without discount. */
  const reset = useCallback(() => {
    clear();
    setDiscount(null);
    setCustomer(FINAL_CONSUMER);
  }, [clear]);

  return { lines, linesNow, updateLines, selected, setSelected, customer, setCustomer, discount, setDiscount, totals, gross, put, raise, lower, remove, clear, reset };
}

export type Cart = ReturnType<typeof useCart>;
