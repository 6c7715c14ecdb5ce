// Stock records, move labels, the adjustment's checks and the export rows.
import { csvText, type CsvCell } from "../../shell/format/csv";

export interface Warehouse {
  id: string;
  name: string;
  main: boolean;
  storeId?: string | null;
  active: boolean;
}

export interface StockSettings {
  allowNegative: boolean;
  offlineQueue: boolean;
  _pending?: boolean;
}

export interface WarehouseList {
  warehouses: Warehouse[];
  current: string;
  settings: StockSettings;
}

export interface StockLevel {
  id: string;
  productId: string;
  productName: string;
  code?: string;
  barcode?: string;
  unit?: string;
  qty: number;
  alert: number | null;
  low: boolean;
  cost: number | null;
  margin: number | null;
  value: number | null;
  warehouseId: string;
  _pending?: boolean;
}

export interface StockMove {
  id: string;
  at: string;
  productName: string;
  kind: string;
  ref?: { number?: string } | null;
  reason?: string | null;
  qty: number;
  balance: number;
  name?: string | null;
  warehouseId: string;
}

export interface StockExportRow {
  productName: string;
  code?: string;
  barcode?: string;
  unit?: string;
  qty: number;
  alert?: number | null;
  cost?: number | null;
  value?: number | null;
}

export const STOCK_MOVE_LABELS: Record<string, string> = {
  opening: "Stock inicial",
  sale: "Venda",
  return: "Devolução",
  purchase: "Compra",
  transfer_in: "Entrada por transferência",
  transfer_out: "Saída por transferência",
  adjust: "Acerto",
  count: "Inventário",
};

export function moveKindLabel(kind: string): string {
  return STOCK_MOVE_LABELS[kind] ?? kind;
}

export function warehouseLabel(w: Pick<Warehouse, "name" | "main">): string {
  return w.main ? w.name + " (principal)" : w.name;
}

/** The small line under a move's kind: reference, reason and, with no warehouse chosen, the warehouse. */
export function moveDetail(move: StockMove, chosenWarehouse: string, names: ReadonlyMap<string, string>): string {
  const parts = [move.ref?.number, move.reason];
  if (!chosenWarehouse) parts.push(names.get(move.warehouseId) ?? move.warehouseId);
  return parts.filter((p) => p).join(" · ");
}

export type LevelBadge = "Negativo" | "Alerta" | null;

export function levelBadge(level: Pick<StockLevel, "qty" | "low">): LevelBadge {
  if (level.qty < 0) return "Negativo";
  return level.low ? "Alerta" : null;
}

export function adjustProblem(qty: number | null, reason: string): string | null {
  if (qty === null) return "Indique a quantidade.";
  if (reason.trim().length < 2) return "Indique o motivo (ex.: partido, oferta, contagem).";
  return null;
}

export function adjustBody(level: Pick<StockLevel, "warehouseId" | "productId" | "qty">, qty: number, reason: string) {
  return { warehouseId: level.warehouseId, productId: level.productId, qty, reason: reason.trim(), expectedQty: level.qty };
}

export function stockCsvRows(items: readonly StockExportRow[], seeCost: boolean): CsvCell[][] {
  const header = ["Produto", "Código", "Código de barras", "Unidade", "Quantidade", "Alerta", ...(seeCost ? ["Custo", "Valor"] : [])];
  const empty = (n: number | null | undefined) => (typeof n === "number" ? n : "");
  return [
    header,
    ...items.map((r) => [
      r.productName,
      csvText(r.code),
      csvText(r.barcode),
      r.unit ?? "",
      r.qty,
      empty(r.alert),
      ...(seeCost ? [empty(r.cost), empty(r.value)] : []),
    ]),
  ];
}

export const SETTINGS_OWNER_NOTE = "Só o dono muda esta opção.";
