import { useQueryCache } from "../../queryCache";
import { apiCall } from "../call";
import { baseHeaders, fileInit, jsonInit, keyHeader, toQuery, withClientId, type PagedList } from "../helpers";
import { crudApi, type Body, type Params } from "./crud";

export const categoriesApi = {
  list: (params?: Params) => apiCall<PagedList<Body>>("/categories" + toQuery(params)),
  all: () => apiCall<{ items: Body[] }>("/categories?page=1&pageSize=500"),
  create: (body: Body) => apiCall<{ item: Body }>("/categories", jsonInit("POST", withClientId("ct", body))),
  update: (id: string, body: Body, updatedAt?: string | null) =>
    apiCall(`/categories/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall(`/categories/${id}`, { method: "DELETE" }),
  suggestions: () => apiCall<{ items: (Body & { exists: boolean })[] }>("/categories/suggestions"),
  addDefaults: (names: string[]) => apiCall<{ created: Body[] }>("/categories/defaults", jsonInit("POST", { names })),
};

const customersCrud = crudApi<Body>("/customers");
export const customersApi = {
  ...customersCrud,
  create: (body: Body) => customersCrud.create(withClientId("cu", body)),
  statement: (id: string) => apiCall<Body>(`/customers/${id}/statement`),
};

const suppliersCrud = crudApi<Body>("/suppliers");
export const suppliersApi = {
  ...suppliersCrud,
  create: async (body: Body) => {
    const answer = await suppliersCrud.create(withClientId("su", body));
    // The supplier lists kept for other screens (the purchase editor's) are asked again.
    useQueryCache.getState().clearPrefix(["suppliers"]);
    return answer;
  },
};

export const purchasesApi = {
  list: (params?: Params) => apiCall<PagedList<Body>>("/purchases" + toQuery(params)),
  get: (id: string) => apiCall<{ item: Body }>(`/purchases/${id}`),
  create: (body: Body) => apiCall<{ item: Body }>("/purchases", jsonInit("POST", withClientId("pc", body))),
  update: (id: string, body: Body, updatedAt?: string | null) =>
    apiCall<{ item: Body }>(`/purchases/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall(`/purchases/${id}`, { method: "DELETE" }),
  receive: (id: string, body?: { warehouseId: string; items: { productId: string; quantity: number }[] }) =>
    apiCall<{ item: Body }>(`/purchases/${id}/receive`, jsonInit("POST", body)),
  cancel: (id: string) => apiCall(`/purchases/${id}/cancel`, { method: "POST" }),
  fromAlerts: (warehouseId: string, supplierId?: string | null) =>
    apiCall<{ item: Body }>(
      "/purchases/from-alerts",
      jsonInit("POST", supplierId ? { warehouseId, supplierId } : { warehouseId }),
    ),
  attach: (id: string, file: File) =>
    apiCall(`/purchases/${id}/attachment?name=${encodeURIComponent(file.name)}`, fileInit(file)),
  removeAttachment: (id: string) => apiCall(`/purchases/${id}/attachment`, { method: "DELETE" }),
};

export const productsApi = {
  list: (params?: Params) => apiCall<PagedList<Body>>("/products" + toQuery(params)),
  create: (body: Body) => apiCall<{ item: Body }>("/products", jsonInit("POST", withClientId("pd", body))),
  update: (id: string, body: Body, updatedAt?: string | null) =>
    apiCall<{ item: Body }>(`/products/${id}`, jsonInit("PUT", body, baseHeaders(updatedAt))),
  remove: (id: string) => apiCall(`/products/${id}`, { method: "DELETE" }),
  uploadImage: (id: string, file: Blob) => apiCall(`/products/${id}/image`, fileInit(file)),
  removeImage: (id: string) => apiCall(`/products/${id}/image`, { method: "DELETE" }),
  fileUploadUrl: (id: string, file: File) =>
    apiCall<{ uploadUrl: string; path: string; contentType: string }>(
      `/products/${id}/file/upload-url`,
      jsonInit("POST", file.type ? { name: file.name, size: file.size, contentType: file.type } : { name: file.name, size: file.size }),
    ),
  completeFile: (id: string, path: string, name: string) =>
    apiCall(`/products/${id}/file/complete`, jsonInit("POST", { path, name })),
  removeFile: (id: string) => apiCall(`/products/${id}/file`, { method: "DELETE" }),
  importCsv: (csv: string, dryRun: boolean, key?: string) => apiCall<Body>("/products/import", jsonInit("POST", { csv, dryRun }, keyHeader(key))),
  byCode: (code: string) => apiCall<{ item: Body }>("/products/by-code?code=" + encodeURIComponent(code)),
};

export const stockApi = {
  levels: (params?: Params) => apiCall<PagedList<Body> & { summary: Body }>("/stock" + toQuery(params)),
  warehouses: () =>
    apiCall<{
      warehouses: { id: string; name: string; main: boolean; active: boolean }[];
      current: string;
      settings: { allowNegative: boolean; offlineQueue: boolean };
    }>("/stock/warehouses"),
  createWarehouse: (name: string) => apiCall("/stock/warehouses", jsonInit("POST", { name })),
  updateWarehouse: (id: string, body: Body) => apiCall(`/stock/warehouses/${id}`, jsonInit("PUT", body)),
  settings: (body: { allowNegative?: boolean; offlineQueue?: boolean }) =>
    apiCall<Body>("/stock/settings", jsonInit("PATCH", body)),
  moves: (params?: Params) => apiCall<PagedList<Body>>("/stock/moves" + toQuery(params)),
  productLevels: (id: string) => apiCall<{ levels: { warehouseId: string; qty: number }[] }>(`/stock/product/${id}`),
  adjust: (body: Body) => apiCall("/stock/adjust", jsonInit("POST", withClientId("ad", body))),
  transfers: (params?: Params) => apiCall<PagedList<Body>>("/stock/transfers" + toQuery(params)),
  transfer: (id: string) => apiCall<Body>(`/stock/transfers/${id}`),
  createTransfer: (body: Body) => apiCall<{ transfer: Body }>("/stock/transfers", jsonInit("POST", withClientId("tr", body))),
  counts: (params?: Params) => apiCall<PagedList<Body>>("/stock/counts" + toQuery(params)),
  count: (id: string) => apiCall<Body>(`/stock/counts/${id}`),
  saveCount: (id: string | null | undefined, body: Body) =>
    id
      ? apiCall<{ count: Body }>(`/stock/counts/${id}`, jsonInit("PUT", body))
      : apiCall<{ count: Body }>("/stock/counts", jsonInit("POST", withClientId("sc", body))),
  applyCount: (id: string) => apiCall(`/stock/counts/${id}/apply`, { method: "POST" }),
  exportRows: (warehouseId: string) =>
    apiCall<{ items: Body[] }>("/stock/export?warehouseId=" + encodeURIComponent(warehouseId)),
};
