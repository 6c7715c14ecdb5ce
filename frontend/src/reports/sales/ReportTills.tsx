// The "Fechos de caixa" tab: every till session, 40 a page, independent of the report's filters;
// and the frame of every list of tills (loading, offline notice, empty text, pages).
import { Badge, Box, Table, Text } from "@chakra-ui/react";
import type { ReactNode } from "react";
import { cashApi } from "../../core/api/endpoints";
import type { CashSession } from "../../domain/cash";
import { formatDate, formatKz } from "../../domain/format";
import { OfflineNotice } from "../../shell/widgets/notices";
import { usePaged, type PagedList } from "../../shell/widgets/hooks";
import { Pager } from "../../shell/widgets/Pager";
import { PageSkeleton } from "../../shell/widgets/display";

const readTills = (req: { page: number; pageSize: number }) => cashApi.list(req) as unknown as Promise<PagedList<CashSession>>;

export function salesText(s: Pick<CashSession, "sales">): string {
  return s.sales ? `${s.sales.count} · ${formatKz(s.sales.total)}` : "—";
}

export const NO_TILLS_TEXT = "Ainda sem caixas. Abrem-se no Balcão.";

/** The till sessions a page at a time, cached under `cacheKey`. */
export const useTills = (cacheKey: string) => usePaged<CashSession>(readTills, {}, cacheKey);

export type Tills = ReturnType<typeof useTills>;

/** A list of tills: its skeleton while the first page loads, then the table, or the empty text, and its pages. */
export function TillsFrame({ tills, children }: { tills: Tills; children: ReactNode }) {
  if (!tills.data && tills.loading) return <PageSkeleton />;
  return (
    <Box>
      <OfflineNotice error={tills.error} />
      {tills.items.length === 0 && !tills.loading ? (
        <Text color="fg.muted" fontSize="sm" py="4">
          {NO_TILLS_TEXT}
        </Text>
      ) : (
        <Table.ScrollArea>{children}</Table.ScrollArea>
      )}
      <Pager page={tills.page} pageSize={tills.data?.pageSize ?? 40} total={tills.data?.total ?? 0} onChange={tills.setPage} noun="caixas" />
    </Box>
  );
}

export function ReportTills() {
  const tills = useTills("reports:tills");
  return (
    <TillsFrame tills={tills}>
      <Table.Root size="sm">
        <Table.Header>
          <Table.Row>
            <Table.ColumnHeader>Aberta</Table.ColumnHeader>
            <Table.ColumnHeader>Por</Table.ColumnHeader>
            <Table.ColumnHeader>Estado</Table.ColumnHeader>
            <Table.ColumnHeader textAlign="end">Vendas</Table.ColumnHeader>
            <Table.ColumnHeader textAlign="end">Diferença em dinheiro</Table.ColumnHeader>
          </Table.Row>
        </Table.Header>
        <Table.Body>
          {tills.items.map((s) => {
            const diff = s.difference?.Dinheiro;
            return (
              <Table.Row key={s.id}>
                <Table.Cell className="num">{formatDate(s.openedAt, true)}</Table.Cell>
                <Table.Cell>{s.name || "—"}</Table.Cell>
                <Table.Cell>
                  {s.status === "OPEN" ? (
                    <Badge colorPalette="green">Aberta</Badge>
                  ) : (
                    <Badge colorPalette="gray">{"Fechada " + formatDate(s.closedAt, true)}</Badge>
                  )}
                </Table.Cell>
                <Table.Cell textAlign="end" className="num">
                  {salesText(s)}
                </Table.Cell>
                <Table.Cell textAlign="end" className="num" color={typeof diff !== "number" ? undefined : diff === 0 ? "green.fg" : "red.fg"}>
                  {typeof diff === "number" ? formatKz(diff) : "—"}
                </Table.Cell>
              </Table.Row>
            );
          })}
        </Table.Body>
      </Table.Root>
    </TillsFrame>
  );
}
