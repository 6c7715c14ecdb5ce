// "Registo de actividade": what each person did, where and when, and the till sessions.
import { Box, Tabs } from "@chakra-ui/react";
import { History } from "lucide-react";
import { useSearchParams } from "react-router";
import { activityApi } from "../../core/api/endpoints";
import { PageHeader } from "../../shell/widgets/display";
import { useCachedQuery } from "../../shell/widgets/hooks";
import type { ActivityMeta } from "../reportTypes";
import { ActivityLog } from "./ActivityLog";
import { CashTills } from "./CashTills";

const readMeta = async () => {
  const m = (await activityApi.meta()) as unknown as Partial<ActivityMeta>;
  return { people: m.people ?? [], stores: m.stores ?? [], postos: m.postos ?? [] } as ActivityMeta;
};

export default function ActivityScreen() {
  const [params] = useSearchParams();
  const meta = useCachedQuery<ActivityMeta>(readMeta, "activity:meta");
  return (
    <Box>
      <PageHeader icon={<History />} title="Registo de actividade" description="O que cada pessoa fez, onde e quando: vendas, caixas, stock, catálogo, entradas e definições." />
      <Tabs.Root defaultValue={params.get("tab") === "caixas" ? "tills" : "log"} lazyMount>
        <Tabs.List mb="4">
          <Tabs.Trigger value="log">Actividade</Tabs.Trigger>
          <Tabs.Trigger value="tills">Caixas</Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="log">
          <ActivityLog meta={meta.data} />
        </Tabs.Content>
        <Tabs.Content value="tills">
          <CashTills meta={meta.data} />
        </Tabs.Content>
      </Tabs.Root>
    </Box>
  );
}
