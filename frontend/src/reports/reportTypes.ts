// The answers of the sales report, the article report and the activity log, as the service gives
// them; cost, margin and profit come only to those who may see costs.

export interface ReportRow {
  key: string;
  label: string;
  count: number;
  base: number;
  total: number;
}

export interface SalesReportTotals {
  total: number;
  base: number;
  taxes: number;
  cost?: number | null;
  costCoverage?: number | null;
  profit?: number | null;
  margin?: number | null;
  profitPct?: number | null;
  sales: number;
  average: number;
}

export interface ReportProductRow {
  key: string;
  productId?: string;
  description: string;
  categoryId?: string | null;
  qty: number;
  base: number;
  total: number;
  cost?: number | null;
  margin?: number | null;
  marginPct?: number | null;
}

export interface UnsoldProduct {
  productId: string;
  name: string;
  code?: string;
  categoryId?: string | null;
  type: "fisico" | "servico" | string;
  stock: number | null;
}

export interface SalesReport {
  period: { from: string; to: string };
  totals: SalesReportTotals;
  byHour: { hour: number; count: number; total: number }[];
  byDay: { key: string; total: number }[];
  byMonth: { key: string; count: number; base: number; total: number }[];
  byPayment: ReportRow[];
  byStore: ReportRow[];
  byPerson: ReportRow[];
  byType?: ReportRow[];
  byCategory: { key: string; label: string; qty: number; base: number; total: number; margin?: number | null }[];
  products: ReportProductRow[];
  unsold?: UnsoldProduct[];
}

export interface ProductReportPart {
  key: string;
  label: string;
  qty: number;
  base: number;
  total: number;
}

export interface ProductReport {
  product: {
    name: string;
    code?: string;
    type?: string;
    unit?: string;
    categoryId?: string | null;
    price: number | null;
    cost?: number | null;
    stock: number | null;
  };
  totals: { qty: number; documents: number; total: number; base: number; cost?: number | null; profit?: number | null; profitPct?: number | null };
  period: { from: string; to: string; by: "day" | "month" };
  series: { key: string; qty: number; total: number }[];
  byStore: ProductReportPart[];
  byPerson: ProductReportPart[];
  stock: { warehouseId: string; name: string; qty: number; alert?: number | null; low: boolean }[];
  recent: { invoiceType?: string; invoiceNumber: string; issuedAt: string; person: string; store: string; qty: number; total: number }[];
}

export interface ActivityEntry {
  id: string;
  at: string;
  occurredAt?: string | null;
  actor?: { uid: string; name?: string | null; role?: string | null } | null;
  storeId?: string | null;
  postoId?: string | null;
  kind: string;
  action: string;
  summary: string;
  amount?: number | null;
}

export interface ActivityMeta {
  people: { uid: string; name: string; active: boolean }[];
  stores: { id: string; name: string }[];
  postos: { id: string; name: string }[];
}
