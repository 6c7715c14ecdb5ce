// Whole records of the service as its contract describes them, for the tests' typed answers: each
// builder fills what the service always sends and takes the few members a test is about.
import type { AnswerOf, Schemas } from "./contract";
import { SERVICE_ERRORS } from "./serviceErrors";
import { refusal } from "./testing";

const AT = "2026-12-15T10:00:00.000Z";

export type UserProfileRecord = Schemas["UserProfile"];
export type TenantRecord = Schemas["Tenant"];

/** The access the service gives a company's owner. */
export const OWNER_ACCESS_RECORD: UserProfileRecord["access"] = {
  owner: true,
  role: "owner",
  roleLabel: "Dono",
  perms: ["sell", "discount", "refund", "seeCost", "reports", "stock", "purchases", "credit", "cash", "catalog", "accounting", "ruxi", "team", "activity", "company"],
  storeIds: null,
  discountLimit: 100,
  memberId: null,
  name: "Ana",
};

export const profileRecord = (uid: string, extra: Partial<UserProfileRecord> = {}): UserProfileRecord => ({
  uid,
  tenantId: "t1",
  name: "Ana",
  email: "ana@x.ao",
  phone: "",
  avatarUrl: "",
  kind: "account",
  tourDoneAt: "",
  access: OWNER_ACCESS_RECORD,
  ...extra,
});

export const tenantRecord = (id: string, extra: Partial<TenantRecord> = {}): TenantRecord => ({
  id,
  nif: "5000000000",
  taxpayerType: "colectiva",
  company: { name: "Loja " + id, address: "Luanda", phone: "", email: "", iban: "", bankName: "" },
  hasLogo: false,
  logoUrl: null,
  fe: { configured: false, updatedAt: null },
  feMode: "interno",
  active: true,
  ...extra,
});

export const tokensRecord = (idToken: string, refreshToken: string, extra: Partial<Schemas["SessionTokens"]> = {}): Schemas["SessionTokens"] => ({
  idToken,
  refreshToken,
  expiresIn: 3600,
  ...extra,
});

/**
 * The service's refusal with `code`, at the status its table gives the code, with the table's text
 * unless the route words it itself.
 */
export function refused(code: Schemas["ErrorCode"], error: string = SERVICE_ERRORS[code].text, current?: Record<string, unknown>): Response {
  return refusal(SERVICE_ERRORS[code].status, { success: false, error, code, ...(current ? { current } : {}) });
}

export const productRecord = (id: string, extra: Partial<Schemas["Product"]> = {}): Schemas["Product"] => ({
  id,
  name: "Produto " + id,
  type: "fisico",
  code: "",
  barcode: "",
  price: 100,
  iva: 14,
  cost: null,
  stock: null,
  stockAlert: null,
  categoryId: null,
  unit: "un",
  description: "",
  digitalType: null,
  scheme: "",
  mock: false,
  createdAt: AT,
  updatedAt: AT,
  ...extra,
});

export const customerRecord = (id: string, extra: Partial<Schemas["Customer"]> = {}): Schemas["Customer"] => ({
  id,
  name: "Cliente " + id,
  nif: "",
  phone: "",
  email: "",
  address: "",
  creditLimit: null,
  mock: false,
  createdAt: AT,
  updatedAt: AT,
  ...extra,
});

export const supplierRecord = (id: string, extra: Partial<Schemas["Supplier"]> = {}): Schemas["Supplier"] => ({
  id,
  name: "Fornecedor " + id,
  nif: "",
  phone: "",
  email: "",
  address: "",
  notes: "",
  createdAt: AT,
  updatedAt: AT,
  ...extra,
});

export const stockLevelRecord = (warehouseId: string, productId: string, qty: number, extra: Partial<Schemas["StockLevel"]> = {}): Schemas["StockLevel"] => ({
  id: warehouseId + ":" + productId,
  warehouseId,
  productId,
  productName: "Produto " + productId,
  code: "",
  barcode: "",
  unit: "un",
  qty,
  alert: 0,
  low: false,
  cost: null,
  value: null,
  margin: null,
  ...extra,
});

export type WarehouseRecord = AnswerOf<"/stock/warehouses", "get">["warehouses"][number];

export const warehouseRecord = (id: string, extra: Partial<WarehouseRecord> = {}): WarehouseRecord => ({
  id,
  name: "Armazém " + id,
  main: false,
  active: true,
  ...extra,
});

/** The warehouses' answer: the list, the one in use and the stock settings. */
export const warehousesAnswer = (warehouses: WarehouseRecord[]): AnswerOf<"/stock/warehouses", "get"> => ({
  warehouses,
  current: (warehouses.find((w) => w.main) ?? warehouses[0])?.id ?? "",
  settings: { allowNegative: false, offlineQueue: true },
});

export const documentRecord = (invoiceNumber: string, extra: Partial<Schemas["Document"]> = {}): Schemas["Document"] => ({
  invoiceId: "inv_" + invoiceNumber.replace(/\W+/g, "_"),
  invoiceNumber,
  invoiceType: invoiceNumber.startsWith("FT") ? "FT" : invoiceNumber.startsWith("PF") ? "PROFORMA" : invoiceNumber.startsWith("NC") ? "NC" : "FR",
  status: "ISSUED",
  storeId: "loja-1",
  customerName: "Consumidor final",
  customerNif: "999999999",
  items: [{ description: "Artigo", quantity: 1, unitPrice: 100, iva: 14 }],
  subtotal: 100,
  taxes: 14,
  discount: 0,
  total: 114,
  paymentMethod: "Dinheiro",
  notes: null,
  scheme: null,
  qrData: null,
  validUntil: null,
  invoiceUrl: "",
  issuedAt: AT,
  issuedByName: "Ana",
  createdAt: AT,
  agtStatus: null,
  agtDocumentNo: null,
  agtCheckedAt: null,
  agtErrors: [],
  ...extra,
});

export const cashSessionRecord = (id: string, extra: Partial<Schemas["CashSession"]> = {}): Schemas["CashSession"] => ({
  id,
  name: "Caixa",
  status: "OPEN",
  storeId: "loja-1",
  postoId: null,
  uid: "u1",
  openedAt: AT,
  closedAt: null,
  autoClosed: false,
  openingFloat: 0,
  movements: [],
  sales: { byMethod: {}, count: 0, total: 0, refunds: 0, refundsTotal: 0, otherRefunds: 0, otherRefundsTotal: 0 },
  ...extra,
});

/** A page of a list answer holding all of `items`. */
export function pageOf<T>(items: T[], extra: { page?: number; pageSize?: number; total?: number; pages?: number } = {}) {
  return { items, page: 1, pageSize: Math.max(items.length, 1), total: items.length, pages: 1, ...extra };
}

export type StoreRecord = AnswerOf<"/team/stores", "get">["stores"][number];

export const storeRecord = (id: string, name: string, extra: Partial<StoreRecord> = {}): StoreRecord => ({
  id,
  name,
  active: true,
  main: false,
  address: "",
  idleMinutes: 10,
  scale: { mode: "off", prefixes: "" },
  ...extra,
});
