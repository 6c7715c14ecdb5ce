import { apiCall } from "../call";
import { authFetch } from "../fetch";
import { errorFromAnswer } from "../errors";
import { jsonInit, toQuery, type PagedList } from "../helpers";
import type { Body, Params } from "./crud";

const doc = (number: string) => "/invoices/" + encodeURIComponent(number);

export const invoicesApi = {
  emit: (body: Body, key: string) =>
    apiCall<{ invoice: Body }>("/invoices", jsonInit("POST", body, { "Idempotency-Key": key })),
  list: async (params?: Params) => {
    const answer = await apiCall<Omit<PagedList, "items"> & { documents: Body[]; items?: Body[] }>(
      "/documents" + toQuery(params),
    );
    return { ...answer, items: answer.documents } as PagedList<Body> & { documents: Body[] };
  },
  /** Every matching document: the service answers in pages, read one after the other. */
  exportAll: async (params?: { type?: string; month?: string; q?: string }) => {
    const documents: Body[] = [];
    let after: string | undefined;
    do {
      const page = await apiCall<{ documents: Body[]; next?: string | null }>(
        "/documents/export" + toQuery({ ...params, after }),
      );
      documents.push(...page.documents);
      after = page.next ?? undefined;
    } while (after);
    return { documents };
  },
  summary: () => apiCall<Body>("/documents/summary"),
  get: (number: string) => apiCall<{ local: Body; invoice: Body }>(doc(number)),
  /** The document issued for an idempotency key; 404 when the service holds none. Issues nothing. */
  byKey: (key: string) => apiCall<{ local: Body; invoice: Body }>("/invoices/by-key/" + encodeURIComponent(key)),
  feStatus: (number: string) =>
    apiCall<{ resubmitted: boolean; agtStatus: string }>(doc(number) + "/fe-status", { method: "POST" }),
  refreshPending: () =>
    apiCall<{ documents: { invoiceNumber: string; agtStatus: string; agtDocumentNo?: string }[]; checked: number; updated: number }>(
      "/invoices/refresh-pending",
      { method: "POST" },
    ),
  pdf: (number: string) => apiCall<{ url: string }>(doc(number) + "/pdf"),
  /** Straight to the service with the caller's abort signal; not answered offline. */
  pdfFile: async (number: string, signal?: AbortSignal): Promise<ArrayBuffer> => {
    const answer = await authFetch("/api" + doc(number) + "/pdf/file", { signal });
    if (!answer.ok) {
      const body = await answer.json().catch(() => null);
      throw errorFromAnswer(answer.status, body, false);
    }
    return answer.arrayBuffer();
  },
  convert: (number: string, body?: { paymentMethod?: string }) =>
    apiCall<{ invoice: Body }>(doc(number) + "/convert-to-receipt", jsonInit("POST", body ?? {})),
  creditNote: (number: string, body: Body, key: string) =>
    apiCall<{ invoice: Body }>(doc(number) + "/credit-note", jsonInit("POST", body, { "Idempotency-Key": key })),
  printed: (number: string) => apiCall<{ copy: boolean }>(doc(number) + "/printed", { method: "POST" }),
};

export interface ReportParams {
  from: string;
  to: string;
  storeId?: string | null;
  origin?: "all" | "pos" | string;
  categoryId?: string | null;
  unsold?: boolean;
}

export function reportQuery(p: ReportParams): string {
  return toQuery({
    from: p.from,
    to: p.to,
    storeId: p.storeId,
    origin: p.origin === "pos" ? "pos" : undefined,
    categoryId: p.categoryId,
    unsold: p.unsold ? "1" : undefined,
  }).slice(1);
}

export const reportsApi = {
  sales: (params: ReportParams) => apiCall<Body>("/reports/sales?" + reportQuery(params)),
  product: (id: string, params: ReportParams) =>
    apiCall<Body>("/reports/product/" + encodeURIComponent(id) + "?" + reportQuery(params)),
};

export const accountingApi = {
  summary: (period: string, ref: string) => apiCall<Body>(`/accounting/summary?period=${period}&ref=${ref}`),
  setRegime: (regime: string) => apiCall("/accounting/settings", jsonInit("PATCH", { ivaRegime: regime })),
};
