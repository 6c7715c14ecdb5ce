// The synchronisation page: every write this computer still holds back, with retry, the choice in a
// conflict and discarding.
import { Badge, Box, Button, Dialog, Flex, Grid, Heading, Stack, Text } from "@chakra-ui/react";
import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useAccess } from "../../shell/access/useAccess";
import { ConfirmDialog } from "../../shell/widgets/ConfirmDialog";
import { Card, EmptyState, PageHeader } from "../../shell/widgets/display";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { DialogContent } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { discardOutboxRow, getOutboxRow, listOutbox, markSent, retryOutboxRow, sessionContext } from "../../core/offline/db";
import type { OutboxRow } from "../../core/offline/rows";
import { useOnline } from "../../core/useOnline";
import { ALREADY_ISSUED_TEXT, discardSale } from "../../core/sync/discard";
import { runSync } from "../../core/sync/engine";
import { refreshItem } from "../../core/sync/refresh";
import { countText, differenceLines, rowTime, STATUS_LABELS, syncPageData, type SyncPageData, type UserGroup } from "./syncPage";

const STATUS_COLORS = { conflict: "orange", failed: "red", pending: "yellow", sending: "yellow" } as const;

function useSyncRows(): SyncPageData | null {
  const [data, setData] = useState<SyncPageData | null>(null);
  useEffect(() => {
    let live = true;
    let read = 0;
    const load = async () => {
      const mine = ++read;
      try {
        const rows = await listOutbox();
        const { uid, tenantId } = sessionContext();
        if (live && mine === read) setData(syncPageData(rows, uid, tenantId));
      } catch {
        if (live && mine === read) setData(syncPageData([], "", ""));
      }
    };
    void load();
    window.addEventListener("zuvarento-outbox", load);
    window.addEventListener("zuvarento-synced", load);
    return () => {
      live = false;
      window.removeEventListener("zuvarento-outbox", load);
      window.removeEventListener("zuvarento-synced", load);
    };
  }, []);
  return data;
}

function failure(error: unknown): void {
  toaster.create({ type: "error", title: (error instanceof Error && error.message) || "Não foi possível." });
}

