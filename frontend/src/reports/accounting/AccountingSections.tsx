// The accounting page's cards: the 12-month chart, where the money goes, VAT by rate and who owes.
import { Badge, Box, Button, Flex, Grid, Heading, Link, Skeleton, Stack, Table, Text } from "@chakra-ui/react";
import { Link as RouterLink } from "react-router";
import { Bar, BarChart, CartesianGrid, Legend, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatDate, formatKz, formatKzCompact, monthLabel } from "../../domain/format";
import { Card } from "../../shell/widgets/display";
import { expenseCategoryLabel } from "../expenses/expenses";
import { ageTone, vatTable, type AccountingSummary } from "./accounting";

const BRAND = "var(--chakra-colors-brand-solid)";
const ORANGE = "var(--chakra-colors-orange-solid)";
const compactAxis = (v: number) => formatKzCompact(v).replace(/\s*Kz$/, "");

export function SeriesCard({ summary, loading }: { summary: AccountingSummary; loading: boolean }) {
  const data = summary.series.map((p) => ({ ...p, label: monthLabel(p.month) }));
  return (
    <Card p="4">
      <Heading size="sm">Vendas e despesas</Heading>
      <Text fontSize="xs" color="fg.muted" mb="3">
        Últimos 12 meses, sem IVA
      </Text>
      {loading ? (
        <Skeleton h="260px" />
      ) : (
        <ResponsiveContainer width="100%" height={260}>
          <BarChart data={data} barGap={2} margin={{ top: 8, right: 8, left: 0, bottom: 0 }}>
            <CartesianGrid vertical={false} strokeDasharray="3 3" />
            <XAxis dataKey="label" tickLine={false} axisLine={false} />
            <YAxis width={64} tickFormatter={compactAxis} tickLine={false} axisLine={false} />
            <Tooltip formatter={(v) => formatKz(Number(v))} />
            <Legend itemSorter={null} />
            <Bar dataKey="sales" name="Vendas" fill={BRAND} maxBarSize={22} radius={[2, 2, 0, 0]} />
            <Bar dataKey="expenses" name="Despesas" fill={ORANGE} maxBarSize={22} radius={[2, 2, 0, 0]} />
          </BarChart>
        </ResponsiveContainer>
      )}
    </Card>
  );
}

export function CategoriesCard({ summary, loading }: { summary: AccountingSummary; loading: boolean }) {
  const rows = [...summary.purchases.byCategory].sort((a, b) => b.total - a.total);
  const top = rows[0]?.total || 1;
  return (
    <Card p="4">
      <Heading size="sm" mb="3">
        Para onde vai o dinheiro
      </Heading>
      {loading ? (
        <Skeleton h="160px" />
      ) : rows.length === 0 ? (
        <Stack gap="3" align="flex-start">
          <Text color="fg.muted" fontSize="sm">
            Sem despesas neste período. Registe a renda, a mercadoria, a luz… para ver o resultado real.
          </Text>
          <Button asChild size="xs" variant="outline">
            <RouterLink to="/app/contabilidade/despesas">Registar despesa</RouterLink>
          </Button>
        </Stack>
      ) : (
        <Stack gap="2">
          <Flex justify="space-between" fontSize="xs" color="fg.muted">
            <Text>Categoria</Text>
            <Text>Pago</Text>
          </Flex>
          {rows.map((c) => (
            <Box key={c.category} position="relative" px="2" py="1">
              <Box position="absolute" insetY="0" left="0" w={`${Math.max(0, (c.total / top) * 100)}%`} bg="orange.subtle" borderRadius="l1" />
              <Flex position="relative" justify="space-between" gap="2" fontSize="sm">
                <Text truncate>{expenseCategoryLabel(c.category)}</Text>
                <Text fontFamily="mono">{formatKzCompact(c.total)}</Text>
              </Flex>
            </Box>
          ))}
        </Stack>
      )}
    </Card>
  );
}

