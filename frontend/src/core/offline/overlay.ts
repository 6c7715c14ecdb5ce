// Queued writes laid over answers kept on this computer, so that what waits shows as done: new
// records in their lists, stock moved by queued sales and movements, the till with its queued sales.
// Pure: the answer given is never changed.
import { round2, round3 } from "../../domain/money";
import { findByScanKey } from "../../domain/scanCode";
import { cashSessionOfPath, recordIdOfPath, saleSession } from "./kinds";
import { isObject, list, num, text, type JsonObject, type OutboxRow } from "./rows";
import { netPayments, saleTotals } from "./saleMath";

export const LIST_KEY_BY_PATH: Readonly<Record<string, string>> = {
  "/stock": "items",
  "/customers": "items",
  "/products": "items",
  "/suppliers": "items",
  "/categories": "items",
  "/expenses": "items",
  "/purchases": "items",
  "/documents": "documents",
};

interface ListFilter {
  search: readonly string[];
  filters?: (record: JsonObject, query: URLSearchParams) => boolean;
}

const equalsParam = (field: string, param: string) => (r: JsonObject, q: URLSearchParams) => !q.get(param) || r[field] === q.get(param);
const startsParam = (field: string, param: string) => (r: JsonObject, q: URLSearchParams) => !q.get(param) || text(r[field]).startsWith(q.get(param) ?? "");

const LIST_FILTERS: Readonly<Record<string, ListFilter>> = {
  "/customers": { search: ["name", "nif"] },
  "/products": { search: ["name", "code", "barcode"], filters: equalsParam("type", "type") },
  "/suppliers": { search: ["name", "nif"] },
  "/categories": { search: ["name"] },
  "/expenses": {
    search: ["supplierName", "description", "documentNumber"],
    filters: (r, q) => startsParam("date", "month")(r, q) && equalsParam("category", "category")(r, q),
  },
  "/purchases": { search: ["number", "supplierName", "supplierNif"], filters: equalsParam("status", "status") },
  "/stock": { search: ["productName", "code", "barcode"], filters: (r, q) => !q.get("low") || r.low === true },
  "/documents": {
    search: ["customerName", "customerNif", "invoiceNumber", "agtDocumentNo"],
    filters: (r, q) => equalsParam("invoiceType", "type")(r, q) && startsParam("issuedAt", "month")(r, q),
  },
};

