// The seventeen kinds of write that may wait in the outbox: which request each stands for, the row it
// becomes, the key of the record it is about (`target`) and the records it needs first (parents).
// Pure rules: no storage here.
import { formatKz } from "../../domain/format";
import { isObject, list, text, type JsonObject, type NewOutboxRow, type OutboxKind, type OutboxRow, type SessionContext } from "./rows";
import { saleTotal } from "./saleMath";

export const CREATE_KINDS: ReadonlySet<OutboxKind> = new Set([
  "cash.open",
  "customer.create",
  "product.create",
  "supplier.create",
  "purchase.create",
  "stock.count.save",
]);

export const MERGING_KINDS: ReadonlySet<OutboxKind> = new Set(["customer.update", "product.update", "stock.count.save"]);

const CLIENT_ID = /^[A-Za-z0-9_-]{16,64}$/;
const MAX_LABEL = 80;

type IdSource = "key" | "client" | "op" | "settings";

interface KindRule {
  kind: OutboxKind;
  method: "POST" | "PUT" | "PATCH";
  /** Matched against the path without its query; the capture is the record id, still encoded. */
  path: RegExp;
  /** Client id prefix for "client" ids. */
  prefix?: string;
  id: IdSource;
  /** Whether the stored path is rebuilt from the decoded id. */
  rebuild?: (id: string) => string;
  label: (body: JsonObject, id: string) => string;
}

function named(word: string, body: JsonObject): string {
  const name = typeof body.name === "string" ? body.name : text(body.supplierName);
  return (word + " " + name.trim()).trim();
}

function nameOrId(word: string, body: JsonObject, id: string): string {
  const name = text(body.name).trim();
  return word + " " + (name || id);
}

const enc = encodeURIComponent;

// In the order they are matched.
export const KIND_RULES: readonly KindRule[] = [
  { kind: "invoice.emit", method: "POST", path: /^\/invoices$/, id: "key", label: (b) => "Venda " + formatKz(saleTotal(b)) },
  { kind: "cash.open", method: "POST", path: /^\/cash\/open$/, prefix: "cs", id: "client", label: () => "Abrir caixa" },
  {
    kind: "cash.movement",
    method: "POST",
    path: /^\/cash\/([^/]+)\/movements$/,
    prefix: "mv",
    id: "client",
    rebuild: (s) => `/cash/${enc(s)}/movements`,
    label: (b) => (b.type === "sangria" ? "Sangria " : "Entrada ") + formatKz(typeof b.amount === "number" ? b.amount : 0),
  },
  { kind: "cash.close", method: "POST", path: /^\/cash\/([^/]+)\/close$/, id: "op", rebuild: (s) => `/cash/${enc(s)}/close`, label: () => "Fechar caixa" },
  { kind: "customer.create", method: "POST", path: /^\/customers$/, prefix: "cu", id: "client", label: (b) => named("Cliente", b) },
  { kind: "customer.update", method: "PUT", path: /^\/customers\/([^/]+)$/, id: "op", rebuild: (i) => `/customers/${enc(i)}`, label: (b, i) => nameOrId("Cliente", b, i) },
  { kind: "product.create", method: "POST", path: /^\/products$/, prefix: "pd", id: "client", label: (b) => named("Produto", b) },
  { kind: "product.update", method: "PUT", path: /^\/products\/([^/]+)$/, id: "op", rebuild: (i) => `/products/${enc(i)}`, label: (b, i) => nameOrId("Produto", b, i) },
  { kind: "supplier.create", method: "POST", path: /^\/suppliers$/, prefix: "su", id: "client", label: (b) => named("Fornecedor", b) },
  {
    kind: "expense.create",
    method: "POST",
    path: /^\/expenses$/,
    prefix: "ex",
    id: "client",
    label: (b) => (typeof b.total === "number" ? "Despesa " + formatKz(b.total) : named("Despesa", b)),
  },
  { kind: "purchase.create", method: "POST", path: /^\/purchases$/, prefix: "pc", id: "client", label: (b) => named("Compra", b) },
  {
    kind: "purchase.receive",
    method: "POST",
    path: /^\/purchases\/([^/]+)\/receive$/,
    id: "op",
    rebuild: (i) => `/purchases/${enc(i)}/receive`,
    label: () => "Receber compra",
  },
  { kind: "stock.adjust", method: "POST", path: /^\/stock\/adjust$/, prefix: "ad", id: "client", label: () => "Acerto de stock" },
  { kind: "stock.transfer", method: "POST", path: /^\/stock\/transfers$/, prefix: "tr", id: "client", label: () => "Transferência" },
  { kind: "stock.count.save", method: "POST", path: /^\/stock\/counts$/, prefix: "sc", id: "client", label: () => "Inventário" },
  { kind: "stock.count.save", method: "PUT", path: /^\/stock\/counts\/([^/]+)$/, id: "op", rebuild: (i) => `/stock/counts/${enc(i)}`, label: () => "Inventário" },
  {
    kind: "stock.count.apply",
    method: "POST",
    path: /^\/stock\/counts\/([^/]+)\/apply$/,
    id: "op",
    rebuild: (i) => `/stock/counts/${enc(i)}/apply`,
    label: () => "Aplicar inventário",
  },
  {
    kind: "settings.update",
    method: "PATCH",
    path: /^\/stock\/settings$/,
    id: "settings",
    label: (b) => (b.offlineQueue ? "Ligar" : "Desligar") + " vender sem internet",
  },
];

