// The purchase record, its states, the editor's totals and the checks before saving.
import { round2 } from "../../domain/money";
import type { Palette } from "../../domain/constants";

export type PurchaseStatus = "DRAFT" | "RECEIVING" | "RECEIVED" | "CANCELLED";

export interface PurchaseLine {
  productId?: string | null;
  description: string;
  quantity: number;
  unitCost: number;
  iva: number;
}

export interface Purchase {
  id: string;
  number?: string | null;
  supplierId?: string;
  supplierName?: string;
  supplierNif?: string;
  warehouseId: string;
  warehouseName?: string;
  documentNumber?: string;
  date: string;
  paymentMethod?: string | null;
  notes?: string;
  items: PurchaseLine[];
  subtotal: number;
  taxes: number;
  total: number;
  rates?: { rate: number; base: number; iva: number }[];
  status: PurchaseStatus | string;
  attachment?: { url: string; name: string } | null;
  receivedAt?: string | null;
  receivedByName?: string | null;
  expenseIds?: string[];
  name?: string;
  updatedAt?: string | null;
  _pending?: boolean;
}

export const PURCHASE_STATUS: Record<PurchaseStatus, { label: string; color: Palette }> = {
  DRAFT: { label: "Rascunho", color: "gray" },
  RECEIVING: { label: "A receber", color: "orange" },
  RECEIVED: { label: "Recebida", color: "green" },
  CANCELLED: { label: "Cancelada", color: "red" },
};


export function purchaseStatusOf(status: string): { label: string; color: Palette } {
  return PURCHASE_STATUS[status as PurchaseStatus] ?? { label: status, color: "gray" };
}

export const MAX_PURCHASE_LINES = 100;

/** An editor row: a line with a local key that only tells rows apart. */
export interface EditorLine {
  key: string;
  productId?: string | null;
  description: string;
  quantity: number | null;
  unitCost: number | null;
  iva: number;
}

let lineSeq = 0;
export function newPurchaseLine(): EditorLine {
  lineSeq += 1;
  return { key: "l" + lineSeq, description: "", quantity: 1, unitCost: 0, iva: 14 };
}

export function editorLines(purchase: Pick<Purchase, "items"> | null | undefined): EditorLine[] {
  const items = purchase?.items ?? [];
  if (items.length === 0) return [newPurchaseLine()];
  return items.map((l) => ({ ...newPurchaseLine(), productId: l.productId ?? null, description: l.description, quantity: l.quantity, unitCost: l.unitCost, iva: l.iva }));
}

/** Totals of the editor: sums of quantity × cost, each sum rounded once. */
export function purchaseTotals(lines: readonly Pick<EditorLine, "quantity" | "unitCost" | "iva">[]) {
  let base = 0;
  let tax = 0;
  for (const l of lines) {
    const b = (l.quantity ?? 0) * (l.unitCost ?? 0);
    base += b;
    tax += (b * l.iva) / 100;
  }
  return { subtotal: round2(base), taxes: round2(tax), total: round2(base + tax) };
}

export const SAVE_FAILED = "Não foi possível guardar.";

/** The lines the editor sends: those with a description. */
export function linesToSend(lines: readonly EditorLine[]) {
  return lines
    .filter((l) => l.description.trim() !== "")
    .map((l) => ({ productId: l.productId ?? null, description: l.description, quantity: l.quantity ?? 0, unitCost: l.unitCost ?? 0, iva: l.iva }));
}

/** The first reason not to save, in the editor's order; null when it may be sent. */
export function purchaseProblem(supplierId: string, lines: readonly EditorLine[]): string | null {
  if (!supplierId) return "Escolha o fornecedor.";
  const send = linesToSend(lines);
  if (send.length === 0) return "Adicione pelo menos uma linha.";
  if (send.some((l) => !(l.quantity > 0))) return "Todas as linhas precisam de quantidade.";
  return null;
}

/** Today's date as the editor's default and upper limit: the first ten characters of the UTC time. */
export function todayUtc(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export interface SupplierOption {
  value: string;
  label: string;
}

/** Suppliers sorted by name ("pt"), labelled "name · nif"; the purchase's own first when it is missing. */
export function supplierOptions(
  suppliers: readonly { id: string; name: string; nif?: string }[],
  own?: { supplierId?: string; supplierName?: string; supplierNif?: string } | null,
): SupplierOption[] {
  const collator = new Intl.Collator("pt");
  const label = (name: string, nif?: string) => (nif ? name + " · " + nif : name);
  const options = [...suppliers].sort((a, b) => collator.compare(a.name, b.name)).map((s) => ({ value: s.id, label: label(s.name, s.nif) }));
  if (own?.supplierId && !suppliers.some((s) => s.id === own.supplierId))
    options.unshift({ value: own.supplierId, label: label(own.supplierName ?? "", own.supplierNif) });
  return options;
}

/** The toast's description; says so when the alerts were more than the draft could take. */
export function fromAlertsDescription(lines: number, inAlert: number | undefined): string {
  const next = "Escolha o fornecedor e confirme os custos.";
  if (typeof inAlert !== "number" || inAlert <= lines) return next;
  return "Há " + inAlert + " produtos em alerta; uma compra leva no máximo " + lines + " linhas, por isso ficaram " + (inAlert - lines) + " para outra encomenda. " + next;
}

/** "Rascunho CP-… com 3 produtos em alerta". */
export function fromAlertsTitle(p: Pick<Purchase, "number" | "items">): string {
  return "Rascunho " + (p.number ?? "") + " com " + p.items.length + " produtos em alerta";
}
