// The idempotency key of a document being issued from a form (the editor, the counter). One key is
// one body: the service refuses the key with another body. So a form sent again unchanged goes with
// its key (a lost answer then answers the document already issued), and a changed form goes with a
// new one. After a failure whose outcome is unknown (no answer, a time-out, trouble on the service)
// the service is asked about the key before anything else is sent: the document may exist.
import { ApiError } from "../core/api/errors";
import { uuidV4 } from "../core/api/helpers";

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

export const alreadyIssuedText = (number: string) => "A " + number + " já foi emitida";

/** The number of the document issued under the key, "" when none was, or null when the service
 * could not be asked. */
export async function issuedUnder(key: string, byKey: (key: string) => Promise<{ invoice?: Record<string, unknown> }>): Promise<string | null> {
  try {
    const answer = await byKey(key);
    const number = answer?.invoice?.invoiceNumber;
    return typeof number === "string" ? number : "";
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return "";
    return null;
  }
}
