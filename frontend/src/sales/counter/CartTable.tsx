// The lines of the sale; a click selects the line that "+" and "-" act on.
import { Box, IconButton, Table, Text } from "@chakra-ui/react";
import { Minus, Plus, Trash2 } from "lucide-react";
import { memo } from "react";
import { formatKz, formatQty } from "../../domain/format";
import { grossUnitPrice } from "../../domain/vat";
import { round2 } from "../../domain/money";
import type { CartLine } from "./cart";

export interface CartTableProps {
  lines: readonly CartLine[];
  selected: number | null;
  onSelect: (key: number) => void;
  onRaise: (key: number) => unknown;
  onLower: (key: number) => void;
  onRemove: (key: number) => void;
}

type RowProps = Omit<CartTableProps, "lines" | "selected"> & { line: CartLine; chosen: boolean };

/** A line re-renders only when it, or whether it is selected, changes; a change of selection
 * renders the row alone, never its cells. */
const CartRow = memo(function CartRow({ line, chosen, onSelect, ...actions }: RowProps) {
  return (
    <Table.Row data-line={line.key} aria-selected={chosen} bg={chosen ? "brand.subtle" : undefined} cursor="pointer" onClick={() => onSelect(line.key)}>
      <RowCells line={line} {...actions} />
    </Table.Row>
  );
});

const RowCells = memo(function RowCells({ line: l, onRaise, onLower, onRemove }: Omit<RowProps, "chosen" | "onSelect">) {
  const gross = grossUnitPrice(l);
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return (
    <>
      <Table.Cell>
        <Text lineClamp={2} minW="6rem" overflowWrap="anywhere">
          {l.description}
        </Text>
      </Table.Cell>
      <Table.Cell>
        <Box display="flex" alignItems="center" justifyContent="center" gap="1" whiteSpace="nowrap">
          <IconButton size="xs" variant="ghost" aria-label={"Menos: " + l.description} onClick={(e) => (stop(e), onLower(l.key))}>
            <Minus />
          </IconButton>
          <Text as="span" className="num" minW="3rem" textAlign="center">
            {formatQty(l.quantity) + (l.unit && l.unit !== "un" ? " " + l.unit : "")}
          </Text>
          <IconButton size="xs" variant="ghost" aria-label={"Mais: " + l.description} onClick={(e) => (stop(e), void onRaise(l.key))}>
            <Plus />
          </IconButton>
        </Box>
      </Table.Cell>
      <Table.Cell textAlign="end" className="num" whiteSpace="nowrap">
        {formatKz(gross)}
      </Table.Cell>
      <Table.Cell textAlign="end" className="num" whiteSpace="nowrap" fontWeight="semibold">
        {formatKz(round2(l.quantity * gross))}
      </Table.Cell>
      <Table.Cell>
        <IconButton size="xs" variant="ghost" colorPalette="red" aria-label={"Retirar: " + l.description} onClick={(e) => (stop(e), onRemove(l.key))}>
          <Trash2 />
        </IconButton>
      </Table.Cell>
    </>
  );
});

// One element for every render: React leaves the header alone when a line comes in.
const HEADER = (
  <Table.Header>
    <Table.Row>
      <Table.ColumnHeader>Artigo</Table.ColumnHeader>
      <Table.ColumnHeader textAlign="center">Qtd</Table.ColumnHeader>
      <Table.ColumnHeader textAlign="end">Preço</Table.ColumnHeader>
      <Table.ColumnHeader textAlign="end">Total</Table.ColumnHeader>
      <Table.ColumnHeader w="1" />
    </Table.Row>
  </Table.Header>
);

export const CartTable = memo(function CartTable({ lines, selected, onSelect, onRaise, onLower, onRemove }: CartTableProps) {
  if (lines.length === 0) {
    return (
      <Box py="10" textAlign="center" color="fg.muted" borderWidth="1px" borderStyle="dashed" borderColor="border" borderRadius="l3">
        Leia um código de barras para começar. Para várias unidades: 3*código.
      </Box>
    );
  }
  return (
    // A long name or a narrow window scrolls the table inside its card, never under the panel beside it.
    <Table.ScrollArea>
      <Table.Root size="sm" data-testid="cart" interactive>
        {HEADER}
        <Table.Body>
          {lines.map((l) => (
            <CartRow key={l.key} line={l} chosen={l.key === selected} onSelect={onSelect} onRaise={onRaise} onLower={onLower} onRemove={onRemove} />
          ))}
        </Table.Body>
      </Table.Root>
    </Table.ScrollArea>
  );
});
