// The "Produtos" tab: the most or least sold products, the ones that did not sell, sales by
// category and the products CSV.
import { Badge, Box, Button, Flex, Table, Text } from "@chakra-ui/react";
import { FileSpreadsheet } from "lucide-react";
import { useCallback, useState } from "react";
import { reportsApi } from "../../core/api/endpoints";
import { downloadCsv } from "../../shell/format/csv";
import { formatKz, formatQty } from "../../domain/format";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { OptionCards } from "../../shell/widgets/OptionCards";
import { SelectField } from "../../shell/widgets/SelectField";
import { pctText } from "../../print/reportText";
import type { SalesReport } from "../reportTypes";
import { RowTable, Section } from "./ReportCharts";
import { productsCsv, sortedProducts, unsoldKey, type ProductMode, type ProductSort, type ReportFilters } from "./reportRules";

const SHOWN_ROWS = 200;

const MODES = [
  { value: "most" as const, label: "Mais vendidos", hint: "Os que mais saem no período" },
  { value: "least" as const, label: "Menos vendidos", hint: "Os que menos saem (e os que não venderam, mais abaixo)" },
];

export interface ProductsTabProps {
  report: SalesReport;
  filters: ReportFilters;
  seeCost: boolean;
  categories: ReadonlyMap<string, string>;
  onOpenProduct: (id: string) => void;
}

