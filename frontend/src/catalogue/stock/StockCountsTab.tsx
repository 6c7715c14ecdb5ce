// "Inventário": a physical count of some products of the chosen warehouse, saved for later or
// applied at once, and the list of counts.
import { Badge, Box, Button, Flex, Table, Text } from "@chakra-ui/react";
import { useRef, useState } from "react";
import { stockApi, type PagedList } from "../../core/api";
import { newId } from "../../core/api/helpers";
import { formatDate } from "../../domain/format";
import { Card, PendingBadge } from "../../shell/widgets/display";
import { usePaged, type PageRequest } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { countDifferences, type StockCount, type StockLine } from "./stockLines";
import { StockHistory } from "./StockHistory";
import { StockLineList } from "./StockLineList";

const fetchCounts = (req: PageRequest<object>) => stockApi.counts(req) as unknown as Promise<PagedList<StockCount>>;

export function StockCountsTab({ warehouseId, canEdit }: { warehouseId: string; canEdit: boolean }) {
  const paged = usePaged(fetchCounts, {}, "stock:counts");
  const [lines, setLines] = useState<StockLine[]>([]);
  const [busy, setBusy] = useState<"save" | "apply" | null>(null);
  // The count these lines are saved as: the same id while they stay as they are, so that trying
  // again after a failure (a lost answer, "Aplicar ao stock" refused after the save) saves no
  // second count but applies the one already saved.
  const draft = useRef<{ id: string; of: string } | null>(null);

  const save = async (apply: boolean) => {
    const counted = lines.filter((l) => l.qty !== null);
    if (counted.length === 0) {
      toaster.create({ type: "error", title: "Conte pelo menos um produto." });
      return;
    }
    setBusy(apply ? "apply" : "save");
    const body = { warehouseId, lines: counted.map((l) => ({ productId: l.product.id, counted: l.qty ?? 0 })) };
    const of = JSON.stringify(body);
    if (draft.current?.of !== of) draft.current = { id: newId("sc"), of };
    try {
      const { count } = await stockApi.saveCount(null, { id: draft.current.id, ...body });
      if (apply) await stockApi.applyCount(String(count.id));
      toaster.create({ type: "success", title: apply ? "Inventário aplicado" : "Inventário guardado" });
      draft.current = null;
      setLines([]);
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível guardar." });
    } finally {
      setBusy(null);
      paged.reload();
    }
  };

  const applyOpen = async (id: string) => {
    try {
      await stockApi.applyCount(id);
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível aplicar." });
    }
    paged.reload();
  };

  return (
    <Box>
      {canEdit && (
        <Card p="4" mb="4">
          <Text fontWeight="semibold">Nova contagem neste armazém</Text>
          <Text fontSize="sm" color="fg.muted" mb="3">
            Escreva quanto contou de cada produto. Ao aplicar, cada diferença fica registada como movimento de inventário.
          </Text>
          <StockLineList lines={lines} onChange={setLines} qtyLabel="Contado" warehouseId={warehouseId} mode="count" />
          <Flex gap="2" justify="flex-end" mt="3">
            <Button variant="outline" loading={busy === "save"} disabled={busy !== null} onClick={() => void save(false)}>
              Guardar para depois
            </Button>
            <Button colorPalette="brand" loading={busy === "apply"} disabled={busy !== null} onClick={() => void save(true)}>
              Aplicar ao stock
            </Button>
          </Flex>
        </Card>
      )}
      <StockHistory
        list={paged}
        empty="Ainda sem inventários."
        columns={
          <>
            <Table.ColumnHeader>Data</Table.ColumnHeader>
            <Table.ColumnHeader>Produtos</Table.ColumnHeader>
            <Table.ColumnHeader>Diferenças</Table.ColumnHeader>
            <Table.ColumnHeader>Estado</Table.ColumnHeader>
            {canEdit && <Table.ColumnHeader />}
          </>
        }
      >
        {paged.items.map((c) => (
          <Table.Row key={c.id}>
            <Table.Cell whiteSpace="nowrap">{formatDate(c.createdAt, true)}</Table.Cell>
            <Table.Cell>{(c.lines ?? []).length}</Table.Cell>
            <Table.Cell>{countDifferences(c)}</Table.Cell>
            <Table.Cell>
              <Flex gap="2">
                {c.status === "APPLIED" ? <Badge colorPalette="green">Aplicado</Badge> : <Badge>Por aplicar</Badge>}
                {c._pending && <PendingBadge />}
              </Flex>
            </Table.Cell>
            {canEdit && (
              <Table.Cell textAlign="end">
                {c.status === "OPEN" && (
                  <Button size="xs" variant="outline" onClick={() => void applyOpen(c.id)}>
                    Aplicar
                  </Button>
                )}
              </Table.Cell>
            )}
          </Table.Row>
        ))}
      </StockHistory>
    </Box>
  );
}
