// The warehouses and the stock settings, and the warehouse chosen on the page.
import { useState } from "react";
import { stockApi } from "../../core/api";
import { useCachedQuery } from "../../shell/widgets/hooks";
import type { WarehouseList } from "./stock";

const fetchWarehouses = () => stockApi.warehouses() as unknown as Promise<WarehouseList>;

export function useWarehouses() {
  const meta = useCachedQuery(fetchWarehouses, "stock:warehouses");
  const [chosen, setWarehouseId] = useState<string | null>(null);
  const warehouses = (meta.data?.warehouses ?? []).filter((w) => w.active);
  const warehouseId = chosen ?? meta.data?.current ?? "";
  return { meta, warehouses, warehouseId, setWarehouseId };
}
