// The product lines of a count or a transfer: added by search, barcode reader or the picker, with
// the quantity the warehouse holds beside each.
import { Badge, Box, Button, Field, Flex, IconButton, Table, Text } from "@chakra-ui/react";
import { PackageSearch, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { productsApi, stockApi, type PagedList } from "../../core/api";
import { ProductPicker } from "../products/ProductPicker";
import { QuantityField } from "../../shell/widgets/NumberField";
import { Suggest } from "../../shell/widgets/Suggest";
import { toaster } from "../../shell/widgets/toaster";
import type { Product } from "../../domain/product";
import { addStockLines, countFooter, lineFigure, MAX_STOCK_LINES, skippedText, withUnit, type StockLine, type StockLineMode } from "./stockLines";

const searchPhysical = async (q: string) => ((await productsApi.list({ q, type: "fisico", pageSize: 6 })) as unknown as PagedList<Product>).items ?? [];
const codes = (p: Product) => [p.code, p.barcode].filter(Boolean).join(" · ");

export interface StockLineListProps {
  lines: StockLine[];
  onChange: (lines: StockLine[]) => void;
  qtyLabel: string;
  warehouseId: string;
  mode: StockLineMode;
}

export function StockLineList({ lines, onChange, qtyLabel, warehouseId, mode }: StockLineListProps) {
  const [term, setTerm] = useState("");
  const [picking, setPicking] = useState(false);
  const [have, setHave] = useState<Record<string, number>>({});
  const asked = useRef(new Set<string>());

  useEffect(() => {
    asked.current = new Set();
    setHave({});
  }, [warehouseId]);

  useEffect(() => {
    for (const l of lines) {
      const id = l.product.id;
      if (asked.current.has(id)) continue;
      asked.current.add(id);
      stockApi.productLevels(id).then(
        ({ levels }) => setHave((h) => ({ ...h, [id]: levels.find((x) => x.warehouseId === warehouseId)?.qty ?? 0 })),
        () => undefined,
      );
    }
  }, [lines, warehouseId]);

  const add = (picked: { product: Product; qty: number | null }[]) => {
    const next = addStockLines(lines, picked);
    if (next.skipped > 0) toaster.create({ type: "info", title: skippedText(next.skipped) });
    onChange(next.lines);
  };

  return (
    <Box>
      <Flex gap="2" align="end" mb="3">
        <Field.Root flex="1">
          <Field.Label>Adicionar produto</Field.Label>
          <Suggest<Product>
            aria-label="Adicionar produto"
            placeholder="Nome, código ou código de barras"
            value={term}
            onChange={setTerm}
            search={searchPhysical}
            getLabel={(p) => p.name}
            getHint={codes}
            onPick={(p) => {
              setTerm("");
              add([{ product: p, qty: null }]);
            }}
          />
        </Field.Root>
        <Button variant="outline" onClick={() => setPicking(true)}>
          <PackageSearch /> Escolher produtos
        </Button>
      </Flex>
      {lines.length === 0 ? (
        <Box borderWidth="1px" borderStyle="dashed" borderRadius="md" p="6" textAlign="center" color="fg.muted">
          Ainda sem produtos. Procure acima, leia o código de barras ou use «Escolher produtos».
        </Box>
      ) : (
        <Box overflowX="auto">
          <Table.Root size="sm">
            <Table.Header>
              <Table.Row>
                <Table.ColumnHeader>Produto</Table.ColumnHeader>
                <Table.ColumnHeader textAlign="end">No armazém</Table.ColumnHeader>
                <Table.ColumnHeader>{qtyLabel}</Table.ColumnHeader>
                <Table.ColumnHeader textAlign="end">{mode === "count" ? "Diferença" : "Fica"}</Table.ColumnHeader>
                <Table.ColumnHeader />
              </Table.Row>
            </Table.Header>
            <Table.Body>
              {lines.map((l) => {
                const inStock = have[l.product.id];
                const figure = lineFigure(mode, inStock, l.qty);
                const unit = l.product.unit;
                return (
                  <Table.Row key={l.product.id}>
                    <Table.Cell>
                      <Text fontWeight="semibold">{l.product.name}</Text>
                      {codes(l.product) && (
                        <Text fontSize="xs" fontFamily="mono" color="fg.muted">
                          {codes(l.product)}
                        </Text>
                      )}
                    </Table.Cell>
                    <Table.Cell textAlign="end" color="fg.muted" className="num">
                      {inStock === undefined ? "…" : withUnit(inStock, unit)}
                    </Table.Cell>
                    <Table.Cell minW="10rem">
                      <QuantityField
                        aria-label={qtyLabel + ": " + l.product.name}
                        placeholder={mode === "count" ? "Contado" : "0"}
                        max={1_000_000_000}
                        value={l.qty}
                        onChange={(v) => onChange(lines.map((x) => (x.product.id === l.product.id ? { ...x, qty: v } : x)))}
                      />
                    </Table.Cell>
                    <Table.Cell textAlign="end" className="num">
                      {figure === null ? (
                        "—"
                      ) : mode === "count" ? (
                        figure === 0 ? (
                          <Badge colorPalette="gray">Certo</Badge>
                        ) : (
                          <Badge colorPalette={figure > 0 ? "green" : "red"}>{(figure > 0 ? "+" : "") + withUnit(figure, unit)}</Badge>
                        )
                      ) : (
                        <Text as="span" color={figure < 0 ? "fg.error" : undefined} fontWeight={figure < 0 ? "bold" : undefined}>
                          {withUnit(figure, unit)}
                        </Text>
                      )}
                    </Table.Cell>
                    <Table.Cell>
                      <IconButton aria-label={"Retirar " + l.product.name} size="xs" variant="ghost" onClick={() => onChange(lines.filter((x) => x.product.id !== l.product.id))}>
                        <X />
                      </IconButton>
                    </Table.Cell>
                  </Table.Row>
                );
              })}
            </Table.Body>
          </Table.Root>
          <Flex justify="space-between" align="center" mt="2">
            <Text fontSize="sm" color="fg.muted">
              {countFooter(mode, lines)}
            </Text>
            <Button size="xs" variant="ghost" onClick={() => onChange([])}>
              Limpar lista
            </Button>
          </Flex>
        </Box>
      )}
      <ProductPicker
        open={picking}
        room={Math.max(0, MAX_STOCK_LINES - lines.length)}
        physicalOnly
        addLabel={mode === "count" ? "Juntar à contagem" : "Juntar à transferência"}
        onClose={() => setPicking(false)}
        onAdd={(chosen) => {
          setPicking(false);
          add(chosen.map((c) => ({ product: c.product, qty: mode === "count" ? null : c.quantity })));
        }}
      />
    </Box>
  );
}
