import { apiCall } from "../call";
import type { AnswerOf, RequestOf } from "../contract";
import { baseHeaders, jsonInit, toQuery } from "../helpers";

export type Params = Record<string, string | number | boolean | null | undefined>;

/** The contract's requests and answers of each list that crudApi serves. */
interface CrudContract {
  "/customers": {
    list: AnswerOf<"/customers", "get">;
    create: [RequestOf<"/customers", "post">, AnswerOf<"/customers", "post", 201>];
    update: [RequestOf<"/customers/{id}", "put">, AnswerOf<"/customers/{id}", "put">];
    remove: AnswerOf<"/customers/{id}", "delete">;
  };
  "/suppliers": {
    list: AnswerOf<"/suppliers", "get">;
    create: [RequestOf<"/suppliers", "post">, AnswerOf<"/suppliers", "post", 201>];
    update: [RequestOf<"/suppliers/{id}", "put">, AnswerOf<"/suppliers/{id}", "put">];
    remove: AnswerOf<"/suppliers/{id}", "delete">;
  };
}

/** The list, create, update and remove of a company's records (customers, suppliers). */
export function crudApi<B extends keyof CrudContract>(base: B) {
  type C = CrudContract[B];
  return {
    list: (params?: Params) => apiCall<C["list"]>(base + toQuery(params)),
    create: (body: C["create"][0]) => apiCall<C["create"][1]>(base, jsonInit("POST", body)),
    update: (id: string, body: C["update"][0], updatedAt?: string | null) =>
      apiCall<C["update"][1]>(`${base}/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
    remove: (id: string) => apiCall<C["remove"]>(`${base}/${id}`, { method: "DELETE" }),
  };
}
