// How a screen shows a load failure, and a screen that was never opened with internet on this
// computer (the offline store's refusal of a read it holds no copy of).
import { Alert } from "@chakra-ui/react";
import { CloudOff } from "lucide-react";
import { EmptyState } from "./display";

import { OFFLINE_NO_DATA_TEXT } from "../../core/offline/policy";

export { OFFLINE_NO_DATA_TEXT };

export function isNoOfflineCopy(message: string | null | undefined): boolean {
  return message === OFFLINE_NO_DATA_TEXT;
}

export function NoOfflineCopy() {
  return <EmptyState icon={<CloudOff />} title="Sem cópia neste aparelho" description="Abra este ecrã uma vez com internet para o ter disponível sem rede." />;
}

export function OfflineNotice({ error }: { error: string | null | undefined }) {
  if (!error) return null;
  if (isNoOfflineCopy(error)) return <NoOfflineCopy />;
  return (
    <Alert.Root status="error" mb="4">
      <Alert.Indicator />
      <Alert.Title>{error}</Alert.Title>
    </Alert.Root>
  );
}
