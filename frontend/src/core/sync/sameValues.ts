// Whether the service already holds what a queued update would write: then its conflict is no
// conflict. Members only the service has (times, totals) do not count at the top level.

const empty = (v: unknown) => v === undefined || v === null || v === "";
const isPlain = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function equal(a: unknown, b: unknown): boolean {
  if (empty(a) && empty(b)) return true;
  if (typeof a === "number" && typeof b === "number") return Math.abs(a - b) < 1e-9;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => equal(x, b[i]));
  if (isPlain(a) && isPlain(b)) return [...new Set([...Object.keys(a), ...Object.keys(b)])].every((k) => equal(a[k], b[k]));
  return a === b;
}

export function sameValues(local: unknown, server: unknown): boolean {
  if (!isPlain(local) || !isPlain(server)) return false;
  return Object.keys(local).every((k) => k === "id" || equal(local[k], server[k]));
}
