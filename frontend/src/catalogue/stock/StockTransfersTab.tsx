// "Transferências": quantities moved from the chosen warehouse to another active one, each with
// its printed transfer note, and the list of transfers.
import { Box, Button, Field, Flex, Table, Text, Textarea } from "@chakra-ui/react";
import { ArrowRightLeft } from "lucide-react";
import { useState } from "react";
import { stockApi, type PagedList } from "../../core/api";
import { formatDate } from "../../domain/format";
import { useTenant } from "../../shell/stores/tenant";
import { Card, PendingBadge } from "../../shell/widgets/display";
import { usePaged, type PageRequest } from "../../shell/widgets/hooks";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { warehouseLabel, type Warehouse } from "./stock";
import type { StockLine, StockTransfer } from "./stockLines";
import { StockHistory } from "./StockHistory";
import { StockLineList } from "./StockLineList";
import { buildTransferNote } from "./transferNote";

const fetchTransfers = (req: PageRequest<object>) => stockApi.transfers(req) as unknown as Promise<PagedList<StockTransfer>>;

export interface StockTransfersTabProps {
  warehouseId: string;
  warehouses: readonly Warehouse[];
  canEdit: boolean;
}

export function StockTransfersTab({ warehouseId, warehouses, canEdit }: StockTransfersTabProps) {
  const tenant = useTenant((t) => t.tenant);
  const paged = usePaged(fetchTransfers, {}, "stock:transfers");
  const [chosenTo, setTo] = useState("");
  const [lines, setLines] = useState<StockLine[]>([]);
  const [notes, setNotes] = useState("");
  const [busy, setBusy] = useState(false);
  const targets = warehouses.filter((w) => w.active && w.id !== warehouseId);
  const to = targets.some((w) => w.id === chosenTo) ? chosenTo : "";

  const print = (t: StockTransfer) => tenant && buildTransferNote(t, tenant);

  const transfer = async () => {
    if (!to) {
      toaster.create({ type: "error", title: "Escolha o armazém de destino." });
      return;
    }
    const items = lines.filter((l) => l.qty !== null && l.qty > 0).map((l) => ({ productId: l.product.id, qty: l.qty ?? 0 }));
    if (items.length === 0) {
      toaster.create({ type: "error", title: "Indique pelo menos uma quantidade." });
      return;
    }
    setBusy(true);
    try {
      const trimmed = notes.trim();
      const { transfer: done } = await stockApi.createTransfer({ from: warehouseId, to, ...(trimmed ? { notes: trimmed } : {}), items });
      const t = done as unknown as StockTransfer;
      toaster.create({ type: "success", title: "Transferência " + (t.number ?? "") + " feita" });
      print(t);
      setLines([]);
      setNotes("");
      paged.reload();
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível transferir." });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Box>
      {canEdit && (
        <Card p="4" mb="4">
          <Text fontWeight="semibold" mb="3">
            Transferir deste armazém
          </Text>
          {targets.length === 0 ? (
            <Text color="fg.muted">Precisa de outro armazém: crie uma loja (Lojas e postos) ou um armazém central em Definições.</Text>
          ) : (
            <>
              <Field.Root mb="3" maxW="20rem">
                <Field.Label>Para</Field.Label>
                <SelectField aria-label="Para" value={to} onChange={setTo} options={targets.map((w) => ({ value: w.id, label: warehouseLabel(w) }))} />
              </Field.Root>
              <StockLineList lines={lines} onChange={setLines} qtyLabel="Quantidade" warehouseId={warehouseId} mode="transfer" />
              <Field.Root mt="3">
                <Field.Label>Observações</Field.Label>
                <Textarea maxLength={300} value={notes} onChange={(e) => setNotes(e.target.value)} />
              </Field.Root>
              <Flex justify="flex-end" mt="3">
                <Button colorPalette="brand" loading={busy} onClick={() => void transfer()}>
                  <ArrowRightLeft /> Transferir e imprimir guia
                </Button>
              </Flex>
            </>
          )}
        </Card>
      )}
      <StockHistory
        list={paged}
        empty="Ainda sem transferências."
        columns={
          <>
            <Table.ColumnHeader>Guia</Table.ColumnHeader>
            <Table.ColumnHeader>Data</Table.ColumnHeader>
            <Table.ColumnHeader>De → para</Table.ColumnHeader>
            <Table.ColumnHeader>Produtos</Table.ColumnHeader>
            <Table.ColumnHeader />
          </>
        }
      >
        {paged.items.map((t) => (
          <Table.Row key={t.id}>
            <Table.Cell fontFamily="mono">
              <Flex gap="2">
                {t.number}
                {t._pending && <PendingBadge />}
              </Flex>
            </Table.Cell>
            <Table.Cell whiteSpace="nowrap">{formatDate(t.createdAt, true)}</Table.Cell>
            <Table.Cell>{(t.fromName ?? t.from) + " → " + (t.toName ?? t.to)}</Table.Cell>
            <Table.Cell>{(t.items ?? []).length}</Table.Cell>
            <Table.Cell textAlign="end">
              <Button size="xs" variant="outline" disabled={!tenant} onClick={() => print(t)}>
                Imprimir
              </Button>
            </Table.Cell>
          </Table.Row>
        ))}
      </StockHistory>
    </Box>
  );
}
