// The product picker's rules: what a product still has available, the texts of a full choice and
// the footer's problems.
import { round3 } from "../../domain/money";
import { formatQty } from "../../domain/format";

export interface PickerStock {
  limit: boolean;
  avail: ReadonlyMap<string, number>;
  ensure: (ids: readonly string[]) => void;
  inDocument?: ReadonlyMap<string, number>;
}

export interface Chosen<P> {
  product: P;
  quantity: number | null;
}

type Physical = { id: string; type: string; name: string };

/** What may still be chosen of a product, or null when nothing caps it. */
export function availabilityOf(product: Physical, stock: PickerStock | undefined): number | null {
  if (!stock || !stock.limit || product.type !== "fisico") return null;
  const avail = stock.avail.get(product.id);
  if (avail === undefined) return null;
  return round3(Math.max(0, avail - (stock.inDocument?.get(product.id) ?? 0)));
}

export function fullChoiceText(room: number): string {
  if (room <= 0) return "O documento já tem 100 linhas, o máximo.";
  return "Pode juntar no máximo " + room + " " + (room === 1 ? "produto" : "produtos") + ": um documento leva até 100 linhas.";
}

export function chosenCountText(n: number): string {
  return n + (n === 1 ? " seleccionado" : " seleccionados");
}

export const MISSING_QUANTITY_TEXT = "Indique a quantidade de todos os seleccionados.";

export function overStock(quantity: number | null, available: number | null): boolean {
  return available !== null && (quantity ?? 0) > available + 1e-9;
}

export function overStockText(name: string, available: number, inDocument: boolean): string {
  return name + ": só há " + formatQty(available) + " nesta loja" + (inDocument ? " (além do que já está no documento)" : "") + ".";
}

/** The footer's lines, in the order shown: the missing quantity first, then each product over its stock. */
export function pickerProblems<P extends Physical>(chosen: readonly Chosen<P>[], stock: PickerStock | undefined): string[] {
  const lines: string[] = [];
  if (chosen.some((c) => c.quantity === null || c.quantity <= 0)) lines.push(MISSING_QUANTITY_TEXT);
  for (const c of chosen) {
    const available = availabilityOf(c.product, stock);
    if (available !== null && overStock(c.quantity, available))
      lines.push(overStockText(c.product.name, available, (stock?.inDocument?.get(c.product.id) ?? 0) > 0));
  }
  return lines;
}
