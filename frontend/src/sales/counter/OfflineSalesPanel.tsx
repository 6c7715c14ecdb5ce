// The counter's notice while offline and the panel of sales waiting on this computer.
import { Alert, Badge, Box, Button, Flex, Stack, Text } from "@chakra-ui/react";
import { useEffect, useState } from "react";
import { formatKz } from "../../domain/format";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import type { OfflineSale } from "./counter";

export const SELLING_OFFLINE_TEXT =
  "Sem internet: pode continuar a vender. As vendas ficam guardadas neste aparelho e são emitidas quando a rede voltar, com a hora da emissão (a hora da venda fica registada).";
export const NO_STORAGE_TEXT = "Sem internet: o carrinho fica guardado neste aparelho, mas não se emite até a ligação voltar.";
export const QUEUE_OFF_TEXT = "Vender sem internet está desligado em Stock → Definições.";

export const NO_COPY_COUNTER_TEXT = "Ainda sem cópia do catálogo neste aparelho: sem internet, os produtos não se encontram.";

export function CounterOfflineNotice({ offlineQueue, canSellOffline }: { offlineQueue: boolean; canSellOffline: boolean }) {
  const message = canSellOffline ? SELLING_OFFLINE_TEXT : offlineQueue ? NO_STORAGE_TEXT : QUEUE_OFF_TEXT;
  // No complete copy of this user's catalogue yet: a scan finds nothing, and the cashier is told why.
  const [noCopy, setNoCopy] = useState(false);
  useEffect(() => {
    let on = true;
    const check = () =>
      void import("../../core/offline/prefetch")
        .then((m) => m.getLastPrefetchAt())
        .then(
          (at) => {
            if (on) setNoCopy(at === undefined);
          },
          () => undefined,
        );
    check();
    window.addEventListener("zuvarento-prefetch", check);
    return () => {
      on = false;
      window.removeEventListener("zuvarento-prefetch", check);
    };
  }, []);
  return (
    <Alert.Root status="error" mb="3" role="status">
      <Alert.Indicator />
      <Alert.Content>
        <Alert.Title>{message}</Alert.Title>
        {noCopy && <Alert.Description>{NO_COPY_COUNTER_TEXT}</Alert.Description>}
      </Alert.Content>
    </Alert.Root>
  );
}

const pad = (n: number) => String(n).padStart(2, "0");

/** "05/03, 09:07" in the computer's time; the raw text when it is no time. */
export function saleTime(at: string): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return at;
  return `${pad(d.getDate())}/${pad(d.getMonth() + 1)}, ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function customerName(body: Record<string, unknown>): string {
  const c = body.customer as { name?: unknown } | undefined;
  return typeof c?.name === "string" ? c.name : "";
}

interface PanelProps {
  sales: readonly OfflineSale[];
  online: boolean;
  issuing: boolean;
  busy: string | null;
  onIssue: () => void;
  onRetry: (id: string) => void;
  onDrop: (id: string) => void;
}

export function OfflineSalesPanel({ sales, online, issuing, busy, onIssue, onRetry, onDrop }: PanelProps) {
  if (sales.length === 0) return null;
  return (
    <Box borderWidth="2px" borderColor="orange.400" borderRadius="l3" p="3" mb="3" data-testid="offline-sales">
      <Flex justify="space-between" align="center" gap="3" mb="2" wrap="wrap">
        <Text fontWeight="semibold">
          {"Vendas por emitir neste aparelho (" + sales.length + ")" + (issuing ? " · a emitir…" : "")}
        </Text>
        <Button size="sm" colorPalette="orange" disabled={!online || issuing} title={online ? undefined : NEEDS_INTERNET} onClick={onIssue}>
          Emitir agora
        </Button>
      </Flex>
      <Stack gap="1">
        {sales.map((s) => (
          <Flex key={s.id} align="center" gap="2" wrap="wrap" data-testid="offline-sale">
            <Text className="num" flex="1" minW="0">
              {saleTime(s.soldAt) + " · " + formatKz(s.total) + " · " + customerName(s.body)}
            </Text>
            {s.error ? (
              <>
                <Text color="fg.error" fontSize="sm">
                  {s.error}
                </Text>
                <Button size="xs" variant="outline" loading={busy === s.id} onClick={() => onRetry(s.id)}>
                  Tentar de novo
                </Button>
                <Button size="xs" variant="outline" colorPalette="red" loading={busy === s.id} onClick={() => onDrop(s.id)}>
                  Descartar
                </Button>
              </>
            ) : (
              <Badge colorPalette="orange">Por emitir</Badge>
            )}
          </Flex>
        ))}
      </Stack>
    </Box>
  );
}
