// The home page: the month's figures from one summary read, six months of sales and VAT, the best
// customers, the invoices still to be received and the latest documents.
import { Alert, Box, Button, Flex, Grid, Heading, Skeleton, Stack, Text } from "@chakra-ui/react";
import { Link as RouterLink } from "react-router";
import { Area, AreaChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { invoicesApi } from "../../core/api/endpoints";
import { OfflineNotice } from "../../shell/widgets/notices";
import { DocumentsTable } from "../../sales/list/DocumentsTable";
import { formatKz, formatKzCompact, monthLabel } from "../../domain/format";
import { useAuthStore, useTenant } from "../../shell/stores";
import { Card, EmptyState, PageHeader, StatCard } from "../../shell/widgets/display";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { agtCard, firstName, greetingForHour, openInvoicesText, showsFeNotice, summaryOrEmpty, type DashboardSummary } from "./dashboardRules";

const BRAND = "var(--chakra-colors-brand-solid)";
const SUN = "var(--chakra-colors-sun-500)";
const compactAxis = (v: number) => formatKzCompact(v).replace(/\s*Kz$/, "");

function monthTitle(now: Date): string {
  return new Intl.DateTimeFormat("pt-AO", { month: "long", year: "numeric" }).format(now);
}

function SeriesChart({ series }: { series: DashboardSummary["series"] }) {
  const data = series.map((p) => ({ ...p, label: monthLabel(p.month) }));
  return (
    <ResponsiveContainer width="100%" height={240}>
      <AreaChart data={data} margin={{ top: 8, right: 8, left: 0, bottom: 0 }}>
        <defs>
          {[
            ["dashTotal", BRAND],
            ["dashIva", SUN],
          ].map(([id, color]) => (
            <linearGradient key={id} id={id} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor={color} stopOpacity={0.35} />
              <stop offset="100%" stopColor={color} stopOpacity={0.02} />
            </linearGradient>
          ))}
        </defs>
        <CartesianGrid vertical={false} strokeDasharray="3 3" />
        <XAxis dataKey="label" tickLine={false} axisLine={false} />
        <YAxis width={64} tickFormatter={compactAxis} tickLine={false} axisLine={false} />
        <Tooltip formatter={(v) => formatKz(Number(v))} />
        <Area type="monotone" dataKey="total" name="Facturado" stroke={BRAND} strokeWidth={2.5} fill="url(#dashTotal)" />
        <Area type="monotone" dataKey="iva" name="IVA" stroke={SUN} strokeWidth={2.5} fill="url(#dashIva)" />
      </AreaChart>
    </ResponsiveContainer>
  );
}

function TopCustomers({ s }: { s: DashboardSummary }) {
  const rows = [...s.topCustomers].sort((a, b) => b.value - a.value);
  const top = rows[0]?.value || 1;
  const open = openInvoicesText(s.openFt.count);
  return (
    <Stack gap="3">
      {rows.length === 0 ? (
        <Text color="fg.muted" fontSize="sm">
          Ainda sem vendas fiscais. Os seus maiores clientes aparecem aqui.
        </Text>
      ) : (
        <Stack gap="2">
          <Flex justify="space-between" fontSize="xs" color="fg.muted">
            <Text>Cliente</Text>
            <Text>Facturado</Text>
          </Flex>
          {rows.map((c) => (
            <Box key={c.name} position="relative" px="2" py="1">
              <Box position="absolute" insetY="0" left="0" w={`${Math.max(0, (c.value / top) * 100)}%`} bg="brand.subtle" borderRadius="l1" />
              <Flex position="relative" justify="space-between" fontSize="sm">
                <Text truncate>{c.name}</Text>
                <Text fontFamily="mono">{formatKzCompact(c.value)}</Text>
              </Flex>
            </Box>
          ))}
        </Stack>
      )}
      {open && (
        <Box bg="blue.subtle" color="blue.fg" p="3" borderRadius="l2">
          <Text fontWeight="semibold">{open}</Text>
          <Text fontSize="sm">{formatKz(s.openFt.total)} em FT ainda não convertidas em recibo.</Text>
        </Box>
      )}
    </Stack>
  );
}

export default function Dashboard() {
  const user = useAuthStore((st) => st.user);
  const tenant = useTenant((st) => st.tenant);
  const query = useCachedQuery<DashboardSummary>(async () => (await invoicesApi.summary()) as unknown as DashboardSummary, "dashboard:summary");
  const s = summaryOrEmpty(query.data);
  const loading = query.loading && !query.data;
  const now = new Date();
  const agt = agtCard(s);
  const companyName = tenant?.company.name;
  return (
    <Box>
      <PageHeader
        title={`${greetingForHour(now.getHours())}, ${firstName(user?.name)}`}
        description={`Resumo de ${monthTitle(now)}${companyName ? " · " + companyName : ""}`}
        actions={
          <Flex gap="2" wrap="wrap">
            <Button asChild variant="outline">
              <RouterLink to="/app/contabilidade">Ver contabilidade</RouterLink>
            </Button>
            <Button asChild colorPalette="brand">
              <RouterLink to="/app/documentos/novo">Emitir documento</RouterLink>
            </Button>
          </Flex>
        }
      />
      {showsFeNotice(tenant) && (
        <Alert.Root status="warning" mb="4">
          <Alert.Indicator />
          <Alert.Content>
            <Alert.Title>Facturação electrónica por activar</Alert.Title>
            <Alert.Description>Pode emitir pró-formas. Para FR e FT, adicione a chave privada da AGT ou escolha emitir sem AGT.</Alert.Description>
          </Alert.Content>
          <Button asChild size="sm" variant="outline">
            <RouterLink to="/app/empresa">Configurar</RouterLink>
          </Button>
        </Alert.Root>
      )}
      {query.error && <OfflineNotice error={query.error} />}
      <Grid templateColumns={{ base: "repeat(2, 1fr)", xl: "repeat(4, 1fr)" }} gap="4" mb="6">
        <StatCard label="Facturado este mês" value={formatKz(s.revenue)} compactValue={formatKzCompact(s.revenue)} tone="brand" hint="FR e FT, sem pró-formas" loading={loading} />
        <StatCard label="IVA liquidado" value={formatKz(s.vat)} compactValue={formatKzCompact(s.vat)} tone="yellow" hint="A entregar ao Estado" loading={loading} />
        <StatCard label="Documentos emitidos" value={String(s.issued)} tone="blue" hint="Este mês, todos os tipos" loading={loading} />
        <StatCard label="Na AGT" value={agt.value} tone={agt.tone} hint={agt.hint} loading={loading} />
      </Grid>
      <Grid templateColumns={{ base: "1fr", xl: "2fr 1fr" }} gap="4" mb="6">
        <Card>
          <Heading size="sm">Últimos 6 meses</Heading>
          <Text fontSize="xs" color="fg.muted" mb="3">
            Facturado e IVA
          </Text>
          {loading ? <Skeleton h="240px" /> : <SeriesChart series={s.series} />}
        </Card>
        <Card>
          <Heading size="sm" mb="3">
            Melhores clientes
          </Heading>
          {loading ? <Skeleton h="160px" /> : <TopCustomers s={s} />}
        </Card>
      </Grid>
      <Card>
        <Flex justify="space-between" align="center" mb="3">
          <Heading size="sm">Documentos recentes</Heading>
          <Button asChild size="sm" variant="ghost">
            <RouterLink to="/app/documentos">Ver todos</RouterLink>
          </Button>
        </Flex>
        {loading ? (
          <Stack gap="2">
            {[0, 1, 2].map((i) => (
              <Skeleton key={i} h="10" />
            ))}
          </Stack>
        ) : s.latest.length > 0 ? (
          <DocumentsTable docs={s.latest} compact />
        ) : (
          <EmptyState
            title="Ainda não emitiu documentos"
            description="Comece por uma pró-forma: não precisa da chave AGT e mostra-lhe como ficam os seus documentos."
            action={
              <Button asChild colorPalette="brand">
                <RouterLink to="/app/documentos/novo">Emitir o primeiro</RouterLink>
              </Button>
            }
          />
        )}
      </Card>
    </Box>
  );
}
