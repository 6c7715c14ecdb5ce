// The idempotency key of a document being issued from a form (the editor, the counter). One key is
// one body: the service refuses the key with another body. So a form sent again unchanged goes with
// its key (a lost answer then answers the document already issued), and a changed form goes with a
// new one. After a failure whose outcome is unknown (no answer, a time-out, trouble on the service)
// the service is asked about the key before anything else is sent: the document may exist.
// The key lives with the document being made (a draft, a cart, the credit note of one document) in
// this computer's storage, from before it is first sent until the service has issued under it: a
// dialog closed and opened again, or the page reloaded, still asks about it.
import { useMemo } from "react";
import { ApiError } from "../core/api/errors";
import { uuidV4 } from "../core/api/helpers";
import { readLocalJson, removeLocal, writeLocalJson } from "../core/session/local";

export interface IssueKey {
  key: string;
  /** The body last sent under the key, as compared (null: the key was never sent). */
  sent: string | null;
  /** The last send under the key ended without knowing whether the service issued it. */
  unknown: boolean;
}

export const freshIssueKey = (): IssueKey => ({ key: uuidV4(), sent: null, unknown: false });

/** The body as the service compares it: the time of sale a queued resend adds is left out. */
export function comparedBody(body: object): string {
  const b = { ...(body as Record<string, unknown>) };
  if (typeof b.pos === "object" && b.pos !== null) {
    const pos = { ...(b.pos as Record<string, unknown>) };
    delete pos.soldOfflineAt;
    b.pos = pos;
  }
  return JSON.stringify(b);
}

/** The key to send this body under: the same one while the body is the one first sent with it. */
export function keyForBody(state: IssueKey, body: object): IssueKey {
  const text = comparedBody(body);
  if (state.sent !== null && state.sent !== text) return { key: uuidV4(), sent: text, unknown: false };
  return { ...state, sent: text, unknown: false };
}

/** Whether a failed send may still have issued the document. */
export { outcomeUnknown } from "../core/api/writeKey";

export const ISSUE_KEY_PREFIX = "zuvarento.issue.";

function storedIssueKey(value: unknown): IssueKey | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.key !== "string" || v.key === "" || typeof v.sent !== "string") return null;
  return { key: v.key, sent: v.sent, unknown: v.unknown === true };
}

/** The key of one document being made, read from and written through to this computer's storage:
 * a key that was sent is kept until it is replaced by a fresh one (after an issue). */
export interface IssueKeySlot {
  current: IssueKey;
}

export function issueKeySlot(name: string): IssueKeySlot {
  const storageKey = ISSUE_KEY_PREFIX + name;
  let held = storedIssueKey(readLocalJson(storageKey)) ?? freshIssueKey();
  return {
    get current() {
      return held;
    },
    set current(next: IssueKey) {
      held = next;
      if (next.sent === null) removeLocal(storageKey);
      else writeLocalJson(storageKey, next);
    },
  };
}

/** The slot of `name` for a component's life, read again when the name changes. */
export function useIssueKeySlot(name: string): IssueKeySlot {
  return useMemo(() => issueKeySlot(name), [name]);
}

/** The state to hold while a body is on its way under the key: until an answer says otherwise,
 * the outcome is unknown (a reload in the middle asks about the key). */
export const inFlight = (state: IssueKey): IssueKey => ({ ...state, unknown: true });

export const alreadyIssuedText = (number: string) => "A " + number + " já foi emitida";

/** The number of the document issued under the key, "" when none was, or null when the service
 * could not be asked. */
export async function issuedUnder(key: string, byKey: (key: string) => Promise<{ local?: { invoiceNumber?: unknown } | null }>): Promise<string | null> {
  try {
    // The service answers the document as it keeps it (`local`), as its lookup by number does.
    const answer = await byKey(key);
    const number = answer?.local?.invoiceNumber;
    return typeof number === "string" ? number : "";
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return "";
    return null;
  }
}
