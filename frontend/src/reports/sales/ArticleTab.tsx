// The "Por artigo" tab: one product's sales of the period, by store and person, its stock now and
// its latest sales.
import { Box, Button, Field, Flex, Grid, Heading, Table, Text } from "@chakra-ui/react";
import { FileDown, PackageSearch } from "lucide-react";
import { useCallback, useState } from "react";
import { productsApi, reportsApi } from "../../core/api/endpoints";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { printProductReport, type ReportPdfOptions } from "./salesReport";
import { pctText } from "../../print/reportText";
import { formatDate, formatKz, formatQty } from "../../domain/format";
import { useTenant } from "../../shell/stores";
import { EmptyState, PageSkeleton, StatCard } from "../../shell/widgets/display";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { Suggest } from "../../shell/widgets/Suggest";
import type { ProductReport } from "../reportTypes";
import { ColumnChart, RowTable, Section } from "./ReportCharts";
import { productKey, seriesLabel, type ReportFilters } from "./reportRules";

interface FoundProduct {
  id: string;
  name: string;
  code?: string;
  barcode?: string;
}

const SEARCH_LIMIT = 8;

const searchProducts = async (q: string) => ((await productsApi.list({ q, pageSize: SEARCH_LIMIT })).items ?? []) as unknown as FoundProduct[];

export interface ArticleTabProps {
  productId: string;
  filters: ReportFilters;
  seeCost: boolean;
  pdfOptions: ReportPdfOptions;
  onPick: (id: string) => void;
}

function ArticleReport({ report, seeCost, pdfOptions }: { report: ProductReport; seeCost: boolean; pdfOptions: ReportPdfOptions }) {
  const tenant = useTenant((s) => s.tenant);
  const { product, totals } = report;
  const unit = product.unit ? " " + product.unit : "";
  const line = [
    product.code,
    typeof product.price === "number" ? "preço " + formatKz(product.price) + " sem IVA" : "",
    seeCost && typeof product.cost === "number" ? "custo médio " + formatKz(product.cost) : "",
  ]
    .filter(Boolean)
    .join(" · ");
  const byMonth = report.period.by === "month";
  return (
    <>
      <Flex justify="space-between" align="center" gap="3" wrap="wrap" mb="4">
        <Box>
          <Heading size="md">{product.name}</Heading>
          {line && (
            <Text fontSize="sm" color="fg.muted">
              {line}
            </Text>
          )}
        </Box>
        <Button variant="outline" disabled={!tenant} onClick={() => tenant && printProductReport(report, tenant, pdfOptions)}>
          <FileDown /> Descarregar PDF
        </Button>
      </Flex>
      <Grid templateColumns={{ base: "repeat(2, 1fr)", xl: "repeat(4, 1fr)" }} gap="4" mb="4">
        <StatCard label="Quantidade vendida" value={formatQty(totals.qty) + unit} hint={totals.documents + " documentos"} />
        <StatCard label="Vendas (com IVA)" value={formatKz(totals.total)} tone="blue" hint={"Sem IVA " + formatKz(totals.base)} />
        {seeCost && <StatCard label="Custo" value={typeof totals.cost === "number" ? formatKz(totals.cost) : "—"} tone="orange" hint="Custo médio × quantidade" />}
        {seeCost && (
          <StatCard
            label="Lucro"
            value={typeof totals.profit === "number" ? formatKz(totals.profit) : "—"}
            tone="green"
            hint={typeof totals.profitPct === "number" ? pctText(totals.profitPct) + "% das vendas sem IVA" : "Sem custo registado"}
          />
        )}
        {!seeCost && <StatCard label="Em stock" value={typeof product.stock === "number" ? formatQty(product.stock) + unit : "—"} tone="purple" />}
      </Grid>
      <Section title={byMonth ? "Por mês" : "Por dia"}>
        {report.series.length === 0 ? (
          <Text fontSize="sm" color="fg.muted">
            Sem vendas no período.
          </Text>
        ) : (
          <ColumnChart
            name={byMonth ? "Quantidade por mês" : "Quantidade por dia"}
            points={report.series.map((p) => ({ key: p.key, label: seriesLabel(p.key), value: p.qty, hint: formatQty(p.qty) + " · " + formatKz(p.total) }))}
          />
        )}
      </Section>
      <Grid templateColumns={{ base: "1fr", xl: "1fr 1fr" }} gap="4">
        <Section title="Por loja">
          <RowTable rows={report.byStore.map((r) => ({ ...r, count: r.qty }))} first="Loja" countHead="Qtd." countText={formatQty} />
        </Section>
        <Section title="Por pessoa">
          <RowTable rows={report.byPerson.map((r) => ({ ...r, count: r.qty }))} first="Quem vendeu" countHead="Qtd." countText={formatQty} />
        </Section>
      </Grid>
      {report.stock.length > 0 && (
        <Section title="Stock agora">
          {report.stock.map((s) => (
            <Flex key={s.warehouseId} justify="space-between" fontSize="sm" py="1">
              <Text>{s.name}</Text>
              <Text className="num" color={s.low ? "red.fg" : undefined}>
                {formatQty(s.qty)}
              </Text>
            </Flex>
          ))}
        </Section>
      )}
      <Section title="Últimas vendas">
        {report.recent.length === 0 ? (
          <Text fontSize="sm" color="fg.muted">
            Sem vendas no período.
          </Text>
        ) : (
          <Table.ScrollArea>
            <Table.Root size="sm">
              <Table.Body>
                {report.recent.map((r, i) => (
                  <Table.Row key={r.invoiceNumber + i}>
                    <Table.Cell className="num">{formatDate(r.issuedAt, true)}</Table.Cell>
                    <Table.Cell fontFamily="mono">{r.invoiceNumber}</Table.Cell>
                    <Table.Cell>{r.person}</Table.Cell>
                    <Table.Cell>{r.store}</Table.Cell>
                    <Table.Cell textAlign="end" className="num">
                      {formatQty(r.qty)}
                    </Table.Cell>
                    <Table.Cell textAlign="end" className="num">
                      {formatKz(r.total)}
                    </Table.Cell>
                  </Table.Row>
                ))}
              </Table.Body>
            </Table.Root>
          </Table.ScrollArea>
        )}
      </Section>
    </>
  );
}

