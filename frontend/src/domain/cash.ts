// Cash sessions: the records, and the arithmetic of expected cash at closing (the service's rule,
// which a closing made without network repeats).
import { formatKz } from "./format";
import { round2 } from "./money";

export const CASH = "Dinheiro";

export type Amounts = Record<string, number>;

export type Movement = "entrada" | "sangria";

export interface CashMovement {
  id?: string;
  type: Movement;
  amount: number;
  reason: string;
  by?: string;
  at?: string;
}

export interface CashSales {
  count: number;
  total: number;
  refunds?: number;
  /** Kz handed back out of the till's cash for credit notes. */
  refundsTotal?: number;
  byMethod?: Amounts;
}

export interface CashSession {
  id: string;
  storeId?: string;
  postoId?: string | null;
  uid?: string;
  name?: string | null;
  openingFloat: number;
  movements?: CashMovement[];
  status: "OPEN" | "CLOSED" | string;
  openedAt?: string;
  closedAt?: string | null;
  closedByName?: string;
  sales?: CashSales;
  expected?: Amounts;
  declared?: Amounts;
  difference?: Amounts;
  notes?: string;
  autoClosed?: boolean;
  recountedAt?: string | null;
  recountedByName?: string | null;
  _pending?: boolean;
}

/** The counting fields: cash first, then every other method that has sales in the session. */
export function countedMethods(session: Pick<CashSession, "sales">): string[] {
  return [CASH, ...Object.keys(session.sales?.byMethod ?? {}).filter((m) => m !== CASH)];
}

/** The methods of a closed session's result: those expected, then those only declared. */
export function resultMethods(session: Pick<CashSession, "expected" | "declared">): string[] {
  const expected = Object.keys(session.expected ?? {});
  return [...expected, ...Object.keys(session.declared ?? {}).filter((m) => !expected.includes(m))];
}

const amount = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The service's rule: each method's sales net of change; the cash also holds the float and the
 * movements, less the refunds paid out of it. */
export function expectedAmounts(session: Pick<CashSession, "openingFloat" | "movements" | "sales">): Amounts {
  const expected: Amounts = {};
  for (const [method, value] of Object.entries(session.sales?.byMethod ?? {})) expected[method] = amount(value);
  let moved = 0;
  for (const m of session.movements ?? []) moved += m.type === "sangria" ? -amount(m.amount) : m.type === "entrada" ? amount(m.amount) : 0;
  expected[CASH] = round2((expected[CASH] ?? 0) + amount(session.openingFloat) + moved - amount(session.sales?.refundsTotal));
  return expected;
}

/**
 * Why a sangria cannot leave the till: more than the cash the drawer is expected to hold (float, cash sales
 * net of change and entradas, less sangrias and cash refunds), as the service refuses it; or null.
 */
export function sangriaProblem(session: Pick<CashSession, "openingFloat" | "movements" | "sales">, amount: number): string | null {
  const inDrawer = Math.max(0, expectedAmounts(session)[CASH] ?? 0);
  if (Math.round(round2(amount) * 100) <= Math.round(inDrawer * 100)) return null;
  return "A sangria passa o dinheiro que há na caixa (" + formatKz(inDrawer) + "): o movimento não foi registado.";
}

export interface ClosingFigures {
  expected: Amounts;
  difference: Amounts;
  total: number;
}

export function closingFigures(session: Pick<CashSession, "openingFloat" | "movements" | "sales">, declared: Amounts): ClosingFigures {
  const expected = expectedAmounts(session);
  const difference: Amounts = {};
  let total = 0;
  for (const m of resultMethods({ expected, declared })) {
    difference[m] = round2((declared[m] ?? 0) - (expected[m] ?? 0));
    total += difference[m];
  }
  return { expected, difference, total: round2(total) };
}

/** The total difference of a closed session as the service answered it. */
export function totalDifference(session: Pick<CashSession, "expected" | "declared" | "difference">): number {
  let total = 0;
  for (const m of resultMethods(session)) {
    const d = session.difference?.[m];
    total += typeof d === "number" ? d : round2((session.declared?.[m] ?? 0) - (session.expected?.[m] ?? 0));
  }
  return round2(total);
}