function decode(raw: string): string | null {
  try {
    return decodeURIComponent(raw);
  } catch {
    return null;
  }
}

export function cutLabel(label: string): string {
  return label.length > MAX_LABEL ? label.slice(0, MAX_LABEL - 3) + "…" : label;
}

/** "op_" + 32 hex digits, the id of a row that is no record of its own. */
export type NewId = (prefix: string) => string;

export interface BuildInput {
  path: string;
  method: string;
  body: JsonObject | undefined;
  idempotencyKey?: string | null;
  baseUpdatedAt?: string | null;
}

/** The row a write becomes, or null when it cannot be queued. */
export function buildRow(input: BuildInput, ctx: SessionContext, newId: NewId, now: string): NewOutboxRow | null {
  if (!ctx.uid) return null;
  const method = input.method.toUpperCase();
  const bare = input.path.split("?")[0];
  const rule = KIND_RULES.find((r) => r.method === method && r.path.test(bare));
  if (!rule) return null;
  let body = input.body;
  if (rule.kind === "stock.count.apply") body = {};
  if (!body) return null;
  const captured = rule.path.exec(bare)?.[1];
  const pathId = captured === undefined ? "" : decode(captured);
  if (pathId === null) return null;

  let id: string;
  let stored: JsonObject = { ...body };
  switch (rule.id) {
    case "key":
      if (!input.idempotencyKey || !isObject(body.customer) || !Array.isArray(body.items)) return null;
      id = input.idempotencyKey;
      break;
    case "client": {
      const own = body.id;
      id = typeof own === "string" && CLIENT_ID.test(own) ? own : newId(rule.prefix ?? "op");
      stored.id = id;
      break;
    }
    case "op":
      id = newId("op");
      break;
    case "settings":
      if (Object.keys(body).length !== 1 || typeof body.offlineQueue !== "boolean") return null;
      id = ("st_offlineQueue_" + ctx.tenantId.replace(/[^A-Za-z0-9_-]/g, "_")).slice(0, 64);
      stored = { offlineQueue: body.offlineQueue };
      break;
  }
  if (rule.kind === "purchase.receive") stored = { warehouseId: text(body.warehouseId), items: list(body.items) };
  if (rule.kind === "stock.count.apply") stored = { id: pathId };
  if (rule.kind === "stock.count.save" && method === "PUT") stored.id = pathId;

  const row: NewOutboxRow = {
    id,
    kind: rule.kind,
    body: stored,
    path: rule.rebuild ? rule.rebuild(pathId) : input.path,
    method: rule.method,
    uid: ctx.uid,
    tenantId: ctx.tenantId,
    storeId: ctx.storeId,
    postoId: ctx.postoId,
    createdAt: now,
    status: "pending",
    label: cutLabel(rule.label(stored, pathId)),
  };
  if (ctx.userName) row.userName = ctx.userName;
  if ((rule.kind === "customer.update" || rule.kind === "product.update") && input.baseUpdatedAt) row.baseUpdatedAt = input.baseUpdatedAt;
  return row;
}

/** The decoded id in a row's path at the given pattern, or "". */
function idInPath(row: Pick<OutboxRow, "path">, pattern: RegExp): string {
  const raw = pattern.exec(row.path.split("?")[0])?.[1];
  return raw === undefined ? "" : (decode(raw) ?? raw);
}

export const cashSessionOfPath = (row: Pick<OutboxRow, "path">) => idInPath(row, /^\/cash\/([^/]+)\/(?:movements|close)$/);
export const recordIdOfPath = (row: Pick<OutboxRow, "path">) => idInPath(row, /^\/[a-z]+\/([^/]+)(?:\/receive)?$/);