export function ProductsTab({ report, filters, seeCost, categories, onOpenProduct }: ProductsTabProps) {
  const [mode, setMode] = useState<ProductMode>("most");
  const [sort, setSort] = useState<ProductSort>("qty");
  const least = mode === "least";
  const fetchUnsold = useCallback(
    async () =>
      least
        ? (((await reportsApi.sales({ from: filters.from, to: filters.to, storeId: filters.storeId, origin: filters.origin, categoryId: filters.categoryId, unsold: true })) as unknown as SalesReport).unsold ?? [])
        : null,
    [least, filters.from, filters.to, filters.storeId, filters.origin, filters.categoryId],
  );
  const unsold = useCachedQuery(fetchUnsold, unsoldKey(mode, filters));
  const rows = sortedProducts(report.products, mode, sort);
  const catName = (id: string | null | undefined) => (id ? categories.get(id) : undefined);
  const sortOptions = [
    { value: "qty", label: "Por quantidade" },
    { value: "base", label: "Por receita" },
    ...(seeCost ? [{ value: "margin", label: "Por lucro" }] : []),
  ];

  const exportCsv = () =>
    downloadCsv(`produtos-${report.period.from}-${report.period.to}.csv`, productsCsv(rows, least ? (unsold.data ?? []) : null, categories, seeCost));

  return (
    <>
      <Flex gap="4" wrap="wrap" align="flex-end" mb="4">
        <Box flex="1" minW="18rem">
          <OptionCards legend="Que produtos" hideLegend name="report-products" value={mode} onChange={setMode} options={MODES} wrapLabels />
        </Box>
        <Box w="14rem">
          <SelectField aria-label="Ordenar" clearable value={sort} options={sortOptions} onChange={(v) => setSort(v === "base" || v === "margin" ? v : "qty")} />
        </Box>
        <Button variant="outline" onClick={exportCsv}>
          <FileSpreadsheet /> Exportar CSV
        </Button>
      </Flex>
      <Section title={least ? "Menos vendidos" : "Mais vendidos"}>
        {rows.length === 0 ? (
          <Text fontSize="sm" color="fg.muted">
            Sem vendas no período.
          </Text>
        ) : (
          <Table.ScrollArea>
            <Table.Root size="sm" interactive>
              <Table.Header>
                <Table.Row>
                  <Table.ColumnHeader w="3rem">#</Table.ColumnHeader>
                  <Table.ColumnHeader>Produto</Table.ColumnHeader>
                  <Table.ColumnHeader hideBelow="md">Categoria</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Quantidade</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Sem IVA</Table.ColumnHeader>
                  {seeCost && <Table.ColumnHeader textAlign="end">Custo</Table.ColumnHeader>}
                  {seeCost && <Table.ColumnHeader textAlign="end">Lucro</Table.ColumnHeader>}
                </Table.Row>
              </Table.Header>
              <Table.Body>
                {rows.slice(0, SHOWN_ROWS).map((p, i) => (
                  <Table.Row
                    key={p.key}
                    cursor={p.productId ? "pointer" : undefined}
                    title={p.productId ? "Ver o relatório deste artigo" : undefined}
                    onClick={p.productId ? () => onOpenProduct(p.productId!) : undefined}
                  >
                    <Table.Cell className="num">{i + 1}</Table.Cell>
                    <Table.Cell>
                      {p.description}{" "}
                      {!p.productId && (
                        <Badge size="sm" colorPalette="gray">
                          fora do catálogo
                        </Badge>
                      )}
                    </Table.Cell>
                    <Table.Cell hideBelow="md">{catName(p.categoryId) ?? "—"}</Table.Cell>
                    <Table.Cell textAlign="end" className="num" fontWeight={sort === "qty" ? "bold" : undefined}>
                      {formatQty(p.qty)}
                    </Table.Cell>
                    <Table.Cell textAlign="end" className="num">
                      {formatKz(p.base)}
                    </Table.Cell>
                    {seeCost && (
                      <Table.Cell textAlign="end" className="num">
                        {typeof p.cost === "number" ? formatKz(p.cost) : "—"}
                      </Table.Cell>
                    )}
                    {seeCost && (
                      <Table.Cell textAlign="end" className="num" color={typeof p.margin === "number" && p.margin < 0 ? "red.fg" : undefined}>
                        {typeof p.margin === "number" ? `${formatKz(p.margin)} (${pctText(p.marginPct ?? 0)}%)` : "—"}
                      </Table.Cell>
                    )}
                  </Table.Row>
                ))}
              </Table.Body>
            </Table.Root>
          </Table.ScrollArea>
        )}
      </Section>
      {least && (
        <Section title={"Sem vendas no período" + (unsold.data ? ` (${unsold.data.length})` : "")}>
          <Text fontSize="sm" color="fg.muted" mb="3">
            {"Produtos físicos e serviços do catálogo que ninguém comprou entre " + report.period.from + " e " + report.period.to + "."}
          </Text>
          {unsold.data && unsold.data.length === 0 && <Text fontSize="sm">Todos os produtos venderam alguma coisa.</Text>}
          {unsold.data?.slice(0, SHOWN_ROWS).map((u) => (
            <Flex
              key={u.productId}
              as="button"
              w="full"
              textAlign="start"
              justify="space-between"
              gap="3"
              py="1.5"
              borderBottomWidth="1px"
              borderColor="border.muted"
              title="Ver o relatório deste artigo"
              onClick={() => onOpenProduct(u.productId)}
            >
              <Text fontSize="sm">
                {u.name}
                {u.code ? <Text as="span" color="fg.muted" fontFamily="mono">{" " + u.code}</Text> : null}
                {catName(u.categoryId) ? <Text as="span" color="fg.muted">{" · " + catName(u.categoryId)}</Text> : null}
              </Text>
              <Text fontSize="sm" color="fg.muted" className="num">
                {u.type === "servico" ? "serviço" : typeof u.stock === "number" ? formatQty(u.stock) + " em stock" : ""}
              </Text>
            </Flex>
          ))}
        </Section>
      )}
      {report.byCategory.length > 1 && (
        <Section title="Por categoria">
          <RowTable rows={report.byCategory.map((c) => ({ ...c, count: c.qty }))} first="Categoria" countHead="Quantidade" countText={formatQty} />
        </Section>
      )}
      <Text fontSize="xs" color="fg.muted">
        Receita sem IVA já com o desconto geral do documento repartido pelas linhas. As notas de crédito descontam a quantidade e o valor. O lucro usa o custo médio actual de cada produto. Clique num produto para ver o relatório dele.
      </Text>
    </>
  );
}
