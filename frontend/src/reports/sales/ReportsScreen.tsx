// "Relatórios": the sales of a chosen period by store, person, product, hour and payment method,
// one article's report and the till closings.
import { Box, Button, Field, Flex, Grid, Input, Tabs } from "@chakra-ui/react";
import { BarChart3, FileDown } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useSearchParams } from "react-router";
import { categoriesApi, reportsApi, teamApi } from "../../core/api/endpoints";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { hourText, pctText } from "../../print/reportText";
import { bestHour, printSalesReport, type ReportPdfOptions } from "./salesReport";
import { everyStoreLabel, storesInReach } from "../../shell/access/rules";
import { useAccess } from "../../shell/access/useAccess";
import { formatKz } from "../../domain/format";
import { useAuthStore, useTenant } from "../../shell/stores";
import { EmptyState, PageHeader, PageSkeleton, StatCard } from "../../shell/widgets/display";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { SelectField } from "../../shell/widgets/SelectField";
import { todayLuanda } from "../expenses/expenses";
import type { SalesReport } from "../reportTypes";
import { ArticleTab } from "./ArticleTab";
import { ProductsTab } from "./ProductsTab";
import { ReportTills } from "./ReportTills";
import { RowTable, Section } from "./ReportCharts";
import { presetLabel, presetRange, REPORT_PRESETS, salesKey, type PresetId, type Range, type ReportFilters } from "./reportRules";
import { SalesTab } from "./SalesTab";

interface Named {
  id: string;
  name: string;
}

