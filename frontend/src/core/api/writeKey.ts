// The key of a write sent from a form that the user may press again. One key is one body: pressed
// again with the same body after a failure whose outcome is unknown (no answer, a time-out, trouble
// on the service), the write goes with its first key, so the service answers what it did the first
// time instead of doing it twice. An answer ends the key; a changed body takes a new one.
import { ApiError, isNetworkError } from "./errors";
import { uuidV4 } from "./helpers";

/** Whether a failed send may still have been carried out by the service. */
export function outcomeUnknown(error: unknown): boolean {
  if (isNetworkError(error)) return true;
  if (!(error instanceof ApiError)) return false;
  return error.status === 408 || error.status === 429 || error.status >= 500;
}

export interface WriteKey {
  /** The key to send `body` under. */
  keyFor: (body: unknown) => string;
  /** After the send, with its failure if it failed: only an unknown outcome keeps the key. */
  settle: (failure?: unknown) => void;
}

export function writeKey(): WriteKey {
  let held: { key: string; body: string } | null = null;
  return {
    keyFor: (body) => {
      const text = JSON.stringify(body ?? null);
      if (held?.body !== text) held = { key: uuidV4(), body: text };
      return held.key;
    },
    settle: (failure) => {
      if (failure === undefined || !outcomeUnknown(failure)) held = null;
    },
  };
}
