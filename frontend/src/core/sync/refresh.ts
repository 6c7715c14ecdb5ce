// After a pass: re-read the lists the sent rows changed (through the endpoint clients, so the
// gateway keeps fresh copies) and clear their answers from the page's cache.
import { cashApi, customersApi, expensesApi, invoicesApi, productsApi, purchasesApi, stockApi, suppliersApi } from "../api/endpoints";
import type { OutboxKind, OutboxRow } from "../offline/rows";
import { useQueryCache } from "../queryCache";

const FIRST_PAGE = { page: 1, pageSize: 40 };

type Reread = (where: { postoId: string | null; warehouseId: string }) => Promise<unknown>;

const REREADS: readonly { kinds: (k: OutboxKind) => boolean; read: Reread }[] = [
  { kinds: (k) => k === "customer.create" || k === "customer.update", read: () => customersApi.list(FIRST_PAGE) },
  {
    kinds: (k) => ["product.create", "product.update", "invoice.emit", "purchase.receive", "stock.adjust", "stock.transfer", "stock.count.apply"].includes(k),
    read: () => productsApi.list(FIRST_PAGE),
  },
  { kinds: (k) => k === "expense.create" || k === "purchase.receive", read: () => expensesApi.list(FIRST_PAGE) },
  { kinds: (k) => k === "supplier.create", read: () => suppliersApi.list(FIRST_PAGE) },
  { kinds: (k) => k === "purchase.create" || k === "purchase.receive", read: () => purchasesApi.list(FIRST_PAGE) },
  { kinds: (k) => k === "invoice.emit", read: () => invoicesApi.list(FIRST_PAGE) },
  { kinds: (k) => k === "invoice.emit" || k.startsWith("cash.") || k === "settings.update", read: (w) => cashApi.current(w.postoId) },
  { kinds: (k) => k === "settings.update", read: () => stockApi.warehouses() },
  {
    kinds: (k) => k.startsWith("stock.") || k === "invoice.emit" || k === "purchase.receive",
    read: (w) => stockApi.levels({ warehouseId: w.warehouseId, ...FIRST_PAGE }),
  },
];

export const CLEARED_PREFIXES: Readonly<Record<OutboxKind, readonly string[]>> = {
  "invoice.emit": ["documents", "document", "cash", "stock", "products"],
  "cash.open": ["cash"],
  "cash.movement": ["cash"],
  "cash.close": ["cash"],
  "customer.create": ["customers"],
  "customer.update": ["customers"],
  "product.create": ["products", "stock"],
  "product.update": ["products", "stock"],
  "expense.create": ["expenses"],
  "supplier.create": ["suppliers"],
  "purchase.create": ["purchases"],
  "purchase.receive": ["purchases", "stock", "products", "expenses"],
  "stock.adjust": ["stock", "products"],
  "stock.transfer": ["stock", "products"],
  "stock.count.save": ["stock", "products"],
  "stock.count.apply": ["stock", "products"],
  "settings.update": ["stock", "cash"],
};

export async function refreshAfterPass(sent: readonly OutboxRow[]): Promise<void> {
  const kinds = new Set(sent.map((r) => r.kind));
  const where = {
    postoId: sent.find((r) => r.postoId)?.postoId ?? null,
    warehouseId: sent.find((r) => r.storeId)?.storeId ?? "principal",
  };
  const reads = REREADS.filter((r) => [...kinds].some((k) => r.kinds(k))).map((r) => r.read(where).catch(() => undefined));
  await Promise.all(reads);
  const prefixes = new Set([...kinds].flatMap((k) => CLEARED_PREFIXES[k]));
  useQueryCache.getState().clearPrefix([...prefixes]);
}

export function refreshItem(row: OutboxRow): Promise<void> {
  return refreshAfterPass([row]);
}
