// "Contabilidade": the summary of a month, quarter or year read from the service, the VAT regime,
// and the starts of the accountant's exports and the printed report.
import { Box, Button, Flex, Grid, IconButton, Stack, Text } from "@chakra-ui/react";
import { Calculator, ChevronLeft, ChevronRight, Download, FileText, Send, Wallet } from "lucide-react";
import { useCallback, useState } from "react";
import { Link as RouterLink } from "react-router";
import { accountingApi } from "../../core/api/endpoints";
import { OfflineNotice } from "../../shell/widgets/notices";
import { useOnline } from "../../core/useOnline";
import { printAccountingReport } from "./accountingReport";
import { useAuthStore, useTenant } from "../../shell/stores";
import { Card, PageHeader, StatCard } from "../../shell/widgets/display";
import { NEEDS_INTERNET, useCachedQuery } from "../../shell/widgets/hooks";
import { OptionCards } from "../../shell/widgets/OptionCards";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import { capitalized, expenseCategoryLabel, monthInFull, recentMonths } from "../expenses/expenses";
import { AccountantCsvDialog } from "./AccountantCsvDialog";
import { CategoriesCard, ReceivablesCard, SeriesCard, VatByRateCard } from "./AccountingSections";
import { addMonths, canGoForward, figures, kindOf, PERIOD_KINDS, regimeLabel, summaryOrZero, summaryTitle, VAT_REGIMES, type PeriodKind, type VatRegime } from "./accounting";
import { InvoicesZipDialog } from "./InvoicesZipDialog";