export function fold(value: string): string {
  return value.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

function splitPath(path: string): { p: string; query: URLSearchParams } {
  const at = path.indexOf("?");
  return at < 0 ? { p: path, query: new URLSearchParams() } : { p: path.slice(0, at), query: new URLSearchParams(path.slice(at + 1)) };
}

export function matchesQuery(p: string, record: JsonObject, query: URLSearchParams): boolean {
  const rule = LIST_FILTERS[p];
  if (!rule) return true;
  const q = fold(query.get("q") ?? "");
  if (q && !rule.search.some((f) => fold(text(record[f])).includes(q))) return false;
  return rule.filters ? rule.filters(record, query) : true;
}

const active = (rows: readonly OutboxRow[]) =>
  rows.filter((r) => r.status === "pending" || r.status === "sending").sort((a, b) => a.seq - b.seq);

export function isPending(record: unknown): boolean {
  return isObject(record) && record._pending === true;
}

/** The document a queued sale stands for until the service issues it. */
export function pendingSaleDocument(row: OutboxRow): JsonObject {
  const b = row.body;
  const customer = isObject(b.customer) ? b.customer : {};
  const t = saleTotals(b);
  const pos = isObject(b.pos) ? b.pos : {};
  return {
    _offlineId: row.id,
    _pending: true,
    invoiceNumber: "",
    invoiceId: null,
    invoiceType: b.invoiceType,
    customerName: customer.name,
    customerNif: customer.nif,
    paymentMethod: b.paymentMethod ?? null,
    subtotal: t.subtotal,
    taxes: t.taxes,
    total: t.total,
    invoiceUrl: null,
    status: "PENDING",
    agtStatus: null,
    validUntil: null,
    issuedAt: text(pos.soldOfflineAt) || row.createdAt,
    createdAt: row.createdAt,
    pendingLabel: "Por emitir",
  };
}

const withId = (row: OutboxRow) => ({ ...row.body, id: typeof row.body.id === "string" ? row.body.id : row.id });

function pendingRecord(p: string, row: OutboxRow): JsonObject | null {
  const b = row.body;
  if (p === "/documents" && row.kind === "invoice.emit") return pendingSaleDocument(row);
  if ((p === "/customers" && row.kind === "customer.create") || (p === "/products" && row.kind === "product.create") || (p === "/suppliers" && row.kind === "supplier.create")) {
    return { ...withId(row), _pending: true };
  }
  if (p === "/expenses" && row.kind === "expense.create") {
    const base = round2(num(b.total) / (1 + num(b.iva) / 100));
    return { ...withId(row), base, ivaAmount: round2(num(b.total) - base), _pending: true, createdAt: row.createdAt };
  }
  if (p === "/purchases" && row.kind === "purchase.create") {
    const items = list(b.items).filter(isObject);
    const subtotal = items.reduce((s, i) => s + num(i.quantity) * num(i.unitCost), 0);
    const taxes = items.reduce((s, i) => s + (num(i.quantity) * num(i.unitCost) * num(i.iva)) / 100, 0);
    return { ...withId(row), number: "", status: "DRAFT", subtotal: round2(subtotal), taxes: round2(taxes), total: round2(subtotal + taxes), _pending: true, createdAt: row.createdAt };
  }
  return null;
}

function withoutStock(body: JsonObject): JsonObject {
  const copy = { ...body };
  delete copy.stock;
  return copy;
}

function listOverlay(p: string, answer: JsonObject, member: string, rows: readonly OutboxRow[], query: URLSearchParams): void {
  const records = answer[member] as unknown[];
  const page = Number(query.get("page") ?? "1") || 1;
  const before = records.length;
  let added = 0;
  for (const row of rows) {
    const isUpdate = (row.kind === "customer.update" || row.kind === "product.update") && row.path.startsWith(p + "/");
    if (isUpdate) {
      const id = recordIdOfPath(row);
      const at = records.findIndex((r) => isObject(r) && r.id === id);
      if (at >= 0) records[at] = { ...(records[at] as JsonObject), ...(row.kind === "product.update" ? withoutStock(row.body) : row.body), _pending: true };
      continue;
    }
    if (row.kind === "purchase.receive" && p === "/purchases") {
      const id = recordIdOfPath(row);
      const at = records.findIndex((r) => isObject(r) && r.id === id);
      if (at >= 0) records[at] = { ...(records[at] as JsonObject), status: "RECEIVED", _pending: true };
      continue;
    }
    const record = pendingRecord(p, row);
    if (!record || page !== 1 || !matchesQuery(p, record, query)) continue;
    const key = (record._offlineId ?? record.id) as unknown;
    if (records.some((r) => isObject(r) && (r.id === key || r._offlineId === key))) continue;
    records.unshift(record);
    added++;
  }
  if (added > 0) {
    const total = (typeof answer.total === "number" ? answer.total : before) + added;
    const size = typeof answer.pageSize === "number" && answer.pageSize > 0 ? answer.pageSize : records.length;
    answer.total = total;
    answer.pages = Math.max(1, Math.ceil(total / size));
  }
}

function saleQty(row: OutboxRow, productId: string): number {
  return list(row.body.items)
    .filter(isObject)
    .filter((l) => l.productId === productId)
    .reduce((s, l) => s + num(l.quantity), 0);
}

function receivedQty(row: OutboxRow, productId: string): number {
  return list(row.body.items)
    .filter(isObject)
    .filter((i) => i.productId === productId)
    .reduce((s, i) => s + num(i.quantity), 0);
}

/** A product's quantity in one warehouse once the queued rows have happened. */
export function quantityAfter(stored: number, productId: string, warehouse: string, rows: readonly OutboxRow[]): number {
  let qty = stored;
  for (const row of rows) {
    const b = row.body;
    if (row.kind === "invoice.emit" && (row.storeId ?? "principal") === warehouse) qty -= saleQty(row, productId);
    else if (row.kind === "stock.adjust" && b.productId === productId && b.warehouseId === warehouse) {
      qty = b.expectedQty === undefined || b.expectedQty === null ? num(b.qty) : qty + num(b.qty) - num(b.expectedQty);
    } else if (row.kind === "stock.transfer") {
      for (const item of list(b.items).filter(isObject)) {
        if (item.productId !== productId) continue;
        if (b.from === warehouse) qty -= num(item.qty);
        if (b.to === warehouse) qty += num(item.qty);
      }
    } else if (row.kind === "purchase.receive" && b.warehouseId === warehouse) qty += receivedQty(row, productId);
    else if (row.kind === "stock.count.apply") {
      const save = rows.find((r) => r.kind === "stock.count.save" && r.target === "count:" + text(b.id));
      if (!save || save.body.warehouseId !== warehouse) continue;
      const line = list(save.body.lines)
        .filter(isObject)
        .find((l) => l.productId === productId);
      if (line) qty = num(line.counted);
    }
  }
  return round3(qty);
}

function productOverlay(p: string, answer: JsonObject, rows: readonly OutboxRow[]): void {
  const one = p === "/products/by-code";
  const records = one ? (isObject(answer.item) ? [answer.item] : []) : list(answer.items).filter(isObject);
  for (const record of records) {
    if (typeof record.id !== "string") continue;
    const id = record.id;
    if (one) {
      for (const row of rows) {
        if (row.kind === "product.update" && recordIdOfPath(row) === id) Object.assign(record, withoutStock(row.body), { _pending: true });
      }
    }
    if (typeof record.stock === "number") {
      let qty = record.stock;
      for (const row of rows) {
        if (row.kind === "invoice.emit") qty -= saleQty(row, id);
        if (row.kind === "purchase.receive") qty += receivedQty(row, id);
      }
      record.stock = round3(qty);
    }
  }
}

function levelOverlay(records: unknown[], productOf: (r: JsonObject) => string, rows: readonly OutboxRow[], markPending: boolean): void {
  for (const record of records) {
    if (!isObject(record) || typeof record.qty !== "number") continue;
    const productId = productOf(record);
    if (!productId) continue;
    const warehouse = typeof record.warehouseId === "string" ? record.warehouseId : "principal";
    const qty = quantityAfter(record.qty, productId, warehouse, rows);
    if (markPending && qty !== record.qty) record._pending = true;
    record.qty = qty;
    if (typeof record.alert === "number") record.low = qty <= record.alert;
  }
}

function openedSession(row: OutboxRow): JsonObject {
  const b = row.body;
  return {
    id: typeof b.id === "string" ? b.id : row.id,
    storeId: row.storeId ?? "principal",
    postoId: b.postoId ?? row.postoId,
    uid: row.uid,
    name: null,
    openingFloat: b.openingFloat,
    movements: [],
    status: "OPEN",
    openedAt: text(b.openedAtClient) || row.createdAt,
    closedAt: null,
    sales: { count: 0, total: 0, byMethod: {} },
  };
}

function tillOverlay(answer: JsonObject, rows: readonly OutboxRow[]): void {
  let session = isObject(answer.session) ? answer.session : null;
  for (const row of rows) {
    if (row.kind === "cash.open" && (!session || session.status !== "OPEN")) session = openedSession(row);
  }
  for (const row of rows) {
    if (row.kind !== "cash.close") continue;
    if (!session || cashSessionOfPath(row) === session.id) {
      answer.session = null;
      return;
    }
  }
  if (!session) return;
  const movements = list(session.movements).slice();
  for (const row of rows) {
    if (row.kind !== "cash.movement" || cashSessionOfPath(row) !== session.id) continue;
    const b = row.body;
    if (b.id !== undefined && movements.some((m) => isObject(m) && m.id === b.id)) continue;
    const movement: JsonObject = { type: b.type, amount: b.amount, reason: b.reason, by: "", at: row.createdAt };
    if (b.id !== undefined) movement.id = b.id;
    movements.push(movement);
  }
  session.movements = movements;
  const sales = isObject(session.sales) ? { ...session.sales } : { count: 0, total: 0, byMethod: {} };
  const byMethod: JsonObject = isObject(sales.byMethod) ? { ...sales.byMethod } : {};
  for (const row of rows) {
    if (row.kind !== "invoice.emit" || saleSession(row.body) !== session.id) continue;
    const total = saleTotals(row.body).total;
    sales.count = num(sales.count) + 1;
    sales.total = round2(num(sales.total) + total);
    const pos = isObject(row.body.pos) ? row.body.pos : {};
    for (const pay of netPayments(pos.payments, total)) byMethod[pay.method] = round2(num(byMethod[pay.method]) + pay.amount);
  }
  sales.byMethod = byMethod;
  session.sales = sales;
  session._pending = rows.some((r) => r.kind === "cash.open" || r.kind === "cash.movement" || r.kind === "invoice.emit");
  answer.session = session;
}

function switchOverlay(p: string, answer: JsonObject, rows: readonly OutboxRow[]): void {
  const last = rows.filter((r) => r.kind === "settings.update").pop();
  if (!last) return;
  const value = last.body.offlineQueue;
  if (p === "/cash/current") answer.offlineQueue = value;
  else if (isObject(answer.settings)) answer.settings = { ...answer.settings, offlineQueue: value, _pending: true };
}

export function applyOverlay(path: string, answer: unknown, rows: readonly OutboxRow[]): unknown {
  const mine = active(rows);
  if (mine.length === 0 || !isObject(answer)) return answer;
  const copy = structuredClone(answer) as JsonObject;
  const { p, query } = splitPath(path);
  const member = LIST_KEY_BY_PATH[p];
  if (member && p !== "/stock" && Array.isArray(copy[member])) listOverlay(p, copy, member, mine, query);
  if (p === "/products" || p === "/products/by-code") productOverlay(p, copy, mine);
  if (p === "/stock" && Array.isArray(copy.items)) levelOverlay(copy.items, (r) => text(r.productId), mine, true);
  const levelsOf = /^\/stock\/product\/([^/]+)$/.exec(p);
  if (levelsOf && Array.isArray(copy.levels)) {
    const id = decodeURIComponent(levelsOf[1]);
    levelOverlay(copy.levels, () => id, mine, false);
  }
  if (p === "/cash/current") tillOverlay(copy, mine);
  if (p === "/cash/current" || p === "/stock/warehouses") switchOverlay(p, copy, mine);
  return copy;
}

export function pageDataset(path: string, items: readonly unknown[], rows: readonly OutboxRow[], extra: JsonObject = {}, largestPage = 5000): JsonObject {
  const { p, query } = splitPath(path);
  const member = LIST_KEY_BY_PATH[p] ?? "items";
  const warehouse = query.get("warehouseId");
  const overlayPath = p + (warehouse ? "?warehouseId=" + encodeURIComponent(warehouse) : "");
  const laid = applyOverlay(overlayPath, { [member]: [...items], total: items.length, pageSize: items.length || 1, pages: 1 }, rows) as JsonObject;
  const kept = list(laid[member]).filter((r): r is JsonObject => isObject(r) && matchesQuery(p, r, query));
  const asked = Number(query.get("pageSize"));
  const size = Math.min(largestPage, Math.max(1, asked || 40));
  const pages = Math.max(1, Math.ceil(kept.length / size));
  const page = Math.min(pages, Math.max(1, Number(query.get("page")) || 1));
  return { ...extra, [member]: kept.slice((page - 1) * size, page * size), page, pageSize: size, total: kept.length, pages };
}

export function findOfflineByCode(code: string, items: readonly unknown[], rows: readonly OutboxRow[]): JsonObject | null {
  const laid = list((applyOverlay("/products", { items: [...items] }, rows) as JsonObject).items).filter(isObject);
  return findByScanKey(code, laid) ?? null;
}
