// The "Vendas" tab: sales by month or by day, by hour of the day and by payment method.
import type { SalesReport } from "../reportTypes";
import { formatKz } from "../../domain/format";
import { ColumnChart, RowTable, Section } from "./ReportCharts";
import { isMonthlyReport, seriesLabel } from "./reportRules";

const FIRST_HOUR = 6;
const countHint = (count: number, total: number) => `${count} vendas · ${formatKz(total)}`;

export function SalesTab({ report }: { report: SalesReport }) {
  const monthly = isMonthlyReport(report);
  const hours = report.byHour.filter((h) => h.hour >= FIRST_HOUR && h.hour <= 23);
  return (
    <>
      {monthly ? (
        <Section title="Por mês">
          <ColumnChart name="Vendas por mês" points={report.byMonth.map((m) => ({ key: m.key, label: seriesLabel(m.key), value: m.total, hint: countHint(m.count, m.total) }))} />
          <RowTable rows={report.byMonth.map((m) => ({ ...m, label: seriesLabel(m.key) }))} first="Mês" />
        </Section>
      ) : (
        <Section title="Por dia">
          <ColumnChart name="Vendas por dia" points={report.byDay.map((d) => ({ key: d.key, label: seriesLabel(d.key), value: d.total, hint: formatKz(d.total) }))} />
        </Section>
      )}
      <Section title="Por hora (hora de Luanda)">
        <ColumnChart name="Vendas por hora" points={hours.map((h) => ({ key: String(h.hour), label: String(h.hour), value: h.total, hint: countHint(h.count, h.total) }))} />
      </Section>
      <Section title="Por método de pagamento">
        <RowTable rows={report.byPayment} first="Método" noBase />
      </Section>
    </>
  );
}
