import { Box, Button, Flex, Spinner, Text } from "@chakra-ui/react";
import { Wifi, WifiOff } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useOnline } from "../../core/useOnline";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../../shell/widgets/overlays";
import { subscribeSyncChip, type SyncChipState } from "./syncChip";
import {
  NO_COPY_TEXT,
  OFFLINE_TEXT,
  OFFLINE_WORD,
  ONLINE_TEXT,
  ONLINE_WORD,
  pendingText,
  savedAgeLabel,
  syncOutcomeToast,
  type SyncOutcome,
  staleOtherSalesText,
  staleOwnSalesText,
  SYNCING_WORD,
} from "./syncTexts";

export const CHIP_CLOCK_MS = 60000;

interface SyncEngine {
  runSync?: (options: { manual: boolean }) => Promise<SyncOutcome | null | undefined>;
  prefetch?: () => Promise<unknown>;
}

const INITIAL: SyncChipState = { pending: 0, syncing: false, savedAt: null, staleSales: 0, staleOther: 0 };

function engine(): Promise<SyncEngine> {
  return import("../../core/sync/engine") as Promise<SyncEngine>;
}

const sameChipState = (a: SyncChipState, b: SyncChipState) =>
  a.pending === b.pending && a.syncing === b.syncing && a.savedAt === b.savedAt && a.staleSales === b.staleSales && a.staleOther === b.staleOther;

function Dot({ color }: { color: string }) {
  return <Box as="span" w="2" h="2" borderRadius="full" bg={color} flexShrink={0} />;
}

export function NetworkChip() {
  const online = useOnline();
  const navigate = useNavigate();
  const [sync, setSync] = useState<SyncChipState>(INITIAL);
  const [now, setNow] = useState(() => Date.now());

  // The feed recounts on every change of the queue; a count that came out the same renders nothing.
  useEffect(() => subscribeSyncChip((next) => setSync((shown) => (sameChipState(shown, next) ? shown : next))), []);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CHIP_CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  const [running, setRunning] = useState(false);

  // A manual pass raises no sync events, so it tells what it did in a toast of its own.
  const syncNow = async () => {
    setRunning(true);
    const waiting = toaster.create({ type: "loading", title: SYNCING_WORD });
    try {
      const result = await (await engine()).runSync?.({ manual: true });
      toaster.dismiss(waiting);
      toaster.create(syncOutcomeToast(result));
    } catch (error) {
      toaster.dismiss(waiting);
      toaster.create({ type: "error", title: "Não foi possível sincronizar.", description: error instanceof Error ? error.message : undefined });
    } finally {
      setRunning(false);
    }
  };

  const word = online ? ONLINE_WORD : OFFLINE_WORD;
  const stale = sync.staleSales > 0 || sync.staleOther > 0;
  const waiting = sync.pending > 0 || stale;
  const tone = online ? "green" : "red";
  const age = savedAgeLabel(sync.savedAt, now);

  return (
    <MenuRoot positioning={{ placement: "bottom-end" }}>
      <MenuTrigger>
        <Button size="sm" variant="outline" colorPalette={tone} aria-label={"Ligação: " + word} gap="2">
          <Dot color={online ? "green.500" : "red.500"} />
          {waiting && <Dot color={stale ? "orange.500" : "yellow.500"} />}
          {online ? <Wifi /> : <WifiOff />}
          <Box as="span" hideBelow="md">
            {sync.syncing ? SYNCING_WORD : word}
          </Box>
          {sync.pending > 0 && !sync.syncing && (
            <Box as="span" hideBelow="lg" color="fg.muted">
              {pendingText(sync.pending)}
            </Box>
          )}
        </Button>
      </MenuTrigger>
      <MenuContent minW="18rem" maxW="min(24rem, calc(100vw - 2rem))">
        <Box px="2" py="1.5" fontSize="sm">
          <Text fontWeight="bold">{sync.syncing ? SYNCING_WORD : word}</Text>
          <Text color="fg.muted" mt="1">
            {online ? ONLINE_TEXT : OFFLINE_TEXT}
          </Text>
          {sync.pending > 0 && (
            <Flex align="center" gap="2" mt="2">
              <Dot color="yellow.500" />
              <Text>{pendingText(sync.pending)}</Text>
            </Flex>
          )}
          {sync.staleSales > 0 && <Text mt="2">{staleOwnSalesText(sync.staleSales, online)}</Text>}
          {sync.staleOther > 0 && <Text mt="2">{staleOtherSalesText(sync.staleOther)}</Text>}
          <Text color="fg.muted" mt="2">
            {age ?? NO_COPY_TEXT}
          </Text>
        </Box>
        <MenuSeparator />
        <MenuItem
          value="sync"
          disabled={!online || sync.syncing || running}
          title={online ? undefined : NEEDS_INTERNET}
          closeOnSelect={false}
          onClick={() => void syncNow()}
        >
          {running && <Spinner size="xs" />}
          Sincronizar agora
        </MenuItem>
        <MenuItem
          value="prefetch"
          disabled={!online}
          title={online ? undefined : NEEDS_INTERNET}
          onClick={() => void engine().then((e) => e.prefetch?.()).catch(() => undefined)}
        >
          Actualizar dados para trabalhar sem internet
        </MenuItem>
        <MenuItem value="queue" onClick={() => navigate("/app/sincronizacao")}>
          Ver o que falta sincronizar
        </MenuItem>
      </MenuContent>
    </MenuRoot>
  );
}
