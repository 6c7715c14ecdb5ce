// The records of a stock tab (moves, counts, transfers): a table in a card, the tab's own text
// once the list has loaded empty, and its pages when it has them.
import { Box, Table, Text } from "@chakra-ui/react";
import type { ReactNode } from "react";
import { Card } from "../../shell/widgets/display";

export interface StockHistoryProps {
  list: { loading: boolean; items: readonly unknown[] };
  /** The header row's cells. */
  columns: ReactNode;
  empty: string;
  /** The rows. */
  children: ReactNode;
  pager?: ReactNode;
}

export function StockHistory({ list, columns, empty, children, pager }: StockHistoryProps) {
  return (
    <Card p="4">
      <Box overflowX="auto">
        <Table.Root size="sm">
          <Table.Header>
            <Table.Row>{columns}</Table.Row>
          </Table.Header>
          <Table.Body>{children}</Table.Body>
        </Table.Root>
        {!list.loading && list.items.length === 0 && (
          <Text color="fg.muted" textAlign="center" py="6">
            {empty}
          </Text>
        )}
      </Box>
      {pager}
    </Card>
  );
}
