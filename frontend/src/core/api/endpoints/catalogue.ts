import { useQueryCache } from "../../queryCache";
import { apiCall } from "../call";
import type { AnswerOf, RequestOf } from "../contract";
import { baseHeaders, fileInit, jsonInit, keyHeader, toQuery, withClientId } from "../helpers";
import { crudApi, type Params } from "./crud";

export const categoriesApi = {
  list: (params?: Params) => apiCall<AnswerOf<"/categories", "get">>("/categories" + toQuery(params)),
  all: () => apiCall<AnswerOf<"/categories", "get">>("/categories?page=1&pageSize=500"),
  create: (body: RequestOf<"/categories", "post">) =>
    apiCall<AnswerOf<"/categories", "post", 201>>("/categories", jsonInit("POST", withClientId("ct", body))),
  update: (id: string, body: RequestOf<"/categories/{id}", "put">, updatedAt?: string | null) =>
    apiCall<AnswerOf<"/categories/{id}", "put">>(`/categories/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall<AnswerOf<"/categories/{id}", "delete">>(`/categories/${id}`, { method: "DELETE" }),
  suggestions: () => apiCall<AnswerOf<"/categories/suggestions", "get">>("/categories/suggestions"),
  addDefaults: (names: string[]) =>
    apiCall<AnswerOf<"/categories/defaults", "post">>("/categories/defaults", jsonInit("POST", { names })),
};

const customersCrud = crudApi("/customers");
export const customersApi = {
  ...customersCrud,
  create: (body: RequestOf<"/customers", "post">) => customersCrud.create(withClientId("cu", body)),
  statement: (id: string) => apiCall<AnswerOf<"/customers/{id}/statement", "get">>(`/customers/${id}/statement`),
};

const suppliersCrud = crudApi("/suppliers");
export const suppliersApi = {
  ...suppliersCrud,
  create: async (body: RequestOf<"/suppliers", "post">) => {
    const answer = await suppliersCrud.create(withClientId("su", body));
    // The supplier lists kept for other screens (the purchase editor's) are asked again.
    useQueryCache.getState().clearPrefix(["suppliers"]);
    return answer;
  },
};

export const purchasesApi = {
  list: (params?: Params) => apiCall<AnswerOf<"/purchases", "get">>("/purchases" + toQuery(params)),
  get: (id: string) => apiCall<AnswerOf<"/purchases/{id}", "get">>(`/purchases/${id}`),
  create: (body: RequestOf<"/purchases", "post">) =>
    apiCall<AnswerOf<"/purchases", "post", 201>>("/purchases", jsonInit("POST", withClientId("pc", body))),
  update: (id: string, body: RequestOf<"/purchases/{id}", "put">, updatedAt?: string | null) =>
    apiCall<AnswerOf<"/purchases/{id}", "put">>(`/purchases/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall<AnswerOf<"/purchases/{id}", "delete">>(`/purchases/${id}`, { method: "DELETE" }),
  receive: (id: string, body?: RequestOf<"/purchases/{id}/receive", "post">) =>
    apiCall<AnswerOf<"/purchases/{id}/receive", "post">>(`/purchases/${id}/receive`, jsonInit("POST", body)),
  cancel: (id: string) => apiCall<AnswerOf<"/purchases/{id}/cancel", "post">>(`/purchases/${id}/cancel`, { method: "POST" }),
  fromAlerts: (warehouseId: string, supplierId?: string | null) =>
    apiCall<AnswerOf<"/purchases/from-alerts", "post", 201>>(
      "/purchases/from-alerts",
      jsonInit("POST", supplierId ? { warehouseId, supplierId } : { warehouseId }),
    ),
  attach: (id: string, file: File) =>
    apiCall<AnswerOf<"/purchases/{id}/attachment", "post">>(`/purchases/${id}/attachment?name=${encodeURIComponent(file.name)}`, fileInit(file)),
  removeAttachment: (id: string) =>
    apiCall<AnswerOf<"/purchases/{id}/attachment", "delete">>(`/purchases/${id}/attachment`, { method: "DELETE" }),
};

export const productsApi = {
  list: (params?: Params) => apiCall<AnswerOf<"/products", "get">>("/products" + toQuery(params)),
  create: (body: RequestOf<"/products", "post">) =>
    apiCall<AnswerOf<"/products", "post", 201>>("/products", jsonInit("POST", withClientId("pd", body))),
  update: (id: string, body: RequestOf<"/products/{id}", "put">, updatedAt?: string | null) =>
    apiCall<AnswerOf<"/products/{id}", "put">>(`/products/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall<AnswerOf<"/products/{id}", "delete">>(`/products/${id}`, { method: "DELETE" }),
  uploadImage: (id: string, file: Blob) => apiCall<AnswerOf<"/products/{id}/image", "post">>(`/products/${id}/image`, fileInit(file)),
  removeImage: (id: string) => apiCall<AnswerOf<"/products/{id}/image", "delete">>(`/products/${id}/image`, { method: "DELETE" }),
  fileUploadUrl: (id: string, file: File) =>
    apiCall<AnswerOf<"/products/{id}/file/upload-url", "post">>(
      `/products/${id}/file/upload-url`,
      jsonInit("POST", file.type ? { name: file.name, size: file.size, contentType: file.type } : { name: file.name, size: file.size }),
    ),
  completeFile: (id: string, path: string, name: string) =>
    apiCall<AnswerOf<"/products/{id}/file/complete", "post">>(`/products/${id}/file/complete`, jsonInit("POST", { path, name })),
  removeFile: (id: string) => apiCall<AnswerOf<"/products/{id}/file", "delete">>(`/products/${id}/file`, { method: "DELETE" }),
  importCsv: (csv: string, dryRun: boolean, key?: string) =>
    apiCall<AnswerOf<"/products/import", "post">>("/products/import", jsonInit("POST", { csv, dryRun }, keyHeader(key))),
  byCode: (code: string) => apiCall<AnswerOf<"/products/by-code", "get">>("/products/by-code?code=" + encodeURIComponent(code)),
};

export const stockApi = {
  levels: (params?: Params) => apiCall<AnswerOf<"/stock", "get">>("/stock" + toQuery(params)),
  warehouses: () => apiCall<AnswerOf<"/stock/warehouses", "get">>("/stock/warehouses"),
  createWarehouse: (name: string) =>
    apiCall<AnswerOf<"/stock/warehouses", "post", 201>>("/stock/warehouses", jsonInit("POST", { name })),
  updateWarehouse: (id: string, body: RequestOf<"/stock/warehouses/{id}", "put">) =>
    apiCall<AnswerOf<"/stock/warehouses/{id}", "put">>(`/stock/warehouses/${id}`, jsonInit("PUT", body)),
  settings: (body: RequestOf<"/stock/settings", "patch">) =>
    apiCall<AnswerOf<"/stock/settings", "patch"> & { _pending?: boolean }>("/stock/settings", jsonInit("PATCH", body)),
  moves: (params?: Params) => apiCall<AnswerOf<"/stock/moves", "get">>("/stock/moves" + toQuery(params)),
  productLevels: (id: string) => apiCall<AnswerOf<"/stock/product/{id}", "get">>(`/stock/product/${id}`),
  adjust: (body: RequestOf<"/stock/adjust", "post">) =>
    apiCall<AnswerOf<"/stock/adjust", "post">>("/stock/adjust", jsonInit("POST", withClientId("ad", body))),
  transfers: (params?: Params) => apiCall<AnswerOf<"/stock/transfers", "get">>("/stock/transfers" + toQuery(params)),
  transfer: (id: string) => apiCall<AnswerOf<"/stock/transfers/{id}", "get">>(`/stock/transfers/${id}`),
  createTransfer: (body: RequestOf<"/stock/transfers", "post">) =>
    apiCall<AnswerOf<"/stock/transfers", "post", 201>>("/stock/transfers", jsonInit("POST", withClientId("tr", body))),
  counts: (params?: Params) => apiCall<AnswerOf<"/stock/counts", "get">>("/stock/counts" + toQuery(params)),
  count: (id: string) => apiCall<AnswerOf<"/stock/counts/{id}", "get">>(`/stock/counts/${id}`),
  saveCount: (id: string | null | undefined, body: RequestOf<"/stock/counts", "post">) =>
    id
      ? apiCall<AnswerOf<"/stock/counts/{id}", "put">>(`/stock/counts/${id}`, jsonInit("PUT", body))
      : apiCall<AnswerOf<"/stock/counts", "post", 201>>("/stock/counts", jsonInit("POST", withClientId("sc", body))),
  applyCount: (id: string) => apiCall<AnswerOf<"/stock/counts/{id}/apply", "post">>(`/stock/counts/${id}/apply`, { method: "POST" }),
  exportRows: (warehouseId: string) =>
    apiCall<AnswerOf<"/stock/export", "get">>("/stock/export?warehouseId=" + encodeURIComponent(warehouseId)),
};
