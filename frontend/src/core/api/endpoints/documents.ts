import { apiCall } from "../call";
import { authFetch } from "../fetch";
import { errorFromAnswer } from "../errors";
import type { AnswerOf, RequestOf, Schemas } from "../contract";
import { jsonInit, toQuery } from "../helpers";
import type { Params } from "./crud";

const doc = (number: string) => "/invoices/" + encodeURIComponent(number);

export const invoicesApi = {
  emit: (body: RequestOf<"/invoices", "post">, key: string) =>
    apiCall<AnswerOf<"/invoices", "post", 201>>("/invoices", jsonInit("POST", body, { "Idempotency-Key": key })),
  list: async (params?: Params) => {
    const answer = await apiCall<AnswerOf<"/documents", "get">>("/documents" + toQuery(params));
    return { ...answer, items: answer.documents };
  },
  /** Every matching document: the service answers in pages, read one after the other. */
  exportAll: async (params?: { type?: string; month?: string; q?: string }) => {
    const documents: Schemas["Document"][] = [];
    let after: string | undefined;
    do {
      const page = await apiCall<AnswerOf<"/documents/export", "get">>(
        "/documents/export" + toQuery({ ...params, after }),
      );
      documents.push(...page.documents);
      after = page.next ?? undefined;
    } while (after);
    return { documents };
  },
  summary: () => apiCall<AnswerOf<"/documents/summary", "get">>("/documents/summary"),
  get: (number: string) => apiCall<AnswerOf<"/invoices/{id}", "get">>(doc(number)),
  /** The document issued for an idempotency key; 404 when the service holds none. Issues nothing. */
  byKey: (key: string) => apiCall<AnswerOf<"/invoices/by-key/{key}", "get">>("/invoices/by-key/" + encodeURIComponent(key)),
  feStatus: (number: string) => apiCall<AnswerOf<"/invoices/{id}/fe-status", "post">>(doc(number) + "/fe-status", { method: "POST" }),
  refreshPending: () =>
    apiCall<AnswerOf<"/invoices/refresh-pending", "post">>("/invoices/refresh-pending", { method: "POST" }),
  pdf: (number: string) => apiCall<AnswerOf<"/invoices/{id}/pdf", "get">>(doc(number) + "/pdf"),
  /** Straight to the service with the caller's abort signal; not answered offline. */
  pdfFile: async (number: string, signal?: AbortSignal): Promise<ArrayBuffer> => {
    const answer = await authFetch("/api" + doc(number) + "/pdf/file", { signal });
    if (!answer.ok) {
      const body = await answer.json().catch(() => null);
      throw errorFromAnswer(answer.status, body, false);
    }
    return answer.arrayBuffer();
  },
  convert: (number: string, body?: RequestOf<"/invoices/{id}/convert-to-receipt", "post">) =>
    apiCall<AnswerOf<"/invoices/{id}/convert-to-receipt", "post">>(doc(number) + "/convert-to-receipt", jsonInit("POST", body ?? {})),
  creditNote: (number: string, body: RequestOf<"/invoices/{id}/credit-note", "post">, key: string) =>
    apiCall<AnswerOf<"/invoices/{id}/credit-note", "post", 201>>(
      doc(number) + "/credit-note",
      jsonInit("POST", body, { "Idempotency-Key": key }),
    ),
  printed: (number: string) => apiCall<AnswerOf<"/invoices/{id}/printed", "post">>(doc(number) + "/printed", { method: "POST" }),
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
  sales: (params: ReportParams) => apiCall<AnswerOf<"/reports/sales", "get">>("/reports/sales?" + reportQuery(params)),
  product: (id: string, params: ReportParams) =>
    apiCall<AnswerOf<"/reports/product/{id}", "get">>("/reports/product/" + encodeURIComponent(id) + "?" + reportQuery(params)),
};

export const accountingApi = {
  summary: (period: string, ref: string) =>
    apiCall<AnswerOf<"/accounting/summary", "get">>(`/accounting/summary?period=${period}&ref=${ref}`),
  setRegime: (regime: string) =>
    apiCall<AnswerOf<"/accounting/settings", "patch">>("/accounting/settings", jsonInit("PATCH", { ivaRegime: regime })),
};
