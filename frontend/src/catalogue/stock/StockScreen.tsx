// "Stock": levels, moves and settings of the chosen warehouse.
import { Box, Tabs } from "@chakra-ui/react";
import { Boxes } from "lucide-react";
import { useState } from "react";
import { useSearchParams } from "react-router";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { useAccess } from "../../shell/access/useAccess";
import { EmptyState, PageHeader, PageSkeleton } from "../../shell/widgets/display";
import { SelectField } from "../../shell/widgets/SelectField";
import { warehouseLabel } from "./stock";
import { StockCountsTab } from "./StockCountsTab";
import { StockLevelsTab } from "./StockLevelsTab";
import { StockMovesTab } from "./StockMovesTab";
import { StockSettingsTab } from "./StockSettingsTab";
import { StockTransfersTab } from "./StockTransfersTab";
import { useWarehouses } from "./useWarehouses";

export default function StockScreen() {
  const access = useAccess();
  const [params] = useSearchParams();
  const { meta, warehouses, warehouseId, setWarehouseId } = useWarehouses();
  const [tab, setTab] = useState("stock");
  if (!meta.data && meta.loading) return <PageSkeleton />;
  if (!meta.data && isNoOfflineCopy(meta.error)) return <NoOfflineCopy />;
  if (!meta.data) return <EmptyState icon={<Boxes />} title="Não foi possível abrir o stock" description={meta.error ?? undefined} />;

  const names = new Map((meta.data.warehouses ?? []).map((w) => [w.id, w.name]));
  const canEdit = access.can("stock");
  return (
    <Box>
      <PageHeader
        icon={<Boxes />}
        title="Stock"
        description="Quanto há de cada produto em cada armazém. As vendas, as compras, as transferências e os acertos mexem no stock e ficam registados."
        actions={
          warehouses.length > 1 ? (
            <SelectField aria-label="Armazém" width="16rem" value={warehouseId} options={warehouses.map((w) => ({ value: w.id, label: warehouseLabel(w) }))} onChange={(v) => v && setWarehouseId(v)} />
          ) : undefined
        }
      />
      <Tabs.Root value={tab} onValueChange={(e) => setTab(e.value)} lazyMount>
        <Tabs.List mb="4">
          <Tabs.Trigger value="stock">Stock</Tabs.Trigger>
          <Tabs.Trigger value="moves">Movimentos</Tabs.Trigger>
          <Tabs.Trigger value="counts">Inventário</Tabs.Trigger>
          <Tabs.Trigger value="transfers">Transferências</Tabs.Trigger>
          {canEdit && <Tabs.Trigger value="settings">Definições</Tabs.Trigger>}
        </Tabs.List>
        <Tabs.Content value="stock">
          <StockLevelsTab warehouseId={warehouseId} warehouseName={warehouses.find((w) => w.id === warehouseId)?.name ?? "Armazém"} canEdit={canEdit} seeCost={access.can("seeCost")} startLow={params.get("low") === "1"} shown={tab === "stock"} />
        </Tabs.Content>
        <Tabs.Content value="moves">
          <StockMovesTab warehouseId={warehouseId} names={names} shown={tab === "moves"} />
        </Tabs.Content>
        <Tabs.Content value="counts">
          <StockCountsTab key={warehouseId} warehouseId={warehouseId} canEdit={canEdit} />
        </Tabs.Content>
        <Tabs.Content value="transfers">
          <StockTransfersTab key={warehouseId} warehouseId={warehouseId} warehouses={meta.data.warehouses ?? []} canEdit={canEdit} />
        </Tabs.Content>
        {canEdit && (
          <Tabs.Content value="settings">
            <StockSettingsTab settings={meta.data.settings ?? { allowNegative: false, offlineQueue: false }} warehouses={meta.data.warehouses ?? []} owner={access.owner !== false} reload={meta.reload} />
          </Tabs.Content>
        )}
      </Tabs.Root>
    </Box>
  );
}
