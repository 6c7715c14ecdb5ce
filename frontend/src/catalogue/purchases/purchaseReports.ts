// The A4 papers of the purchasing side: the purchases report, one purchase's sheet (an order
// while it is a draft, a goods-received note once received) and the suppliers report. They lay
// out what they are given; loading it is the pages' work.
import type { Purchase } from "./purchases";
import { round2 } from "../../domain/money";
import { formatKz, formatQty } from "../../domain/format";
import { a4LayoutHtml, printTime, type A4Layout, type BarCell } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { dayText, luandaDateTime } from "../../print/reportText";

type Tenant = A4Layout["tenant"];

export const PURCHASE_STATUS_LABELS: Record<string, string> = {
  DRAFT: "Rascunho",
  RECEIVING: "A receber",
  RECEIVED: "Recebida",
  CANCELLED: "Cancelada",
};

const statusLabel = (s: string) => PURCHASE_STATUS_LABELS[s] ?? s;

export interface ReportSupplier {
  id: string;
  name: string;
  nif?: string;
  phone?: string;
  email?: string;
  address?: string;
}

export interface SupplierTotal {
  count: number;
  total: number;
  last: string | null;
}

export interface PurchasesReportOptions {
  statusLabel: string;
  search?: string;
  truncated?: boolean;
  issuedBy?: string;
}

const num = (n: number | null | undefined) => (typeof n === "number" && Number.isFinite(n) ? n : 0);

function bar(amount: number, largest: number): BarCell {
  return { text: formatKz(amount), bar: largest > 0 ? Math.max(0, amount) / largest : 0 };
}

export function supplierPurchaseTotals(purchases: readonly Pick<Purchase, "status" | "supplierId" | "total" | "date">[]): Map<string, SupplierTotal> {
  const out = new Map<string, SupplierTotal>();
  for (const p of purchases) {
    if (p.status !== "RECEIVED" || !p.supplierId) continue;
    const entry = out.get(p.supplierId) ?? { count: 0, total: 0, last: null };
    entry.count += 1;
    entry.total += num(p.total);
    if (p.date && (!entry.last || p.date > entry.last)) entry.last = p.date;
    out.set(p.supplierId, entry);
  }
  return out;
}

function dateRange(purchases: readonly Pick<Purchase, "date">[]): string {
  const dates = purchases.map((p) => p.date).filter((d): d is string => !!d).sort();
  if (dates.length === 0) return "—";
  const first = dates[0] as string;
  const last = dates[dates.length - 1] as string;
  return first === last ? dayText(first) : dayText(first) + " a " + dayText(last);
}

