import { apiCall } from "../call";
import { baseHeaders, fileInit, jsonInit, toQuery, withClientId, type PagedList } from "../helpers";
import type { Body, Params } from "./crud";

export const expensesApi = {
  list: (params?: Params) => apiCall<PagedList<Body>>("/expenses" + toQuery(params)),
  create: (body: Body) => apiCall<{ item: Body }>("/expenses", jsonInit("POST", withClientId("ex", body))),
  update: (id: string, body: Body, updatedAt?: string | null) =>
    apiCall<{ item: Body }>(`/expenses/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall(`/expenses/${id}`, { method: "DELETE" }),
  export: (from: string, to: string) => apiCall<{ items: Body[] }>(`/expenses/export?from=${from}&to=${to}`),
  uploadAttachment: (id: string, file: File) =>
    apiCall(`/expenses/${id}/attachment?name=${encodeURIComponent(file.name)}`, fileInit(file)),
  removeAttachment: (id: string) => apiCall(`/expenses/${id}/attachment`, { method: "DELETE" }),
};
