// The service's records as its contract describes them, for the tests of the screens: every member
// the service sends, with plain values, and the test's own members over them (a member the
// service does not send does not compile).
import type { Schemas } from "../core/api/contract";
import { cashSessionRecord as cashSessionOf, customerRecord as customerOf, productRecord as productOf, supplierRecord as supplierOf } from "../core/api/testRecords";

const AT = "2026-01-05T10:00:00Z";

export const productRecord = (p: Partial<Schemas["Product"]> = {}): Schemas["Product"] =>
  productOf(p.id ?? "pd_1", { name: "Produto", price: 0, stock: p.type === "servico" ? null : 0, ...p });

export const customerRecord = (c: Partial<Schemas["Customer"]> = {}): Schemas["Customer"] => customerOf(c.id ?? "cu_1", { name: "Cliente", ...c });

export const supplierRecord = (s: Partial<Schemas["Supplier"]> = {}): Schemas["Supplier"] => supplierOf(s.id ?? "su_1", { name: "Fornecedor", ...s });

type Line = Schemas["Document"]["items"][number];

/** A document with the totals of its lines (VAT on each line, no discount). */
export const documentRecord = (d: Partial<Schemas["Document"]> & { items?: Line[] } = {}): Schemas["Document"] => {
  const items = d.items ?? [];
  const subtotal = items.reduce((s, l) => s + l.quantity * l.unitPrice, 0);
  const taxes = items.reduce((s, l) => s + (l.quantity * l.unitPrice * l.iva) / 100, 0);
  const type = d.invoiceType ?? "FR";
  return {
    invoiceId: "inv_1",
    invoiceNumber: type + " 2026/1",
    invoiceType: type,
    status: "ISSUED",
    items,
    discount: 0,
    subtotal,
    taxes,
    total: subtotal + taxes,
    customerName: "Consumidor final",
    customerNif: "999999999",
    issuedAt: AT,
    createdAt: AT,
    issuedByName: "Ana",
    storeId: "st_1",
    paymentMethod: type === "FR" ? "Dinheiro" : null,
    notes: null,
    scheme: null,
    validUntil: null,
    qrData: null,
    invoiceUrl: "",
    agtStatus: null,
    agtDocumentNo: null,
    agtErrors: [],
    agtCheckedAt: null,
    ...d,
  };
};

export const cashSessionRecord = (s: Partial<Schemas["CashSession"]> = {}): Schemas["CashSession"] =>
  cashSessionOf(s.id ?? "cs_1", { name: "Ana", storeId: "st_1", ...s });

export const expenseRecord = (e: Partial<Schemas["Expense"]> = {}): Schemas["Expense"] => ({
  id: "ex_1",
  date: "2026-01-05",
  description: "",
  category: "Outros",
  supplierName: "",
  supplierNif: "",
  documentNumber: "",
  paymentMethod: "Dinheiro",
  base: 0,
  iva: 0,
  ivaAmount: 0,
  total: 0,
  mock: false,
  createdAt: AT,
  updatedAt: AT,
  ...e,
});

/** The service's lookup of a document: its record, and the platform's view of a fiscal one. */
export const lookupRecord = (doc: Schemas["Document"]) => ({
  local: doc,
  invoice:
    doc.invoiceType === "PROFORMA" || doc.internal
      ? null
      : {
          invoiceType: doc.invoiceType,
          items: doc.items.map(({ description, quantity, unitPrice, iva }) => ({ description, quantity, unitPrice, iva })),
          invoiceUrl: doc.invoiceUrl,
          customer: { name: doc.customerName, nif: doc.customerNif },
          paymentMethod: doc.paymentMethod,
          total: doc.total,
          createdAt: doc.createdAt,
          agtStatus: doc.agtStatus,
          agtDocumentNo: doc.agtDocumentNo,
        },
});

/** A purchase with the totals of its lines. */
export const purchaseRecord = (p: Partial<Schemas["Purchase"]> = {}): Schemas["Purchase"] => {
  const items = p.items ?? [];
  const subtotal = items.reduce((s, l) => s + l.quantity * l.unitCost, 0);
  const taxes = items.reduce((s, l) => s + (l.quantity * l.unitCost * l.iva) / 100, 0);
  return {
    id: "pc_1",
    number: "CP-2026-0001",
    name: "",
    date: "2026-01-05",
    documentNumber: "",
    supplierId: "",
    supplierName: "",
    supplierNif: "",
    warehouseId: "w1",
    warehouseName: "Loja",
    status: "DRAFT",
    notes: "",
    items,
    rates: [],
    subtotal,
    taxes,
    total: subtotal + taxes,
    expenseIds: [],
    createdAt: AT,
    updatedAt: AT,
    ...p,
  };
};

export const stockCountRecord = (c: Partial<Schemas["StockCount"]> = {}): Schemas["StockCount"] => ({
  id: "sc_1",
  name: "",
  warehouseId: "w1",
  warehouseName: "Loja",
  status: "OPEN",
  lines: [],
  createdAt: AT,
  updatedAt: AT,
  ...c,
});
