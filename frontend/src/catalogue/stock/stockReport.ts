// The A4 report of one warehouse's stock, or of its products in alert.
import type { StockExportRow } from "./stock";
import { formatKz, formatQty } from "../../domain/format";
import { a4LayoutHtml, type A4Column, type A4Layout } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { luandaDateTime } from "../../print/reportText";

export interface StockPdfOptions {
  warehouseName: string;
  seeCost: boolean;
  onlyLow: boolean;
  issuedBy?: string;
}

export { luandaDateTime };

/** At or below its alert level, or below zero with or without one (the service's rule too). */
export function isInAlert(row: Pick<StockExportRow, "qty" | "alert">): boolean {
  return row.qty < 0 || (typeof row.alert === "number" && row.qty <= row.alert);
}

const orDash = (n: number | null | undefined) => (typeof n === "number" ? formatKz(n) : "—");

function state(row: StockExportRow): string {
  if (row.qty <= 0) return "Sem stock";
  return isInAlert(row) ? "Em alerta" : "Normal";
}

export function stockReportLayout(rows: readonly StockExportRow[], tenant: A4Layout["tenant"], opts: StockPdfOptions, now: Date = new Date()): A4Layout {
  const collator = new Intl.Collator("pt");
  const printed = rows.filter((r) => !opts.onlyLow || isInAlert(r)).sort((a, b) => collator.compare(a.productName, b.productName));
  const stockValue = formatKz(rows.reduce((sum, r) => sum + (typeof r.value === "number" ? r.value : 0), 0));

  const columns: A4Column[] = [
    { label: "#", mono: true, width: "5%" },
    { label: "Produto" },
    { label: "Código", mono: true },
    { label: "Quantidade", align: "right", mono: true },
    { label: "Alerta", align: "right", mono: true },
    { label: "Estado", align: "right" },
    ...(opts.seeCost
      ? ([
          { label: "Custo", align: "right", mono: true },
          { label: "Valor", align: "right", mono: true },
        ] as A4Column[])
      : []),
  ];

  return {
    tenant,
    docLabel: "Relatório",
    title: opts.onlyLow ? "Stock em alerta" : "Stock do armazém",
    meta: [opts.warehouseName, "Contagem do sistema a " + luandaDateTime(now), ...(opts.issuedBy ? ["Emitido por " + opts.issuedBy] : [])],
    kpis: [
      { label: "Produtos", value: String(rows.length), hint: "Neste armazém" },
      { label: "Em alerta", value: String(rows.filter(isInAlert).length), hint: "No nível de alerta ou abaixo" },
      { label: "Sem stock", value: String(rows.filter((r) => r.qty <= 0).length), hint: "Quantidade 0 ou negativa" },
      ...(opts.seeCost ? [{ label: "Valor do stock", value: stockValue, hint: "Pelo custo médio" }] : []),
    ],
    tables: [
      {
        title: opts.onlyLow ? "Produtos no nível de alerta ou abaixo" : "Produtos",
        empty: opts.onlyLow ? "Nenhum produto em alerta neste armazém." : "Sem produtos físicos neste armazém.",
        columns,
        rows: printed.map((r, i) => [
          String(i + 1),
          r.productName,
          r.code || r.barcode || "—",
          formatQty(r.qty) + (r.unit ? " " + r.unit : ""),
          typeof r.alert === "number" ? formatQty(r.alert) : "—",
          state(r),
          ...(opts.seeCost ? [orDash(r.cost), orDash(r.value)] : []),
        ]),
      },
    ],
    ...(opts.seeCost ? { totals: [{ label: "Valor do stock (custo)", value: stockValue, strong: true }] } : {}),
    notes: "Quantidades do sistema no momento da impressão: vendas, compras recebidas, transferências, acertos e inventários aplicados. Para conferir, use o Inventário e aplique a contagem.",
  };
}

/** Prints the warehouse's stock (or only its products in alert) as an A4 report. */
export function printStockReport(rows: readonly StockExportRow[], tenant: A4Layout["tenant"], opts: StockPdfOptions): void {
  const layout = stockReportLayout(rows, tenant, opts);
  printLayout(a4LayoutHtml(layout), printFileName(null, opts.onlyLow ? "Stock em alerta" : "Stock", opts.warehouseName), "a4", "pdf");
}