/** The session a sale was sold in, from its body. */
export function saleSession(body: JsonObject): string {
  return isObject(body.pos) ? text(body.pos.cashSessionId) : "";
}

type TargetRow = Pick<OutboxRow, "id" | "kind" | "path" | "body" | "tenantId"> & { target?: string };

const ownId = (word: string) => (row: TargetRow) => word + ":" + row.id;
const pathId = (word: string) => (row: TargetRow) => word + ":" + recordIdOfPath(row);

const TARGET_OF: Readonly<Record<OutboxKind, (row: TargetRow) => string>> = {
  "invoice.emit": ownId("sale"),
  "cash.open": ownId("cash"),
  "cash.movement": ownId("cashmove"),
  "cash.close": (row) => "cashclose:" + cashSessionOfPath(row),
  "customer.create": ownId("customer"),
  "customer.update": pathId("customer"),
  "product.create": ownId("product"),
  "product.update": pathId("product"),
  "supplier.create": ownId("supplier"),
  "expense.create": ownId("expense"),
  "purchase.create": ownId("purchase"),
  "purchase.receive": pathId("purchasereceive"),
  "stock.adjust": ownId("adjust"),
  "stock.transfer": ownId("transfer"),
  "stock.count.save": (row) => "count:" + (text(row.body?.id) || row.id),
  "stock.count.apply": (row) => "countapply:" + text(row.body?.id),
  "settings.update": (row) => "settings:" + row.tenantId,
};

export function outboxTarget(row: TargetRow): string {
  return row.target || TARGET_OF[row.kind](row);
}

const productsOf = (items: unknown) =>
  list(items)
    .map((i) => (isObject(i) ? text(i.productId) : ""))
    .filter(Boolean)
    .map((p) => "product:" + p);

/** The targets a row needs to have reached the service first. Besides the table's own rules, a
 * purchase or an expense needs its supplier and a purchase or a count its products. */
export function parentsOf(row: Pick<OutboxRow, "kind" | "path" | "body">): string[] {
  const b = row.body ?? {};
  const supplier = text(b.supplierId) ? ["supplier:" + text(b.supplierId)] : [];
  switch (row.kind) {
    case "invoice.emit":
      return [...(saleSession(b) ? ["cash:" + saleSession(b)] : []), ...productsOf(b.items)];
    case "cash.movement":
    case "cash.close":
      return ["cash:" + cashSessionOfPath(row)];
    case "customer.update":
      return ["customer:" + recordIdOfPath(row)];
    case "product.update":
      return ["product:" + recordIdOfPath(row)];
    case "purchase.receive":
      return ["purchase:" + recordIdOfPath(row), ...productsOf(b.items)];
    case "stock.adjust":
      return text(b.productId) ? ["product:" + text(b.productId)] : [];
    case "stock.transfer":
      return productsOf(b.items);
    case "stock.count.apply":
      return ["count:" + text(b.id)];
    case "purchase.create":
      return [...supplier, ...productsOf(b.items)];
    case "expense.create":
      return supplier;
    case "stock.count.save":
      return productsOf(b.lines);
    default:
      return [];
  }
}

export type Blocker = { row: OutboxRow; kind: "parent" } | { row: OutboxRow; kind: "sales"; count: number };

function belongsToSession(row: OutboxRow, session: string): boolean {
  if (row.kind === "invoice.emit") return saleSession(row.body) === session;
  return row.kind === "cash.movement" && row.path.includes("/cash/" + session + "/");
}

/** What keeps a row from being sent: a create it needs still in the outbox, or, for a closing, the
 * sales and movements of its session. `rows` is the whole outbox in ascending `seq`. */
export function findBlocker(row: OutboxRow, rows: readonly OutboxRow[]): Blocker | null {
  const parents = new Set(parentsOf(row));
  const target = outboxTarget(row);
  for (const p of rows) {
    if (p.id === row.id || p.seq > row.seq) continue;
    if (!CREATE_KINDS.has(p.kind) || !parents.has(outboxTarget(p))) continue;
    if (p.kind === row.kind && outboxTarget(p) === target) continue;
    return { row: p, kind: "parent" };
  }
  if (row.kind === "cash.close") {
    const session = cashSessionOfPath(row);
    const held = rows.filter((r) => r.id !== row.id && belongsToSession(r, session));
    if (held.length > 0) return { row: held[0], kind: "sales", count: held.length };
  }
  return null;
}
