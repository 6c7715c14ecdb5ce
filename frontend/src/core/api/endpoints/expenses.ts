import { apiCall } from "../call";
import type { AnswerOf, RequestOf } from "../contract";
import { baseHeaders, fileInit, jsonInit, toQuery, withClientId } from "../helpers";
import type { Params } from "./crud";

export const expensesApi = {
  list: (params?: Params) => apiCall<AnswerOf<"/expenses", "get">>("/expenses" + toQuery(params)),
  create: (body: RequestOf<"/expenses", "post">) =>
    apiCall<AnswerOf<"/expenses", "post", 201>>("/expenses", jsonInit("POST", withClientId("ex", body))),
  update: (id: string, body: RequestOf<"/expenses/{id}", "put">, updatedAt?: string | null) =>
    apiCall<AnswerOf<"/expenses/{id}", "put">>(`/expenses/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall<AnswerOf<"/expenses/{id}", "delete">>(`/expenses/${id}`, { method: "DELETE" }),
  export: (from: string, to: string) => apiCall<AnswerOf<"/expenses/export", "get">>(`/expenses/export?from=${from}&to=${to}`),
  uploadAttachment: (id: string, file: File) =>
    apiCall<AnswerOf<"/expenses/{id}/attachment", "post">>(`/expenses/${id}/attachment?name=${encodeURIComponent(file.name)}`, fileInit(file)),
  removeAttachment: (id: string) =>
    apiCall<AnswerOf<"/expenses/{id}/attachment", "delete">>(`/expenses/${id}/attachment`, { method: "DELETE" }),
};
