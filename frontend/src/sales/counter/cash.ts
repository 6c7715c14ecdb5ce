// Cash sessions as the counter keeps them: the stored copy of the last answer per station and the
// checks of a movement.
import { readLocalJson, writeLocalJson } from "../../core/session/local";
import type { CashSession } from "../../domain/cash";

export interface CashCurrent {
  session: CashSession | null;
  offlineQueue: boolean;
  allowNegative: boolean;
}

export function cashKey(postoId: string | null | undefined): string {
  return "zuvarento.cache.cash." + (postoId ? postoId : "web");
}

/** The stored copy counts only as an object with a `session` member and a boolean `offlineQueue`. */
export function readCashCopy(postoId: string | null | undefined): CashCurrent | null {
  const v = readLocalJson(cashKey(postoId));
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (!("session" in r) || typeof r.offlineQueue !== "boolean") return null;
  return { session: (r.session ?? null) as CashSession | null, offlineQueue: r.offlineQueue, allowNegative: r.allowNegative === true };
}

export function writeCashCopy(postoId: string | null | undefined, current: CashCurrent): void {
  writeLocalJson(cashKey(postoId), { session: current.session, offlineQueue: current.offlineQueue, allowNegative: current.allowNegative });
}

export const MOVEMENT_PROBLEM_TEXT = "Indique o valor e o motivo.";

export function movementProblem(amount: number | null, reason: string): string | null {
  return !amount || reason.trim().length < 2 ? MOVEMENT_PROBLEM_TEXT : null;
}

/** The error's own message, else the action's fallback text. */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
