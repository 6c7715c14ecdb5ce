// The purchase editor's state: the warehouses and suppliers it offers, the form and its lines, the
// product picker, and the save that sends a draft and, when asked, receives it. The purchase saved once
// stays the editor's, so a retry updates it instead of making another.
import { useCallback, useState } from "react";
import { productsApi, purchasesApi, stockApi, suppliersApi, type PagedList } from "../../core/api";
import type { Product } from "../../domain/product";
import { useAccess } from "../../shell/access/useAccess";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import type { WarehouseList } from "../stock/stock";
import type { Supplier } from "../suppliers/suppliers";
import {
  editorLines,
  linesToSend,
  MAX_PURCHASE_LINES,
  newPurchaseLine,
  purchaseProblem,
  purchaseTotals,
  SAVE_FAILED,
  supplierOptions,
  todayUtc,
  type EditorLine,
  type Purchase,
} from "./purchases";

const fetchWarehouses = () => stockApi.warehouses() as unknown as Promise<WarehouseList>;

/** Pages 1 to 10 of 100 suppliers, stopping after the last page or an empty one. */
async function loadPurchaseSuppliers(): Promise<Supplier[]> {
  const out: Supplier[] = [];
  for (let page = 1; page <= 10; page++) {
    const answer = (await suppliersApi.list({ page, pageSize: 100 })) as unknown as PagedList<Supplier>;
    const items = answer.items ?? [];
    out.push(...items);
    if (items.length === 0 || page >= (answer.pages ?? 0)) break;
  }
  return out;
}

export const searchProducts = async (q: string) => ((await productsApi.list({ q, pageSize: 6 })) as unknown as PagedList<Product>).items ?? [];

/** The fields of the purchase above its lines; `warehouse` is empty until one is chosen. */
export interface PurchaseFields {
  supplierId: string;
  warehouse: string;
  documentNumber: string;
  date: string;
  paymentMethod: string;
  notes: string;
}

export function usePurchaseEditor(purchase: Purchase | null, onClose: () => void, onSaved: (p: Purchase) => void) {
  const access = useAccess();
  const warehousesQuery = useCachedQuery(fetchWarehouses, "stock:warehouses");
  const suppliersQuery = useCachedQuery(loadPurchaseSuppliers, "suppliers:purchase");
  const today = todayUtc();
  const [saved, setSaved] = useState<Purchase | null>(purchase);
  const [fields, setFields] = useState<PurchaseFields>(() => ({
    supplierId: purchase?.supplierId ?? "",
    warehouse: purchase?.warehouseId ?? "",
    documentNumber: purchase?.documentNumber ?? "",
    date: purchase?.date ?? today,
    paymentMethod: purchase?.paymentMethod ?? "",
    notes: purchase?.notes ?? "",
  }));
  const [lines, setLines] = useState<EditorLine[]>(() => editorLines(purchase));
  const [picking, setPicking] = useState(false);
  const [busy, setBusy] = useState<"draft" | "receive" | null>(null);
  const [error, setError] = useState<string | null>(null);

  const set = <K extends keyof PurchaseFields>(key: K, value: PurchaseFields[K]) => setFields((f) => ({ ...f, [key]: value }));
  const warehouses = (warehousesQuery.data?.warehouses ?? []).filter((w) => w.active);
  const warehouseId = fields.warehouse || warehousesQuery.data?.current || "";
  const suppliers = suppliersQuery.data ?? [];
  const options = supplierOptions(suppliers, purchase);
  const loadingSuppliers = suppliersQuery.loading && !suppliersQuery.data;
  const supplierHelp = suppliersQuery.error ? suppliersQuery.error : suppliersQuery.data && suppliers.length === 0 ? "Ainda não há fornecedores. Crie-os na página Fornecedores." : "Escolha um fornecedor da lista.";
  const totals = purchaseTotals(lines);
  const full = lines.length >= MAX_PURCHASE_LINES;
  const seeCost = access.can("seeCost");
  const room = Math.max(0, MAX_PURCHASE_LINES - lines.filter((l) => l.description.trim() !== "").length);

  const setLine = useCallback((key: string, patch: Partial<EditorLine>) => setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l))), []);
  const addLine = () => setLines((ls) => [...ls, newPurchaseLine()]);
  const removeLine = (key: string) => setLines((ls) => ls.filter((x) => x.key !== key));

  const pick = (key: string, p: Product) =>
    setLine(key, {
      description: p.name,
      productId: p.type === "fisico" ? p.id : null,
      ...(typeof p.cost === "number" ? { unitCost: p.cost } : {}),
      iva: p.iva,
    });

  const addPicks = (chosen: { product: Product; quantity: number }[]) => {
    setLines((ls) => {
      const kept = ls.filter((l) => l.description.trim() !== "");
      const added = chosen.map(({ product, quantity }) => ({
        ...newPurchaseLine(),
        description: product.name,
        productId: product.type === "fisico" ? product.id : null,
        quantity,
        unitCost: typeof product.cost === "number" ? product.cost : 0,
        iva: product.iva,
      }));
      const next = [...kept, ...added].slice(0, MAX_PURCHASE_LINES);
      return next.length ? next : [newPurchaseLine()];
    });
    setPicking(false);
  };

  const save = async (receive: boolean) => {
    if (busy) return;
    const problem = purchaseProblem(fields.supplierId, lines);
    if (problem) {
      setError(problem);
      return;
    }
    const body = {
      supplierId: fields.supplierId,
      warehouseId,
      documentNumber: fields.documentNumber.trim(),
      date: fields.date,
      ...(fields.paymentMethod ? { paymentMethod: fields.paymentMethod } : {}),
      notes: fields.notes.trim(),
      items: linesToSend(lines),
    };
    setBusy(receive ? "receive" : "draft");
    setError(null);
    try {
      let result: Purchase;
      if (saved) {
        result = (await purchasesApi.update(saved.id, body, saved.updatedAt ?? null)).item as unknown as Purchase;
        setSaved(result);
      } else {
        result = (await purchasesApi.create(body)).item as unknown as Purchase;
        setSaved(result);
        onSaved(result);
      }
      if (receive) {
        const items = result.items.map((l) => ({ productId: l.productId ?? "", quantity: l.quantity }));
        result = (await purchasesApi.receive(result.id, { warehouseId: result.warehouseId, items })).item as unknown as Purchase;
        toaster.create({ type: "success", title: "Compra " + (result.number ?? "") + " recebida", description: "O stock e as despesas foram actualizados." });
      } else {
        toaster.create({ type: "success", title: "Rascunho " + (result.number ?? "") + " guardado" });
      }
      onSaved(result);
      onClose();
    } catch (e) {
      setError(errorMessage(e) || SAVE_FAILED);
    } finally {
      setBusy(null);
    }
  };

  return {
    saved,
    today,
    fields,
    set,
    warehouses,
    warehouseId,
    options,
    loadingSuppliers,
    supplierHelp,
    supplierError: suppliersQuery.error,
    lines,
    setLine,
    addLine,
    removeLine,
    pick,
    totals,
    full,
    room,
    seeCost,
    picking,
    setPicking,
    addPicks,
    busy,
    error,
    save,
  };
}

export type PurchaseEditorState = ReturnType<typeof usePurchaseEditor>;
