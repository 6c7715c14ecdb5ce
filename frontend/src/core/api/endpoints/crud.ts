import { apiCall } from "../call";
import { baseHeaders, jsonInit, toQuery, type PagedList } from "../helpers";

export type Params = Record<string, string | number | boolean | null | undefined>;
export type Body = Record<string, unknown>;

export function crudApi<T = unknown>(base: string) {
  return {
    list: (params?: Params) => apiCall<PagedList<T>>(base + toQuery(params)),
    create: (body: Body) => apiCall<Body>(base, jsonInit("POST", body)),
    update: (id: string, body: Body, updatedAt?: string | null) =>
      apiCall<Body>(`${base}/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
    remove: (id: string) => apiCall<Body>(`${base}/${id}`, { method: "DELETE" }),
  };
}
