// The running version and a manual update check, at the end of both account variants.
import { Button, Heading, Text } from "@chakra-ui/react";
import { RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { invokeHost } from "../../core/host";
import { checkForUpdate } from "../../shell/bridge/updates";
import { Card } from "../../shell/widgets";

export function AppVersionCard() {
  const [version, setVersion] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    let live = true;
    invokeHost<string>("plugin:app|version").then(
      (v) => {
        if (live && typeof v === "string") setVersion(v);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const check = async () => {
    setChecking(true);
    try {
      await checkForUpdate(true);
    } finally {
      setChecking(false);
    }
  };

  return (
    <Card p="5">
      <Heading as="h2" fontSize="md" mb="1">
        Aplicação
      </Heading>
      <Text fontSize="sm" color="fg.muted" mb="3">
        {"Versão " + (version ?? "…")}
      </Text>
      <Button variant="outline" size="sm" loading={checking} onClick={() => void check()}>
        <RefreshCw /> Procurar actualizações
      </Button>
    </Card>
  );
}
