// The rules of the activity page: the kinds of entry, where an entry or a till was, the log's query
// and the whole-log read of the exports, the CSV, and the sums and fields of the till sessions.
import { activityApi } from "../../core/api/endpoints";
import type { CashSession } from "../../domain/cash";
import type { CsvCell } from "../../shell/format/csv";
import { luandaDateTime } from "../../print/reportText";
import { PAYMENT_METHODS } from "../../domain/constants";
import type { ActivityEntry, ActivityMeta } from "../reportTypes";
import { presetRange } from "../sales/reportRules";

export const ACTIVITY_KINDS: readonly { kind: string; filter: string; badge: string; colour: string }[] = [
  { kind: "sale", filter: "Vendas e documentos", badge: "Venda", colour: "green" },
  { kind: "cash", filter: "Caixa", badge: "Caixa", colour: "orange" },
  { kind: "login", filter: "Entradas e saídas", badge: "Entrada", colour: "blue" },
  { kind: "stock", filter: "Stock", badge: "Stock", colour: "purple" },
  { kind: "purchase", filter: "Compras e fornecedores", badge: "Compra", colour: "teal" },
  { kind: "catalog", filter: "Produtos, clientes e categorias", badge: "Catálogo", colour: "gray" },
  { kind: "expense", filter: "Despesas", badge: "Despesa", colour: "red" },
  { kind: "team", filter: "Equipa e lojas", badge: "Equipa", colour: "cyan" },
  { kind: "settings", filter: "Definições", badge: "Definição", colour: "yellow" },
  { kind: "ruxi", filter: "Ruxi", badge: "Ruxi", colour: "pink" },
];

const kindOf = (kind: string) => ACTIVITY_KINDS.find((k) => k.kind === kind);

/** A kind not in the table shows as its own key on a gray badge. */
export function kindBadge(kind: string): { label: string; colour: string } {
  const k = kindOf(kind);
  return k ? { label: k.badge, colour: k.colour } : { label: kind, colour: "gray" };
}

/** The kind's filter label, else its key. */
export const kindName = (kind: string) => kindOf(kind)?.filter ?? kind;

/** The store's and the station's names joined by " · ", or "—". */
export function whereText(storeId: string | null | undefined, postoId: string | null | undefined, meta: ActivityMeta | null | undefined): string {
  const store = storeId ? meta?.stores.find((s) => s.id === storeId)?.name : undefined;
  const posto = postoId ? meta?.postos.find((p) => p.id === postoId)?.name : undefined;
  return [store, posto].filter(Boolean).join(" · ") || "—";
}

/** Each word's first letter in capitals: "gerente" → "Gerente". */
export const roleText = (role: string | null | undefined) => (role ?? "").replace(/(^|[\s_-])(\p{L})/gu, (_, sep: string, c: string) => sep + c.toUpperCase());

export interface ActivityFilters {
  from: string;
  to: string;
  kind: string;
  actorUid: string;
  storeId: string;
}

/** The reports' "Últimos 7 dias": seven days ending today in Luanda time, today included. */
export function defaultActivityFilters(now: Date = new Date()): ActivityFilters {
  return { ...presetRange("7d", now), kind: "", actorUid: "", storeId: "" };
}

export interface ActivityPage {
  items: ActivityEntry[];
  next?: string | null;
}

type ListActivity = (query: Record<string, string | number>) => Promise<ActivityPage>;

const listActivity: ListActivity = (query) => activityApi.list(query) as unknown as Promise<ActivityPage>;

/** The filters with their empty values left out, and the cursor and page size when given. */
export function activityQuery(f: ActivityFilters, after?: string | null, limit?: number): Record<string, string | number> {
  const q: Record<string, string | number> = {};
  for (const [key, value] of Object.entries(f)) if (value) q[key] = value;
  if (after) q.after = after;
  if (limit) q.limit = limit;
  return q;
}

export const COLLECT_PAGES = 20;
export const COLLECT_PAGE_SIZE = 200;

/** The whole filtered log for the exports: at most 20 pages of 200, truncated when the 20th still had a next. */
export async function collectActivity(f: ActivityFilters, list: ListActivity = listActivity): Promise<{ entries: ActivityEntry[]; truncated: boolean }> {
  const entries: ActivityEntry[] = [];
  let after: string | null | undefined;
  for (let page = 1; page <= COLLECT_PAGES; page++) {
    const answer = await list(activityQuery(f, after, COLLECT_PAGE_SIZE));
    entries.push(...(answer.items ?? []));
    after = answer.next;
    if (!after) return { entries, truncated: false };
  }
  return { entries, truncated: true };
}

export const CSV_TRUNCATED_NOTE = `O período tem mais registos do que cabem neste ficheiro (os primeiros ${COLLECT_PAGES * COLLECT_PAGE_SIZE}): escolha um período mais curto, ou filtre por pessoa, loja ou tipo, para ver todos.`;

/** The CSV's rows; a cut export says so on its last row. */
export function activityCsv(entries: readonly ActivityEntry[], meta: ActivityMeta | null, truncated = false): CsvCell[][] {
  return [
    ["Data", "Hora real", "Pessoa", "Papel", "Loja/posto", "Tipo", "Acção", "Descrição", "Valor"],
    ...entries.map((e) => [
      luandaDateTime(e.at),
      e.occurredAt ? luandaDateTime(e.occurredAt) : "",
      e.actor?.name ?? "",
      e.actor?.role ?? "",
      whereText(e.storeId, e.postoId, meta),
      kindName(e.kind),
      e.action,
      e.summary,
      typeof e.amount === "number" ? e.amount : "",
    ]),
    ...(truncated ? [[CSV_TRUNCATED_NOTE]] : []),
  ];
}

const amountOf = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const sum = (m: Record<string, unknown> | undefined) => Object.values(m ?? {}).reduce<number>((a, v) => a + amountOf(v), 0);

/** Counted, expected and difference of a closed till, summed over every method. */
export function tillSums(s: Pick<CashSession, "declared" | "expected" | "difference">) {
  return { declared: sum(s.declared), expected: sum(s.expected), difference: sum(s.difference) };
}

export const differenceIsZero = (n: number) => Math.abs(n) < 0.01;

/** One row per method found in expected or declared, the expected ones first, each once. */
export function tillMethodRows(s: Pick<CashSession, "declared" | "expected" | "difference">) {
  const methods = [...new Set([...Object.keys(s.expected ?? {}), ...Object.keys(s.declared ?? {})])];
  return methods.map((method) => ({
    method,
    declared: amountOf(s.declared?.[method]),
    expected: amountOf(s.expected?.[method]),
    difference: amountOf(s.difference?.[method]),
  }));
}

/** The recount's fields: the expected methods and "Dinheiro", each once, only the known methods. */
export function recountMethods(s: Pick<CashSession, "expected">): string[] {
  const known = new Set<string>(PAYMENT_METHODS);
  return [...new Set([...Object.keys(s.expected ?? {}), "Dinheiro"])].filter((m) => known.has(m));
}

/** The close column's badge: none while open. */
export function closeBadge(s: Pick<CashSession, "status" | "autoClosed" | "recountedAt">): { text: string; colour: string } | null {
  if (s.status === "OPEN" || !s.autoClosed) return null;
  return s.recountedAt ? { text: "Automático, contada", colour: "orange" } : { text: "Fechada automaticamente", colour: "orange" };
}
