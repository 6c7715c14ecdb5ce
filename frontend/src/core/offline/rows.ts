// The outbox row: one write made while the service was out of reach, waiting to be sent.

/** Whose row it is: the user, the company, the store and the till it was queued in. */
export interface SessionContext {
  uid: string;
  tenantId: string;
  storeId: string | null;
  postoId: string | null;
  userName: string;
}

export type OutboxKind =
  | "invoice.emit"
  | "cash.open"
  | "cash.movement"
  | "cash.close"
  | "customer.create"
  | "customer.update"
  | "product.create"
  | "product.update"
  | "supplier.create"
  | "expense.create"
  | "purchase.create"
  | "purchase.receive"
  | "stock.adjust"
  | "stock.transfer"
  | "stock.count.save"
  | "stock.count.apply"
  | "settings.update";

export type OutboxStatus = "pending" | "sending" | "failed" | "conflict";

export interface OutboxError {
  code: string;
  message: string;
  current?: unknown;
}

export type JsonObject = Record<string, unknown>;

export interface OutboxRow {
  id: string;
  kind: OutboxKind;
  body: JsonObject;
  path: string;
  method: "POST" | "PUT" | "PATCH";
  uid: string;
  tenantId: string;
  storeId: string | null;
  postoId: string | null;
  userName?: string;
  createdAt: string;
  status: OutboxStatus;
  label: string;
  seq: number;
  target: string;
  baseUpdatedAt?: string;
  error?: OutboxError;
  waitingFor?: string;
  /** When a pass first put the row on the wire: from then on the service may hold it. */
  triedAt?: string;
}

/** A row as built, before the queue gives it its place and target. */
export type NewOutboxRow = Omit<OutboxRow, "seq" | "target"> & { seq?: number; target?: string };

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export const text = (value: unknown): string => (typeof value === "string" ? value : "");
export const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
export const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
