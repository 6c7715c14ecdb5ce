// The lines of the sale; a click selects the line that "+" and "-" act on. Plain elements with
// static class names: a scan renders its one new row without styles computed per render.
import { memo } from "react";
import { formatKz, formatQty } from "../../domain/format";
import { grossUnitPrice } from "../../domain/vat";
import { round2 } from "../../domain/money";
import type { CartLine } from "./cart";
import styles from "./counter.module.css";

export interface CartTableProps {
  lines: readonly CartLine[];
  selected: number | null;
  onSelect: (key: number) => void;
  onRaise: (key: number) => unknown;
  onLower: (key: number) => void;
  onRemove: (key: number) => void;
}

// The icons as masks of one element each (the kit's icon set, drawn the same), not SVG trees of
// two to six elements: every scan styles, lays out and paints a row of them.
const MINUS = styles.icon + " " + styles.minus;
const PLUS = styles.icon + " " + styles.plus;
const TRASH = styles.icon + " " + styles.trash;

type RowProps = Omit<CartTableProps, "lines" | "selected"> & { line: CartLine; chosen: boolean };

/** A line re-renders only when it, or whether it is selected, changes; a change of selection
 * renders the row alone, never its cells. */
const CartRow = memo(function CartRow({ line, chosen, onSelect, ...actions }: RowProps) {
  return (
    <tr data-line={line.key} aria-selected={chosen} onClick={() => onSelect(line.key)}>
      <RowCells line={line} {...actions} />
    </tr>
  );
});

const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();

const RowCells = memo(function RowCells({ line: l, onRaise, onLower, onRemove }: Omit<RowProps, "chosen" | "onSelect">) {
  const gross = grossUnitPrice(l);
  return (
    <>
      <td>
        <p className={styles.name}>{l.description}</p>
      </td>
      <td>
        <div className={styles.quantity}>
          <button type="button" className={styles.iconButton} aria-label={"Menos: " + l.description} onClick={(e) => (stop(e), onLower(l.key))}>
            <span className={MINUS} aria-hidden="true" />
          </button>
          <span className="num">{formatQty(l.quantity) + (l.unit && l.unit !== "un" ? " " + l.unit : "")}</span>
          <button type="button" className={styles.iconButton} aria-label={"Mais: " + l.description} onClick={(e) => (stop(e), void onRaise(l.key))}>
            <span className={PLUS} aria-hidden="true" />
          </button>
        </div>
      </td>
      <td className={styles.end + " num"}>{formatKz(gross)}</td>
      <td className={styles.end + " " + styles.strong + " num"}>{formatKz(round2(l.quantity * gross))}</td>
      <td>
        <button type="button" className={styles.iconButton + " " + styles.red} aria-label={"Retirar: " + l.description} onClick={(e) => (stop(e), onRemove(l.key))}>
          <span className={TRASH} aria-hidden="true" />
        </button>
      </td>
    </>
  );
});

// One element for every render: React leaves the header alone when a line comes in.
const HEADER = (
  <thead>
    <tr>
      <th>Artigo</th>
      <th className={styles.center}>Qtd</th>
      <th className={styles.end}>Preço</th>
      <th className={styles.end}>Total</th>
      <th className={styles.actionsColumn} />
    </tr>
  </thead>
);

export const CartTable = memo(function CartTable({ lines, selected, onSelect, onRaise, onLower, onRemove }: CartTableProps) {
  if (lines.length === 0) {
    return <div className={styles.empty}>Leia um código de barras para começar. Para várias unidades: 3*código.</div>;
  }
  return (
    <div className={styles.scroll}>
      <table className={styles.table} data-testid="cart">
        {HEADER}
        <tbody>
          {lines.map((l) => (
            <CartRow key={l.key} line={l} chosen={l.key === selected} onSelect={onSelect} onRaise={onRaise} onLower={onLower} onRemove={onRemove} />
          ))}
        </tbody>
      </table>
    </div>
  );
});
