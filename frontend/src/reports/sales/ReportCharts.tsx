// The reports page's column chart and row table.
import { Box, Flex, Table, Text } from "@chakra-ui/react";
import type { ReactNode } from "react";
import { Bar, BarChart, Cell, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatKz } from "../../domain/format";
import { CHART_HEIGHT_PX, columnHeights, rowBarPercent } from "./reportRules";

const BRAND = "var(--chakra-colors-brand-solid)";
const BORDER = "var(--chakra-colors-border)";
const COLUMN_MIN_PX = 26;
const AXIS_PX = 22;

export interface ColumnPoint {
  key: string;
  label: string;
  value: number;
  hint: string;
}

export function ColumnChart({ points, name }: { points: readonly ColumnPoint[]; name: string }) {
  const heights = columnHeights(points.map((p) => p.value));
  const data = points.map((p, i) => ({ ...p, height: heights[i] }));
  return (
    <Box overflowX="auto" role="img" aria-label={name}>
      <Box minW={`${points.length * COLUMN_MIN_PX}px`}>
        <ResponsiveContainer width="100%" height={CHART_HEIGHT_PX + AXIS_PX}>
          <BarChart data={data} margin={{ top: 0, right: 0, left: 0, bottom: 0 }} barCategoryGap="15%">
            <XAxis dataKey="label" interval={0} tickLine={false} axisLine={false} height={AXIS_PX} fontSize={11} />
            <YAxis hide domain={[0, CHART_HEIGHT_PX]} />
            <Tooltip
              cursor={{ fill: "var(--chakra-colors-bg-muted)" }}
              content={({ active, payload }) => {
                const p = active ? (payload?.[0]?.payload as ColumnPoint | undefined) : undefined;
                return p ? (
                  <Box bg="bg.panel" borderWidth="1px" borderColor="border" borderRadius="l2" px="2" py="1" fontSize="xs">
                    {p.label}: {p.hint}
                  </Box>
                ) : null;
              }}
            />
            <Bar dataKey="height" isAnimationActive={false} radius={[2, 2, 0, 0]}>
              {data.map((d) => (
                <Cell key={d.key} fill={d.value > 0 ? BRAND : BORDER} />
              ))}
            </Bar>
          </BarChart>
        </ResponsiveContainer>
      </Box>
    </Box>
  );
}

export interface TableRow {
  key: string;
  label: string;
  count: number;
  base?: number;
  total: number;
}

export interface RowTableProps {
  rows: readonly TableRow[];
  first: string;
  countHead?: string;
  noBase?: boolean;
  countText?: (n: number) => string;
}

export function RowTable({ rows, first, countHead = "Vendas", noBase, countText = String }: RowTableProps) {
  if (rows.length === 0) {
    return (
      <Text fontSize="sm" color="fg.muted" py="2">
        Sem vendas no período.
      </Text>
    );
  }
  const totals = rows.map((r) => r.total);
  return (
    <Table.Root size="sm">
      <Table.Header>
        <Table.Row>
          <Table.ColumnHeader>{first}</Table.ColumnHeader>
          <Table.ColumnHeader textAlign="end">{countHead}</Table.ColumnHeader>
          {!noBase && <Table.ColumnHeader textAlign="end">Sem IVA</Table.ColumnHeader>}
          <Table.ColumnHeader textAlign="end">Total</Table.ColumnHeader>
          <Table.ColumnHeader hideBelow="md" w="30%" />
        </Table.Row>
      </Table.Header>
      <Table.Body>
        {rows.map((r) => (
          <Table.Row key={r.key}>
            <Table.Cell>{r.label || "—"}</Table.Cell>
            <Table.Cell textAlign="end" className="num">
              {countText(r.count)}
            </Table.Cell>
            {!noBase && (
              <Table.Cell textAlign="end" className="num">
                {formatKz(r.base)}
              </Table.Cell>
            )}
            <Table.Cell textAlign="end" className="num" fontWeight="bold">
              {formatKz(r.total)}
            </Table.Cell>
            <Table.Cell hideBelow="md">
              <Box h="2" borderRadius="full" bg={r.total < 0 ? "red.solid" : "brand.solid"} w={`${rowBarPercent(r.total, totals)}%`} />
            </Table.Cell>
          </Table.Row>
        ))}
      </Table.Body>
    </Table.Root>
  );
}

export function Section({ title, children, actions }: { title: string; children: ReactNode; actions?: ReactNode }) {
  return (
    <Box bg="bg.panel" borderWidth="1px" borderColor="border.muted" borderRadius="l3" p="4" mb="4">
      <Flex justify="space-between" align="center" mb="3" gap="2" wrap="wrap">
        <Text as="h2" fontWeight="semibold" fontSize="md">
          {title}
        </Text>
        {actions}
      </Flex>
      {children}
    </Box>
  );
}