export function purchasesReportLayout(purchases: readonly Purchase[], tenant: Tenant, opts: PurchasesReportOptions, now: Date = new Date()): A4Layout {
  const active = purchases.filter((p) => p.status !== "CANCELLED");
  const received = purchases.filter((p) => p.status === "RECEIVED");
  const drafts = purchases.filter((p) => p.status === "DRAFT");
  const sum = (set: readonly Purchase[], key: "total" | "subtotal" | "taxes") => set.reduce((s, p) => s + num(p[key]), 0);

  const bySupplier: { key: string; name: string; count: number; total: number }[] = [];
  for (const p of active) {
    const key = p.supplierId ? p.supplierId : p.supplierName !== undefined && p.supplierName !== null ? p.supplierName : "—";
    let entry = bySupplier.find((e) => e.key === key);
    if (!entry) {
      entry = { key, name: p.supplierName || "Sem fornecedor", count: 0, total: 0 };
      bySupplier.push(entry);
    }
    entry.count += 1;
    entry.total += num(p.total);
  }
  const ranked = bySupplier.map((e, i) => ({ e, i })).sort((a, b) => b.e.total - a.e.total || a.i - b.i).map((x) => x.e);
  const largest = ranked.reduce((m, e) => Math.max(m, e.total), 0);

  const filterLine = [opts.statusLabel, opts.search ? "Pesquisa «" + opts.search + "»" : ""].filter(Boolean).join(" · ");
  return {
    tenant,
    docLabel: "Relatório",
    title: "Compras",
    meta: ["Datas das compras: " + dateRange(purchases), filterLine, "Impresso a " + printTime(now), ...(opts.issuedBy ? ["Emitido por " + opts.issuedBy] : [])],
    kpis: [
      { label: "Compras", value: String(purchases.length), hint: received.length + " recebidas · " + drafts.length + " em rascunho" },
      { label: "Recebido (com IVA)", value: formatKz(sum(received, "total")), hint: "Sem IVA " + formatKz(sum(received, "subtotal")) },
      { label: "IVA das compras recebidas", value: formatKz(sum(received, "taxes")) },
      { label: "Em rascunho", value: formatKz(sum(drafts, "total")), hint: "Ainda não entrou no stock" },
    ],
    tables: [
      ...(ranked.length >= 2
        ? [
            {
              title: "Por fornecedor (sem as canceladas)",
              columns: [{ label: "Fornecedor" }, { label: "Compras", align: "right" as const, mono: true }, { label: "Total", align: "right" as const, mono: true, width: "34%" }],
              rows: ranked.map((e) => [e.name, String(e.count), bar(e.total, largest)]),
            },
          ]
        : []),
      {
        title: "Compras",
        empty: "Nenhuma compra com estes filtros.",
        columns: [
          { label: "Número", mono: true },
          { label: "Data", mono: true },
          { label: "Fornecedor" },
          { label: "Factura", mono: true },
          { label: "Armazém" },
          { label: "Estado" },
          { label: "Total", align: "right", mono: true },
        ],
        rows: purchases.map((p) => [p.number ?? "", p.date ? dayText(p.date) : "", p.supplierName || "—", p.documentNumber || "—", p.warehouseName || "—", statusLabel(p.status), formatKz(num(p.total))]),
      },
    ],
    totals: [
      { label: "Total sem IVA (sem as canceladas)", value: formatKz(sum(active, "subtotal")) },
      { label: "IVA", value: formatKz(sum(active, "taxes")) },
      { label: "Total", value: formatKz(sum(active, "total")), strong: true },
    ],
    ...(opts.truncated ? { notes: "Há mais compras do que cabem neste relatório: filtre por estado ou pesquise para ver as restantes." } : {}),
  };
}

export function printPurchasesReport(purchases: readonly Purchase[], tenant: Tenant, opts: PurchasesReportOptions): void {
  printLayout(a4LayoutHtml(purchasesReportLayout(purchases, tenant, opts)), printFileName(new Date(), "Compras", opts.statusLabel), "a4", "pdf");
}

export function purchaseLayout(p: Purchase, tenant: Tenant): A4Layout {
  const received = p.status === "RECEIVED";
  const title = p.status === "DRAFT" ? "Nota de encomenda" : received ? "Nota de entrada" : "Compra";
  const meta = ["Data: " + (p.date ? dayText(p.date) : "—"), "Estado: " + statusLabel(p.status)];
  if (received && p.receivedAt) meta.push("Recebida a " + luandaDateTime(p.receivedAt) + (p.receivedByName ? " por " + p.receivedByName : ""));
  const address = tenant.company?.address;
  const invoiceCard = [
    { text: p.documentNumber || "—", strong: true, mono: true },
    ...(p.paymentMethod ? ["Pago por " + p.paymentMethod] : []),
    ...(p.name ? ["Preparada por " + p.name] : []),
  ];
  return {
    tenant,
    title,
    number: p.number ?? "",
    meta,
    stamp: p.status === "CANCELLED" ? "Cancelada" : "Documento interno · sem valor fiscal",
    cards: [
      { label: "Fornecedor", lines: [{ text: p.supplierName || "—", strong: true }, ...(p.supplierNif ? [{ text: "NIF " + p.supplierNif, mono: true }] : [])] },
      { label: received ? "Entrou em" : "Entregar em", lines: [{ text: p.warehouseName || "—", strong: true }, ...(address ? [address] : [])] },
      { label: "Factura do fornecedor", lines: invoiceCard },
    ],
    tables: [
      {
        columns: [
          { label: "#", width: "8mm", mono: true },
          { label: "Produto ou descrição" },
          { label: "Qtd.", align: "right", mono: true },
          { label: "Custo sem IVA", align: "right", mono: true },
          { label: "IVA", align: "right" },
          { label: "Total c/ IVA", align: "right", mono: true },
          ...(received ? [] : [{ label: "Conferido", align: "center" as const, width: "20mm" }]),
        ],
        rows: p.items.map((l, i) => [
          String(i + 1),
          l.description,
          formatQty(l.quantity),
          formatKz(l.unitCost),
          l.iva === 0 ? "Isento" : l.iva + "%",
          formatKz(round2(l.quantity * l.unitCost * (1 + l.iva / 100))),
          ...(received ? [] : ["☐"]),
        ]),
      },
    ],
    totals: [
      ...(p.rates ?? []).filter((r) => r.iva !== 0).map((r) => ({ label: "IVA " + r.rate + "% s/ " + formatKz(r.base), value: formatKz(r.iva) })),
      { label: "Total sem IVA", value: formatKz(p.subtotal) },
      { label: "IVA", value: formatKz(p.taxes) },
      { label: "Total", value: formatKz(p.total), strong: true },
    ],
    ...(p.notes ? { notes: p.notes } : {}),
    signatures: received ? ["Entregue por (fornecedor)", "Recebido por (nome e assinatura)"] : ["Encomendado por (nome e assinatura)", "Confirmado pelo fornecedor"],
  };
}