/** A list read once when the page opens; a failure leaves it empty. */
function useListOnce(read: () => Promise<Named[]>): Named[] {
  const [list, setList] = useState<Named[]>([]);
  useEffect(() => {
    let live = true;
    read().then(
      (items) => live && setList(items),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [read]);
  return list;
}

const readStores = async () => ((await teamApi.stores()).stores ?? []).map((s) => ({ id: s.id, name: s.name }));
const readCategories = async () => ((await categoriesApi.all()).items ?? []).map((c) => ({ id: String(c.id), name: String(c.name ?? "") }));

const ORIGINS = [
  { value: "all", label: "Todas as vendas" },
  { value: "pos", label: "Só do balcão" },
];

function Figures({ report, seeCost }: { report: SalesReport; seeCost: boolean }) {
  const t = report.totals;
  const best = bestHour(report.byHour);
  return (
    <Grid templateColumns={{ base: "repeat(2, 1fr)", xl: "repeat(4, 1fr)" }} gap="4" mb="6">
      <StatCard label="Total de vendas" value={formatKz(t.total)} hint={"Sem IVA " + formatKz(t.base) + " · IVA " + formatKz(t.taxes)} />
      {seeCost && <StatCard label="Custo" value={formatKz(t.cost ?? 0)} tone="orange" hint={"Custo médio das mercadorias · " + pctText(t.costCoverage ?? 0) + "% dos produtos com custo"} />}
      {seeCost && (
        <StatCard
          label="Lucro"
          value={formatKz(t.profit ?? t.margin ?? 0)}
          tone="green"
          hint={typeof t.profitPct === "number" ? pctText(t.profitPct) + "% das vendas sem IVA · vendas sem IVA − custo" : "Vendas sem IVA − custo"}
        />
      )}
      <StatCard label="Documentos" value={String(t.sales)} tone="blue" hint={"Ticket médio " + formatKz(t.average)} />
      {!seeCost && <StatCard label="Hora com mais venda" value={best ? hourText(best.hour) : "—"} tone="purple" />}
    </Grid>
  );
}

export default function ReportsScreen() {
  const access = useAccess();
  const seeCost = access.can("seeCost");
  const user = useAuthStore((s) => s.user);
  const tenant = useTenant((s) => s.tenant);
  const [params, setParams] = useSearchParams();
  const productId = params.get("produto") ?? "";
  const [preset, setPreset] = useState<PresetId>("today");
  const [range, setRange] = useState<Range>(() => presetRange("today"));
  const [storeId, setStoreId] = useState("");
  const [origin, setOrigin] = useState<"all" | "pos">("all");
  const [categoryId, setCategoryId] = useState("");
  const [tab, setTab] = useState(productId ? "article" : "sales");
  const companyStores = useListOnce(readStores);
  const stores = storesInReach(access, companyStores);
  const categoryList = useListOnce(readCategories);
  const categories = useMemo(() => new Map(categoryList.map((c) => [c.id, c.name])), [categoryList]);

  // The address's product shows in its own tab, also when it changes while the page is open.
  const [shownProduct, setShownProduct] = useState(productId);
  if (productId !== shownProduct) {
    setShownProduct(productId);
    if (productId) setTab("article");
  }

  const filters: ReportFilters = { ...range, storeId, origin, categoryId };
  const key = salesKey(filters);
  const fetchSales = useCallback(
    () => reportsApi.sales({ from: range.from, to: range.to, storeId, origin, categoryId }) as unknown as Promise<SalesReport>,
    [range.from, range.to, storeId, origin, categoryId],
  );
  const query = useCachedQuery<SalesReport>(fetchSales, key);
  const report = query.data;

  const openProduct = useCallback(
    (id: string) => {
      setParams({ produto: id }, { replace: true });
      setTab("article");
    },
    [setParams],
  );

  const pdfOptions: ReportPdfOptions = {
    periodLabel: preset === "custom" ? undefined : presetLabel(preset),
    storeLabel: storeId ? (stores.find((s) => s.id === storeId)?.name ?? "Loja") : everyStoreLabel(access, stores),
    originLabel: origin === "pos" ? "Só do balcão" : "Todas as vendas",
    categoryLabel: categoryId ? categories.get(categoryId) : undefined,
    seeCost,
    issuedBy: user?.name || user?.email || undefined,
    categories: Object.fromEntries(categories),
  };

  const today = todayLuanda();
  const choosePreset = (id: string) => {
    const next = (REPORT_PRESETS.find((p) => p.id === id)?.id ?? "today") as PresetId;
    setPreset(next);
    setRange(presetRange(next));
  };

  let body;
  if (!report && query.loading) body = <PageSkeleton />;
  else if (!report && isNoOfflineCopy(query.error)) body = <NoOfflineCopy />;
  else if (!report) body = <EmptyState icon={<BarChart3 />} title="Não foi possível carregar o relatório" description={query.error ?? undefined} />;
  else
    body = (
      <>
        <Figures report={report} seeCost={seeCost} />
        <Tabs.Root value={tab} onValueChange={(e) => setTab(e.value)} lazyMount>
          {/* The scroller holds the list's border too: the chosen tab's line sits over that border,
              which, inside a scrolling list, is overflow and brings a scrollbar even when the tabs fit. */}
          <Box overflowX="auto" mb="4">
            <Tabs.List minW="max-content">
              <Tabs.Trigger value="sales">Vendas</Tabs.Trigger>
              <Tabs.Trigger value="products">Produtos</Tabs.Trigger>
              <Tabs.Trigger value="article">Por artigo</Tabs.Trigger>
              <Tabs.Trigger value="people">Lojas e pessoas</Tabs.Trigger>
              <Tabs.Trigger value="tills">Fechos de caixa</Tabs.Trigger>
            </Tabs.List>
          </Box>
          <Tabs.Content value="sales">
            <SalesTab report={report} />
          </Tabs.Content>
          <Tabs.Content value="products">
            <ProductsTab report={report} filters={filters} seeCost={seeCost} categories={categories} onOpenProduct={openProduct} />
          </Tabs.Content>
          <Tabs.Content value="article">
            <ArticleTab productId={productId} filters={filters} seeCost={seeCost} pdfOptions={pdfOptions} onPick={openProduct} />
          </Tabs.Content>
          <Tabs.Content value="people">
            <Grid templateColumns={{ base: "1fr", xl: "1fr 1fr" }} gap="4">
              <Section title="Por loja">
                <RowTable rows={report.byStore} first="Loja" />
              </Section>
              <Section title="Por pessoa">
                <RowTable rows={report.byPerson} first="Quem emitiu" />
              </Section>
            </Grid>
          </Tabs.Content>
          <Tabs.Content value="tills">
            <ReportTills />
          </Tabs.Content>
        </Tabs.Root>
      </>
    );

  return (
    <Box>
      <PageHeader
        icon={<BarChart3 />}
        title="Relatórios"
        description="As vendas do período por loja, por pessoa, por produto, por hora e por método de pagamento, e os fechos de caixa."
        actions={
          <Button variant="outline" disabled={!report || !tenant} onClick={() => report && tenant && printSalesReport(report, tenant, pdfOptions)}>
            <FileDown /> Descarregar PDF
          </Button>
        }
      />
      <Flex gap="3" wrap="wrap" mb="6" align="flex-end">
        <Field.Root w={{ base: "full", sm: "14rem" }}>
          <Field.Label>Período</Field.Label>
          <SelectField aria-label="Período" value={preset} options={REPORT_PRESETS.map((p) => ({ value: p.id, label: p.label }))} onChange={choosePreset} />
        </Field.Root>
        {preset === "custom" && (
          <>
            <Field.Root w="11rem">
              <Field.Label>De</Field.Label>
              <Input type="date" max={range.to} value={range.from} onChange={(e) => e.target.value && setRange((r) => ({ ...r, from: e.target.value }))} />
            </Field.Root>
            <Field.Root w="11rem">
              <Field.Label>Até</Field.Label>
              <Input type="date" min={range.from} max={today} value={range.to} onChange={(e) => e.target.value && setRange((r) => ({ ...r, to: e.target.value }))} />
            </Field.Root>
          </>
        )}
        {stores.length > 1 && (
          <Field.Root w={{ base: "full", sm: "14rem" }}>
            <Field.Label>Loja</Field.Label>
            <SelectField aria-label="Loja" clearable placeholder={everyStoreLabel(access, stores)} value={storeId} options={stores.map((s) => ({ value: s.id, label: s.name }))} onChange={setStoreId} />
          </Field.Root>
        )}
        <Field.Root w={{ base: "full", sm: "12rem" }}>
          <Field.Label>Vendas</Field.Label>
          <SelectField aria-label="Vendas" value={origin} options={ORIGINS} onChange={(v) => setOrigin(v === "pos" ? "pos" : "all")} />
        </Field.Root>
        {categoryList.length > 0 && (
          <Field.Root w={{ base: "full", sm: "14rem" }}>
            <Field.Label>Categoria</Field.Label>
            <SelectField aria-label="Categoria" clearable placeholder="Todas as categorias" value={categoryId} options={categoryList.map((c) => ({ value: c.id, label: c.name }))} onChange={setCategoryId} />
          </Field.Root>
        )}
      </Flex>
      {body}
    </Box>
  );
}
