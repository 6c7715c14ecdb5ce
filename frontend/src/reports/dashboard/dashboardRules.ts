// The dashboard's texts that depend on the figures: greeting, the tax-authority card, open invoices.
import type { Invoice } from "../../domain/documents";

export interface DashboardSummary {
  revenue: number;
  vat: number;
  issued: number;
  pendingAgt: number;
  rejected: number;
  openFt: { count: number; total: number };
  series: { month: string; total: number; iva: number }[];
  topCustomers: { name: string; value: number }[];
  latest: Invoice[];
}

export const EMPTY_SUMMARY: DashboardSummary = { revenue: 0, vat: 0, issued: 0, pendingAgt: 0, rejected: 0, openFt: { count: 0, total: 0 }, series: [], topCustomers: [], latest: [] };

/** Missing numbers count as 0 and missing lists as empty. */
export function summaryOrEmpty(raw: Partial<DashboardSummary> | null | undefined): DashboardSummary {
  const s = raw ?? {};
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    revenue: n(s.revenue),
    vat: n(s.vat),
    issued: n(s.issued),
    pendingAgt: n(s.pendingAgt),
    rejected: n(s.rejected),
    openFt: { count: n(s.openFt?.count), total: n(s.openFt?.total) },
    series: Array.isArray(s.series) ? s.series : [],
    topCustomers: Array.isArray(s.topCustomers) ? s.topCustomers : [],
    latest: Array.isArray(s.latest) ? s.latest : [],
  };
}

export function greetingForHour(hour: number): string {
  if (hour >= 5 && hour < 12) return "Bom dia";
  if (hour >= 12 && hour < 19) return "Boa tarde";
  return "Boa noite";
}

export function firstName(name: string | null | undefined): string {
  return (name ?? "").split(" ")[0] ?? "";
}

export function agtCard(s: DashboardSummary): { value: string; tone: "red" | "purple"; hint: string } {
  if (s.rejected > 0) return { value: `${s.rejected} rejeitado${s.rejected > 1 ? "s" : ""}`, tone: "red", hint: "Abra o documento para reenviar" };
  return { value: `${s.pendingAgt} a validar`, tone: "purple", hint: "Documentos em validação" };
}

export function openInvoicesText(count: number): string | null {
  return count > 0 ? `${count} factura${count > 1 ? "s" : ""} por receber` : null;
}

export function showsFeNotice(tenant: { fe?: { configured: boolean }; feMode?: string } | null): boolean {
  return !!tenant && !tenant.fe?.configured && tenant.feMode !== "interno";
}