export function printPurchase(p: Purchase, tenant: Tenant): void {
  printLayout(a4LayoutHtml(purchaseLayout(p, tenant)), printFileName(new Date(), p.number ?? "", p.status === "DRAFT" ? "Nota de encomenda" : "Compra", p.supplierName), "a4", "pdf");
}

export interface SuppliersReportOptions {
  search?: string;
  issuedBy?: string;
}

export function suppliersReportLayout(suppliers: readonly ReportSupplier[], totals: ReadonlyMap<string, SupplierTotal>, tenant: Tenant, opts: SuppliersReportOptions, now: Date = new Date()): A4Layout {
  const collator = new Intl.Collator("pt");
  const totalOf = (s: ReportSupplier) => totals.get(s.id)?.total ?? 0;
  const ordered = [...suppliers].sort((a, b) => totalOf(b) - totalOf(a) || collator.compare(a.name, b.name));
  let grand = 0;
  for (const t of totals.values()) grand += t.total;
  const scale = Math.max(0, ...ordered.map(totalOf));
  return {
    tenant,
    docLabel: "Relatório",
    title: "Fornecedores",
    meta: ["Impresso a " + printTime(now), ...(opts.search ? ["Pesquisa «" + opts.search + "»"] : []), ...(opts.issuedBy ? ["Emitido por " + opts.issuedBy] : [])],
    kpis: [
      { label: "Fornecedores", value: String(suppliers.length), hint: suppliers.filter((s) => totals.has(s.id)).length + " com compras recebidas" },
      { label: "Comprado (com IVA)", value: formatKz(grand), hint: "Compras recebidas, desde sempre" },
      { label: "Com NIF", value: String(suppliers.filter((s) => s.nif).length), hint: "Entram nas despesas com o NIF" },
    ],
    tables: [
      {
        title: "Fornecedores",
        empty: "Sem fornecedores.",
        columns: [
          { label: "Fornecedor" },
          { label: "NIF", mono: true },
          { label: "Contacto" },
          { label: "Compras", align: "right", mono: true },
          { label: "Última", mono: true },
          { label: "Comprado", align: "right", mono: true, width: "24%" },
        ],
        rows: ordered.map((s) => {
          const t = totals.get(s.id);
          return [
            s.address ? s.name + " — " + s.address : s.name,
            s.nif || "—",
            [s.phone, s.email].filter(Boolean).join(" · ") || "—",
            String(t?.count ?? 0),
            t?.last ? dayText(t.last) : "—",
            t ? bar(t.total, scale) : "—",
          ];
        }),
      },
    ],
  };
}

export function printSuppliersReport(suppliers: readonly ReportSupplier[], totals: ReadonlyMap<string, SupplierTotal>, tenant: Tenant, opts: SuppliersReportOptions): void {
  printLayout(a4LayoutHtml(suppliersReportLayout(suppliers, totals, tenant, opts)), printFileName(new Date(), "Fornecedores"), "a4", "pdf");
}