export function VatByRateCard({ summary }: { summary: AccountingSummary }) {
  const { rows, total } = vatTable(summary);
  const cells = (r: typeof total) => [r.salesBase, r.salesIva, r.purchasesBase, r.purchasesIva];
  return (
    <Card p="4">
      <Heading size="sm">IVA por taxa</Heading>
      <Text fontSize="xs" color="fg.muted" mb="3">
        O IVA que cobrou nas vendas e o que pagou nas compras.
      </Text>
      <Box overflowX="auto">
        <Table.Root size="sm">
          <Table.Header>
            <Table.Row>
              {["Taxa", "Vendas sem IVA", "IVA que cobrou", "Compras sem IVA", "IVA que pagou"].map((h, i) => (
                <Table.ColumnHeader key={h} textAlign={i === 0 ? undefined : "end"}>
                  {h}
                </Table.ColumnHeader>
              ))}
            </Table.Row>
          </Table.Header>
          <Table.Body>
            {[...rows, total].map((r) => (
              <Table.Row key={r.label} fontWeight={r === total ? "bold" : undefined}>
                <Table.Cell>{r.label}</Table.Cell>
                {cells(r).map((v, i) => (
                  <Table.Cell key={i} textAlign="end" className="num">
                    {formatKz(v)}
                  </Table.Cell>
                ))}
              </Table.Row>
            ))}
          </Table.Body>
        </Table.Root>
      </Box>
    </Card>
  );
}

const AGES = [
  { key: "upTo30", label: "Até 30 dias", color: undefined },
  { key: "from31to60", label: "31 a 60 dias", color: "orange.fg" },
  { key: "over60", label: "Mais de 60 dias", color: "red.fg" },
] as const;

export function ReceivablesCard({ summary, loading }: { summary: AccountingSummary; loading: boolean }) {
  const r = summary.receivables;
  return (
    <Card p="4">
      <Flex justify="space-between" align="baseline" gap="3">
        <Heading size="sm">Quem lhe deve</Heading>
        <Text fontWeight="bold" className="num">
          {formatKz(r.total)}
        </Text>
      </Flex>
      <Text fontSize="xs" color="fg.muted" mb="3">
        Facturas (FT) ainda por receber, de qualquer data.
      </Text>
      <Grid templateColumns="repeat(3, 1fr)" gap="2" mb="3">
        {AGES.map((a) => (
          <Box key={a.key} bg="bg.subtle" borderRadius="l2" p="3">
            <Text fontSize="xs" color="fg.muted">
              {a.label}
            </Text>
            <Text fontWeight="bold" color={a.color} className="num">
              {formatKzCompact(r.byAge[a.key].total)}
            </Text>
            <Text fontSize="xs" color="fg.subtle">
              {r.byAge[a.key].count} facturas
            </Text>
          </Box>
        ))}
      </Grid>
      {r.top.length === 0 && !loading ? (
        <Text color="fg.muted" fontSize="sm">
          Ninguém lhe deve: todas as facturas estão pagas.
        </Text>
      ) : (
        <Stack gap="1">
          {r.top.map((t) => (
            <Link key={t.invoiceNumber} asChild display="flex" justifyContent="space-between" gap="3" px="2" py="1.5" borderRadius="l2" _hover={{ bg: "bg.muted", textDecoration: "none" }}>
              <RouterLink to={"/app/documentos/" + encodeURIComponent(t.invoiceNumber)}>
                <Box minW="0">
                  <Text fontWeight="semibold" truncate>
                    {t.customerName}
                  </Text>
                  <Text fontSize="xs" color="fg.muted">
                    {t.invoiceNumber} · {formatDate(t.issuedAt)}
                  </Text>
                </Box>
                <Stack gap="0.5" align="flex-end" flexShrink={0}>
                  <Text className="num">{formatKz(t.total)}</Text>
                  <Badge size="sm" colorPalette={ageTone(t.days)}>
                    há {t.days} dias
                  </Badge>
                </Stack>
              </RouterLink>
            </Link>
          ))}
        </Stack>
      )}
    </Card>
  );
}
