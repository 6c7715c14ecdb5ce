// The stock moves of the chosen warehouse.
import { Table, Text } from "@chakra-ui/react";
import { stockApi, type PagedList } from "../../core/api";
import { formatDate, formatQty } from "../../domain/format";
import { PAGE_SIZE, usePaged, type PageRequest } from "../../shell/widgets/hooks";
import { Pager } from "../../shell/widgets/Pager";
import { moveDetail, moveKindLabel, type StockMove } from "./stock";
import { StockHistory } from "./StockHistory";
import { useReloadWhenShown } from "./useReloadWhenShown";

const fetchMoves = (req: PageRequest<{ warehouseId: string }>) => stockApi.moves(req) as unknown as Promise<PagedList<StockMove>>;

export function StockMovesTab({ warehouseId, names, shown = true }: { warehouseId: string; names: ReadonlyMap<string, string>; shown?: boolean }) {
  const paged = usePaged(fetchMoves, { warehouseId }, "stock:moves");
  useReloadWhenShown(shown, paged.reload);
  return (
    <StockHistory
      list={paged}
      empty="Ainda sem movimentos."
      columns={
        <>
          <Table.ColumnHeader>Data</Table.ColumnHeader>
          <Table.ColumnHeader>Produto</Table.ColumnHeader>
          <Table.ColumnHeader>Movimento</Table.ColumnHeader>
          <Table.ColumnHeader textAlign="end">Quantidade</Table.ColumnHeader>
          <Table.ColumnHeader textAlign="end">Fica</Table.ColumnHeader>
          <Table.ColumnHeader>Quem</Table.ColumnHeader>
        </>
      }
      pager={<Pager page={paged.page} pageSize={paged.data?.pageSize ?? PAGE_SIZE} total={paged.data?.total ?? 0} onChange={paged.setPage} noun="movimentos" />}
    >
      {paged.items.map((m) => {
        const detail = moveDetail(m, warehouseId, names);
        return (
          <Table.Row key={m.id}>
            <Table.Cell whiteSpace="nowrap">{formatDate(m.at, true)}</Table.Cell>
            <Table.Cell>{m.productName}</Table.Cell>
            <Table.Cell>
              <Text>{moveKindLabel(m.kind)}</Text>
              {detail && (
                <Text fontSize="xs" color="fg.muted">
                  {detail}
                </Text>
              )}
            </Table.Cell>
            <Table.Cell textAlign="end" className="num" color={m.qty < 0 ? "fg.error" : { base: "green.700", _dark: "green.300" }}>
              {(m.qty > 0 ? "+" : "") + formatQty(m.qty)}
            </Table.Cell>
            <Table.Cell textAlign="end" className="num">
              {formatQty(m.balance)}
            </Table.Cell>
            <Table.Cell>{m.name || "—"}</Table.Cell>
          </Table.Row>
        );
      })}
    </StockHistory>
  );
}
