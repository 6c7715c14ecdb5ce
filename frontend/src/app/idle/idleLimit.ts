// How long a station may stay untouched before its staff member is signed out.

export const DEFAULT_IDLE_MINUTES = 15;
export const MAX_IDLE_MINUTES = 480;
export const IDLE_CHECK_MS = 15_000;

/** The stored limit when it is a finite number of at least 1 (at most 480), else 15. */
export function idleLimitMinutes(stored: string | null): number {
  const n = stored === null || stored.trim() === "" ? NaN : Number(stored);
  return Number.isFinite(n) && n >= 1 ? Math.min(n, MAX_IDLE_MINUTES) : DEFAULT_IDLE_MINUTES;
}
