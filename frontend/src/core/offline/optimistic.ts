// The answer a queued write gives the page at once, as the service would have answered it.
import { getResponse, listActiveRows, responsesForPath, sessionContext } from "./db";
import { cashSessionOfPath, recordIdOfPath } from "./kinds";
import { applyOverlay, pendingSaleDocument } from "./overlay";
import { isObject, list, text, type JsonObject, type OutboxRow } from "./rows";
import { closeSessionLocally } from "./saleMath";

export const CASH_COPY_PREFIX = "zuvarento.cache.cash.";

/** The queued rows laid over offline answers: this user's of this company, plus the company's
 * offline-selling switch whoever changed it. */
export async function rowsInScope(): Promise<OutboxRow[]> {
  const s = sessionContext();
  const rows = await listActiveRows();
  return rows.filter((r) => r.tenantId === s.tenantId && (r.uid === s.uid || r.kind === "settings.update"));
}

async function tillCopy(postoId: string | null): Promise<JsonObject> {
  const own = await getResponse(postoId ? "/cash/current?postoId=" + encodeURIComponent(postoId) : "/cash/current");
  if (own && isObject(own.data)) return own.data;
  const any = (await responsesForPath("/cash/current")).filter((r) => isObject(r.data)).sort((a, b) => (a.at < b.at ? 1 : -1))[0];
  return any ? (any.data as JsonObject) : { session: null, offlineQueue: true, allowNegative: false };
}

function writeSwitchToCashCopies(value: unknown): void {
  try {
    const storage = globalThis.localStorage;
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (!key?.startsWith(CASH_COPY_PREFIX)) continue;
      const parsed: unknown = JSON.parse(storage.getItem(key) ?? "null");
      if (isObject(parsed)) storage.setItem(key, JSON.stringify({ ...parsed, offlineQueue: value }));
    }
  } catch {
    // storage refused: the queued switch still holds through the outbox
  }
}

async function tillResult(row: OutboxRow, scope: OutboxRow[]): Promise<JsonObject> {
  const copy = await tillCopy(row.postoId);
  if (row.kind === "cash.close") {
    const laid = applyOverlay("/cash/current", copy, scope.filter((r) => r.id !== row.id)) as JsonObject;
    const session = isObject(laid.session) ? laid.session : null;
    if (session) {
      return { session: { ...closeSessionLocally(session, row.body.declared, row.body.notes, text(row.body.closedAtClient) || row.createdAt), _pending: true } };
    }
    return { session: { id: cashSessionOfPath(row), status: "CLOSED", declared: row.body.declared, _pending: true } };
  }
  const laid = applyOverlay("/cash/current", copy, scope) as JsonObject;
  if (isObject(laid.session)) return { session: laid.session };
  const id = row.kind === "cash.open" ? text(row.body.id) || row.id : cashSessionOfPath(row);
  return { session: { id, status: "OPEN", _pending: true } };
}

async function receivedPurchase(id: string): Promise<JsonObject> {
  for (const copy of await responsesForPath("/purchases")) {
    const found = list(isObject(copy.data) ? copy.data.items : null).find((p) => isObject(p) && p.id === id);
    if (isObject(found)) return { ...found, status: "RECEIVED", _pending: true };
  }
  return { id, status: "RECEIVED", _pending: true };
}

export async function optimisticResult(row: OutboxRow): Promise<JsonObject> {
  const b = row.body;
  switch (row.kind) {
    case "invoice.emit": {
      const invoice = pendingSaleDocument(row);
      delete invoice.pendingLabel;
      return { invoice };
    }
    case "cash.open":
    case "cash.movement":
    case "cash.close":
      return tillResult(row, await rowsInScope());
    case "stock.adjust":
      return { qty: b.qty, delta: 0, _pending: true };
    case "stock.transfer":
      return {
        transfer: {
          id: text(b.id) || row.id,
          number: "",
          from: b.from,
          to: b.to,
          fromName: b.from,
          toName: b.to,
          notes: typeof b.notes === "string" ? b.notes : "",
          items: list(b.items).map((i) => (isObject(i) ? { ...i, productName: i.productId, unit: "" } : i)),
          name: null,
          createdAt: row.createdAt,
          _pending: true,
        },
      };
    case "stock.count.save":
      return { count: { id: text(b.id) || row.id, status: "OPEN", _pending: true } };
    case "stock.count.apply":
      return { count: { id: text(b.id), status: "APPLIED", _pending: true } };
    case "purchase.receive":
      return { item: await receivedPurchase(recordIdOfPath(row)) };
    case "settings.update": {
      writeSwitchToCashCopies(b.offlineQueue);
      const warehouses = await getResponse("/stock/warehouses");
      const settings = isObject(warehouses?.data) && isObject(warehouses.data.settings) ? warehouses.data.settings : {};
      return { settings: { allowNegative: settings.allowNegative === true, offlineQueue: b.offlineQueue }, _pending: true };
    }
    default: {
      const id = typeof b.id === "string" ? b.id : row.target.slice(row.target.indexOf(":") + 1);
      return { item: { ...b, id, _pending: true } };
    }
  }
}