// Computed once, when the module first loads.
const PICK_MONTHS = recentMonths(36, new Date(), (key) => capitalized(monthInFull(key)));

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export default function AccountingScreen() {
  const online = useOnline();
  const tenant = useTenant((t) => t.tenant);
  const user = useAuthStore((a) => a.user);
  const [kind, setKind] = useState<PeriodKind>("month");
  const [ref, setRef] = useState(() => PICK_MONTHS[0].value);
  const [chosenRegime, setChosenRegime] = useState<VatRegime | null>(null);
  const [savingRegime, setSavingRegime] = useState<VatRegime | null>(null);
  const [dialog, setDialog] = useState<"csv" | "zip" | null>(null);
  const { type, step } = kindOf(kind);

  const fetchSummary = useCallback(() => accountingApi.summary(type, ref), [type, ref]);
  const query = useCachedQuery(fetchSummary, `accounting:${type}:${ref}`);
  const summary = query.data ? summaryOrZero(query.data, type, ref) : null;
  const shown = summary ?? summaryOrZero(null, type, ref);
  const loading = query.loading && !query.data;
  const regime = chosenRegime ?? summary?.regime ?? null;
  const title = summary ? summaryTitle(summary) : "…";
  const offlineTitle = online ? undefined : NEEDS_INTERNET;
  const company = tenant?.company.name;

  const chooseRegime = async (value: VatRegime) => {
    if (value === regime || savingRegime) return;
    setSavingRegime(value);
    try {
      await accountingApi.setRegime(value);
      setChosenRegime(value);
      query.reload();
      toaster.create({ type: "success", title: `${regimeLabel(value)} guardado` });
    } catch (e) {
      toaster.create({ type: "error", title: "Não foi possível guardar", description: messageOf(e) });
    } finally {
      setSavingRegime(null);
    }
  };

  const regimeCards = (hideLegend: boolean) => (
    <Box title={offlineTitle}>
      <OptionCards<VatRegime>
        legend="Regime de IVA"
        hideLegend={hideLegend}
        name="vat-regime"
        value={regime}
        onChange={(v) => void chooseRegime(v)}
        options={VAT_REGIMES}
        disabled={!online || savingRegime !== null}
        busy={savingRegime}
        wrapLabels
      />
    </Box>
  );

  return (
    <Box>
      <PageHeader
        icon={<Calculator />}
        title="Contabilidade"
        description={`Vendas, despesas, resultado e IVA${company ? " de " + company : ""}, a partir do que emite e regista no Zuvarento.`}
        actions={
          <>
            <Button asChild variant="outline">
              <RouterLink to="/app/contabilidade/despesas">
                <Wallet /> Despesas
              </RouterLink>
            </Button>
            <Button variant="outline" disabled={!online} title={offlineTitle} onClick={() => setDialog("zip")}>
              <Download /> Descarregar facturas
            </Button>
            <Button
              variant="outline"
              disabled={!summary || !tenant}
              onClick={() =>
                summary &&
                tenant &&
                printAccountingReport(summary, tenant, { periodTitle: title, regime, categoryName: expenseCategoryLabel, issuedBy: (user && (user.name || user.email)) || undefined })
              }
            >
              <FileText /> Descarregar PDF
            </Button>
            <Button colorPalette="brand" disabled={!summary || !online} title={offlineTitle} onClick={() => setDialog("csv")}>
              <Send /> Enviar ao contabilista
            </Button>
          </>
        }
      />

      <Stack gap="4" mb="6">
        {summary &&
          (regime ? (
            regimeCards(false)
          ) : (
            <Card p="4" borderColor="brand.solid" borderWidth="2px">
              <Text fontWeight="bold">Em que regime de IVA está a sua empresa?</Text>
              <Text fontSize="sm" color="fg.muted" mb="3">
                Serve para calcular o IVA a entregar. Se não sabe, pergunte ao seu contabilista; pode mudar a qualquer momento.
              </Text>
              {regimeCards(true)}
            </Card>
          ))}

        <OptionCards<PeriodKind> legend="Período" name="period-kind" value={kind} onChange={setKind} options={PERIOD_KINDS} columns={4} wideFrom="xl" />
        {kind === "pick" ? (
          <Box maxW="20rem">
            <SelectField aria-label="Mês" searchable={false} value={ref} onChange={(v) => v && setRef(v)} options={PICK_MONTHS} />
          </Box>
        ) : (
          <Flex align="center" gap="3">
            <IconButton aria-label="Período anterior" title="Período anterior" variant="outline" size="sm" onClick={() => setRef(addMonths(ref, -step))}>
              <ChevronLeft />
            </IconButton>
            <Text fontWeight="bold" fontSize="lg" minW="12rem" textAlign="center" aria-live="polite">
              {title}
            </Text>
            <IconButton aria-label="Período seguinte" title="Período seguinte" variant="outline" size="sm" disabled={!canGoForward(ref, type)} onClick={() => setRef(addMonths(ref, step))}>
              <ChevronRight />
            </IconButton>
          </Flex>
        )}
        {query.error && <OfflineNotice error={query.error} />}
      </Stack>

      <Grid templateColumns={{ base: "repeat(2, 1fr)", xl: "repeat(4, 1fr)" }} gap="4" mb="6">
        {figures(shown, regime).map((f) => (
          <StatCard key={f.label} label={f.label} value={f.value} compactValue={f.compact} hint={f.hint} tone={f.tone} loading={loading} />
        ))}
      </Grid>

      <Grid templateColumns={{ base: "1fr", xl: "2fr 1fr" }} gap="4" mb="6">
        <SeriesCard summary={shown} loading={loading} />
        <CategoriesCard summary={shown} loading={loading} />
      </Grid>

      <Grid templateColumns={{ base: "1fr", xl: "2fr 1fr" }} gap="4" mb="6">
        <VatByRateCard summary={shown} />
        <ReceivablesCard summary={shown} loading={loading} />
      </Grid>

      <Text fontSize="xs" color="fg.muted">
        Estimativas a partir do que emitiu e registou no Zuvarento. Confirme os valores a declarar com o seu contabilista.
      </Text>

      {dialog === "csv" && summary && <AccountantCsvDialog summary={summary} onClose={() => setDialog(null)} />}
      {dialog === "zip" && <InvoicesZipDialog refMonth={ref} kind={type} onClose={() => setDialog(null)} />}
    </Box>
  );
}
