import { Box } from "@chakra-ui/react";
import { useEffect, useState } from "react";
import { teamApi } from "../../core/api/endpoints/team";
import { useQueryCache } from "../../core/queryCache";
import { getSelectedStoreId, readStationDevice, setSelectedStoreId, type Store } from "../../core/session";
import { storesInReach } from "../../shell/access/rules";
import { useAccess } from "../../shell/access/useAccess";
import { SelectField } from "../../shell/widgets/SelectField";
import { activeStores, shownStoreId } from "./storeChoice";

/** A station's store is fixed, so the switcher only exists on other computers. */
export function StoreSwitcher() {
  const [station] = useState(() => readStationDevice() !== null);
  const [answered, setStores] = useState<Store[] | null>(null);
  const access = useAccess();
  const stores = answered && storesInReach(access, answered);

  useEffect(() => {
    if (station) return;
    let live = true;
    teamApi.stores().then(
      (answer) => live && setStores(activeStores(answer?.stores)),
      () => live && setStores([]),
    );
    return () => {
      live = false;
    };
  }, [station]);

  if (station || !stores || stores.length < 2) return null;
  const value = shownStoreId(stores, getSelectedStoreId());
  const choose = (id: string) => {
    if (!id || id === value) return;
    setSelectedStoreId(id);
    useQueryCache.getState().clear();
    // A new page life, so that every request from now on carries the new store.
    window.location.reload();
  };
  return (
    <Box hideBelow="sm" minW="10rem">
      <SelectField size="sm" searchable={false} aria-label="Loja" value={value} onChange={choose} options={stores.map((s) => ({ value: s.id, label: s.name }))} />
    </Box>
  );
}