export function ArticleTab({ productId, filters, seeCost, pdfOptions, onPick }: ArticleTabProps) {
  const [term, setTerm] = useState("");
  const fetchProduct = useCallback(
    async () =>
      productId
        ? ((await reportsApi.product(productId, { from: filters.from, to: filters.to, storeId: filters.storeId, origin: filters.origin, categoryId: filters.categoryId })) as unknown as ProductReport)
        : null,
    [productId, filters.from, filters.to, filters.storeId, filters.origin, filters.categoryId],
  );
  const query = useCachedQuery(fetchProduct, productKey(productId, filters));

  let body;
  if (!productId) {
    body = (
      <Text fontSize="sm" color="fg.muted">
        Escolha um produto acima, ou clique num produto no separador Produtos.
      </Text>
    );
  } else if (!query.data && query.loading) body = <PageSkeleton />;
  else if (!query.data && isNoOfflineCopy(query.error)) body = <NoOfflineCopy />;
  else if (!query.data) body = <EmptyState icon={<PackageSearch />} title="Não foi possível carregar" description={query.error ?? undefined} />;
  else body = <ArticleReport report={query.data} seeCost={seeCost} pdfOptions={pdfOptions} />;

  return (
    <>
      <Field.Root mb="4" maxW="32rem">
        <Field.Label>Produto</Field.Label>
        <Suggest<FoundProduct>
          value={term}
          onChange={setTerm}
          placeholder="Procure o produto pelo nome, código ou código de barras"
          search={searchProducts}
          limit={SEARCH_LIMIT}
          getLabel={(p) => p.name}
          getHint={(p) => [p.code, p.barcode].filter(Boolean).join(" · ")}
          onPick={(p) => {
            setTerm(p.name);
            onPick(p.id);
          }}
        />
      </Field.Root>
      {body}
    </>
  );
}