function Differences({ row, onClose }: { row: OutboxRow; onClose: () => void }) {
  const column = (title: string, value: unknown) => (
    <Box minW="0">
      <Text fontWeight="semibold" mb="2">
        {title}
      </Text>
      <Stack gap="1" maxH="60vh" overflowY="auto" fontSize="sm">
        {differenceLines(value).map(([k, v]) => (
          <Text key={k} wordBreak="break-all">
            <Text as="span" color="fg.muted">
              {k}:
            </Text>{" "}
            {v}
          </Text>
        ))}
      </Stack>
    </Box>
  );
  return (
    <Dialog.Root open placement="center" size="lg" onOpenChange={(e) => !e.open && onClose()}>
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Diferenças</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          <Text color="fg.muted" mb="4">
            O servidor ficou com a versão da direita. Aplicar o meu envia de novo o que está neste aparelho.
          </Text>
          <Grid templateColumns={{ base: "1fr", md: "1fr 1fr" }} gap="4">
            {column("Neste aparelho", row.body)}
            {column("No servidor", row.error?.current)}
          </Grid>
        </Dialog.Body>
        <Dialog.Footer>
          <Button variant="outline" onClick={onClose}>
            Fechar
          </Button>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}

interface RowActions {
  online: boolean;
  busy: string | null;
  retry: (row: OutboxRow, dropBase: boolean) => void;
  keepServer: (row: OutboxRow) => void;
  discard: (row: OutboxRow) => void;
  differences: (row: OutboxRow) => void;
}

function RowCard({ row, a }: { row: OutboxRow; a: RowActions }) {
  const busy = a.busy === row.id;
  const offlineTitle = a.online ? undefined : NEEDS_INTERNET;
  return (
    <Card p="3" data-testid="sync-row">
      <Flex gap="2" align="center" wrap="wrap">
        <Text fontWeight="bold" flex="1" minW="0">
          {row.label}
        </Text>
        <Badge colorPalette={STATUS_COLORS[row.status]}>{STATUS_LABELS[row.status]}</Badge>
        <Text color="fg.muted" fontSize="sm" className="num">
          {rowTime(row.createdAt)}
        </Text>
      </Flex>
      {row.error?.message && (
        <Text fontSize="sm" mt="1" color={row.error.code === "WAITING" ? "fg.muted" : "fg.error"}>
          {row.error.message}
        </Text>
      )}
      <Flex gap="2" mt="2" wrap="wrap">
        {row.status === "conflict" ? (
          <>
            <Button size="xs" variant="outline" onClick={() => a.differences(row)}>
              Ver diferenças
            </Button>
            <Button size="xs" variant="outline" loading={busy} onClick={() => a.keepServer(row)}>
              Manter o do servidor
            </Button>
            <Button size="xs" variant="outline" loading={busy} disabled={!a.online} title={offlineTitle} onClick={() => a.retry(row, true)}>
              Aplicar o meu
            </Button>
          </>
        ) : (
          <Button size="xs" variant="outline" loading={busy} disabled={!a.online || row.status === "sending"} title={offlineTitle} onClick={() => a.retry(row, false)}>
            Tentar de novo
          </Button>
        )}
        <Button size="xs" variant="outline" colorPalette="red" loading={busy} disabled={row.status === "sending"} onClick={() => a.discard(row)}>
          Descartar
        </Button>
      </Flex>
    </Card>
  );
}

function OtherGroup({ group, details, a }: { group: UserGroup; details: boolean; a: RowActions | null }) {
  return (
    <Card p="3" data-testid="sync-other">
      <Flex gap="2" align="center" wrap="wrap">
        <Text fontWeight="semibold" flex="1">
          {group.name}
        </Text>
        <Badge colorPalette="yellow">{countText(group.rows.length, "operação", "operações")}</Badge>
        {group.sales > 0 && <Badge colorPalette="orange">{countText(group.sales, "venda", "vendas")}</Badge>}
      </Flex>
      {details && (
        <Stack gap="1" mt="2" fontSize="sm">
          {group.rows.map((r) => (
            <Flex key={r.id} gap="2" align="center">
              <Text flex="1">{rowTime(r.createdAt) + " · " + r.label + " · " + STATUS_LABELS[r.status]}</Text>
              {a && (
                <Button size="xs" variant="outline" colorPalette="red" disabled={r.kind === "invoice.emit" && r.status === "sending"} onClick={() => a.discard(r)}>
                  Descartar
                </Button>
              )}
            </Flex>
          ))}
        </Stack>
      )}
    </Card>
  );
}

export default function Sync() {
  const data = useSyncRows();
  const online = useOnline();
  const access = useAccess();
  const details = access.owner || access.can("reports");
  const [busy, setBusy] = useState<string | null>(null);
  const [discarding, setDiscarding] = useState<OutboxRow | null>(null);
  const [diff, setDiff] = useState<OutboxRow | null>(null);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const act = useCallback(async (row: OutboxRow, work: () => Promise<void>) => {
    setBusy(row.id);
    try {
      await work();
    } catch (error) {
      failure(error);
    } finally {
      if (live.current) setBusy(null);
    }
  }, []);

  const a: RowActions = {
    online,
    busy,
    retry: (row, dropBase) =>
      void act(row, async () => {
        if (await retryOutboxRow(row.id, dropBase)) await runSync({ manual: true });
      }),
    keepServer: (row) =>
      void act(row, async () => {
        const still = await getOutboxRow(row.id);
        if (!still) return;
        await markSent(row.id);
        await refreshItem(still).catch(() => undefined);
      }),
    discard: setDiscarding,
    differences: setDiff,
  };

  const confirmDiscard = async () => {
    const row = discarding;
    if (!row) return;
    try {
      if (row.kind !== "invoice.emit") {
        await discardOutboxRow(row.id);
        return;
      }
      const done = await discardSale(row.id);
      if (done.outcome === "issued") toaster.create({ type: "info", title: "Esta venda já estava emitida" + (done.invoiceNumber ? ": " + done.invoiceNumber : "") + "." });
      else if (done.outcome === "refused") toaster.create({ type: "warning", title: done.message || ALREADY_ISSUED_TEXT });
    } catch (error) {
      failure(error);
    }
  };

  const header = (
    <PageHeader
      title="Sincronização"
      icon={<RefreshCw />}
      description="O que este aparelho ainda não enviou. Uma venda não se descarta depois de emitida. Se o servidor mudou o mesmo registo, escolhe-se qual fica."
    />
  );
  if (!data) return header;
  return (
    <Box>
      {header}
      <Stack gap="6">
        {data.mine.length === 0 && data.otherAccounts.length === 0 && (
          <EmptyState icon={<RefreshCw />} title="Nada por sincronizar" description="Tudo o que fez neste aparelho já está no servidor, ou ainda não fez nada sem internet." />
        )}
        {data.groups.map((g) => (
          <Stack key={g.title} gap="2">
            <Heading size="sm">{g.title}</Heading>
            {g.rows.map((r) => (
              <RowCard key={r.id} row={r} a={a} />
            ))}
          </Stack>
        ))}
        {data.otherAccounts.length > 0 && (
          <Stack gap="2">
            <Heading size="sm">De outra conta neste aparelho</Heading>
            <Text color="fg.muted">Foram feitas com outra conta. Esta sessão não as envia. Se essa conta já não existe, pode descartá-las.</Text>
            {data.otherAccounts.map((g) => (
              <OtherGroup key={g.uid} group={g} details={details} a={a} />
            ))}
          </Stack>
        )}
        {data.otherPeople.length > 0 && (
          <Stack gap="2">
            <Heading size="sm">De outras pessoas neste aparelho</Heading>
            <Text color="fg.muted">Saem quando cada pessoa voltar a entrar neste aparelho com internet.</Text>
            {data.otherPeople.map((g) => (
              <OtherGroup key={g.uid} group={g} details={details} a={null} />
            ))}
          </Stack>
        )}
      </Stack>
      <ConfirmDialog
        open={discarding !== null}
        danger
        title="Descartar esta operação?"
        description={
          discarding?.kind === "invoice.emit"
            ? "Esta venda ainda não foi emitida. Descartá-la apaga-a deste aparelho e não volta a ser enviada."
            : "Deixa de ser enviada. O que já está no servidor não muda."
        }
        confirmLabel="Descartar"
        onConfirm={confirmDiscard}
        onClose={() => setDiscarding(null)}
      />
      {diff && <Differences row={diff} onClose={() => setDiff(null)} />}
    </Box>
  );
}
