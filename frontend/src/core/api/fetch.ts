// The request layers: App Check, session and store headers with one renewal on 401, and the JSON
// reader that turns every failure into an ApiError.
//
// Only a rejection of the web view's fetch itself counts as "no network". Such rejections are
// recorded in `fetchFailures`; any other error met on the way (a bad address, a fault in this code)
// is passed on as it is, so a fault is never mistaken for a lost connection.

import { isFetchFailure, markOffline, markOnline } from "../network";
import { getIdToken, getRefreshToken, getSelectedStoreId, readStationStoreId, renewSessionTokens, sessionGeneration } from "../session";
import { renewAppCheckToken, waitAppCheckToken, APP_CHECK_RESEND_WAIT_MS, APP_CHECK_WAIT_MS } from "./appCheck";
import { ApiError, errorFromAnswer, networkError } from "./errors";
import { uuidV4 } from "./helpers";
import { apiUrl } from "./url";

const fetchFailures = new WeakSet<object>();

function failedFetch(cause?: unknown): TypeError {
  const error = new TypeError("Failed to fetch", cause === undefined ? undefined : { cause });
  fetchFailures.add(error);
  return error;
}

/** True for a rejection of the fetch itself (recorded by `appCheckFetch`), not for other errors. */
export function isRecordedFetchFailure(error: unknown): boolean {
  return typeof error === "object" && error !== null && fetchFailures.has(error);
}

function isAbort(error: unknown, init?: RequestInit): boolean {
  return (error as { name?: unknown } | null)?.name === "AbortError" || init?.signal?.aborted === true;
}

async function send(url: string, init: RequestInit | undefined, headers: Headers): Promise<Response> {
  // Checked before sending so that a malformed address surfaces as the fault it is.
  new URL(url, globalThis.location?.href);
  try {
    return await fetch(url, { ...init, headers });
  } catch (error) {
    if (!isAbort(error, init) && isFetchFailure(error) && typeof error === "object" && error !== null) {
      fetchFailures.add(error);
    }
    throw error;
  }
}

async function appCheckCode(answer: Response): Promise<string | null> {
  if (answer.status !== 401) return null;
  try {
    const body: unknown = await answer.clone().json();
    const code = (body as { code?: unknown } | null)?.code;
    return typeof code === "string" && code.startsWith("APP_CHECK_") ? code : null;
  } catch {
    return null;
  }
}

async function withAppCheck(init: RequestInit | undefined, waitMs: number): Promise<{ headers: Headers; token: string | null }> {
  const headers = new Headers(init?.headers);
  const token = await waitAppCheckToken(waitMs);
  if (token) headers.set("X-Firebase-AppCheck", token);
  return { headers, token };
}

export async function appCheckFetch(url: string, init?: RequestInit): Promise<Response> {
  const address = apiUrl(url);
  const first = await withAppCheck(init, APP_CHECK_WAIT_MS);
  let answer: Response;
  try {
    answer = await send(address, init, first.headers);
  } catch (error) {
    if (isRecordedFetchFailure(error)) markOffline();
    throw error;
  }
  markOnline();
  if (!(await appCheckCode(answer))) return answer;

  renewAppCheckToken(first.token);
  const again = await withAppCheck(init, APP_CHECK_RESEND_WAIT_MS);
  if (!again.token) return answer;
  return send(address, init, again.headers);
}

function isMultipart(body: BodyInit | null | undefined): boolean {
  return typeof FormData !== "undefined" && body instanceof FormData;
}

function sessionInit(init: RequestInit | undefined): RequestInit {
  const headers = new Headers(init?.headers);
  const idToken = getIdToken();
  if (idToken) headers.set("Authorization", "Bearer " + idToken);
  if (!headers.has("X-Store-Id")) {
    const storeId = readStationStoreId() ?? getSelectedStoreId();
    if (storeId) headers.set("X-Store-Id", storeId);
  }
  if (init?.body != null && !isMultipart(init.body) && !headers.has("Content-Type")) {
    // Bytes are never JSON: a Blob keeps its own type, or goes as opaque bytes.
    const bytes = typeof Blob !== "undefined" && init.body instanceof Blob;
    headers.set("Content-Type", bytes ? (init.body as Blob).type || "application/octet-stream" : "application/json");
  }
  return { ...init, headers };
}

// One renewal at a time per session: a new session never waits on the renewal of the one before.
let renewal: { of: number; done: Promise<boolean> } | null = null;

export function refreshSession(): Promise<boolean> {
  const refreshToken = getRefreshToken();
  if (!refreshToken) return Promise.resolve(false);
  const of = sessionGeneration();
  if (renewal?.of === of) return renewal.done;
  const mine: { of: number; done: Promise<boolean> } = { of, done: Promise.resolve(false) };
  renewal = mine;
  mine.done = (async () => {
    try {
      const answer = await appCheckFetch("/api/auth/proxy/refresh", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refreshToken }),
      });
      if (!answer.ok) return false;
      const body = (await answer.json().catch(() => null)) as { idToken?: unknown; refreshToken?: unknown } | null;
      if (typeof body?.idToken !== "string" || !body.idToken || typeof body.refreshToken !== "string" || !body.refreshToken) {
        return false;
      }
      return renewSessionTokens(of, body.idToken, body.refreshToken);
    } finally {
      if (renewal === mine) renewal = null;
    }
  })();
  return mine.done;
}

function asFailedFetch(error: unknown): unknown {
  return isRecordedFetchFailure(error) ? failedFetch(error) : error;
}

/** Every write goes with a key, its own unless the caller gave one: the web engine may send a POST
 * again by itself when a kept-alive connection closes before the answer, and the key makes that
 * resend, and the renewal's resend below, the same write for the service. */
function withWriteKey(init: RequestInit | undefined): RequestInit | undefined {
  const method = (init?.method ?? "GET").toUpperCase();
  if (method === "GET" || method === "HEAD") return init;
  const headers = new Headers(init?.headers);
  if (headers.has("Idempotency-Key")) return init;
  headers.set("Idempotency-Key", uuidV4());
  return { ...init, headers };
}

export async function authFetch(url: string, request?: RequestInit): Promise<Response> {
  const init = withWriteKey(request);
  const of = sessionGeneration();
  const answer = await appCheckFetch(url, sessionInit(init));
  if (answer.status !== 401) return answer;
  // Sent again only within the session it was first sent in: after a sign-out and another sign-in
  // the request would go out as another user.
  if (sessionGeneration() !== of) return answer;
  let renewed: boolean;
  try {
    renewed = await refreshSession();
  } catch (error) {
    throw asFailedFetch(error);
  }
  if (!renewed || sessionGeneration() !== of) return answer;
  try {
    return await appCheckFetch(url, sessionInit(init));
  } catch (error) {
    throw asFailedFetch(error);
  }
}

/** How long a request may take, answer included, before it is given up: a hung service must not
 * leave a button spinning. A write's key makes trying it again safe. Files get longer. */
export const REQUEST_TIME_LIMIT_MS = 30_000;
export const UPLOAD_TIME_LIMIT_MS = 300_000;
export const REQUEST_TIMEOUT_TEXT = "O serviço não respondeu a tempo. Tente de novo.";

function timeLimitOf(init: RequestInit | undefined): number {
  const body = init?.body;
  const file = (typeof Blob !== "undefined" && body instanceof Blob) || isMultipart(body);
  return file ? UPLOAD_TIME_LIMIT_MS : REQUEST_TIME_LIMIT_MS;
}

async function readJsonAnswer(path: string, init: RequestInit, onStatus?: (status: number) => void): Promise<{ answer: Response; text: string }> {
  let answer: Response;
  try {
    answer = await authFetch("/api" + path, init);
  } catch (error) {
    if (isRecordedFetchFailure(error)) throw networkError();
    throw error;
  }
  onStatus?.(answer.status);
  try {
    return { answer, text: await answer.text() };
  } catch (error) {
    // The connection broke while the body was on its way.
    if (isFetchFailure(error)) throw networkError();
    throw error;
  }
}

/** `onStatus` hears the answer's status as soon as it is in, before its body. */
export async function apiFetchJson<T = unknown>(path: string, init?: RequestInit, onStatus?: (status: number) => void): Promise<T> {
  // The caller's signal still cancels; the time limit cancels too. Chromium 102 has neither
  // AbortSignal.timeout nor AbortSignal.any, so the two are joined by hand.
  const bounded = new AbortController();
  const outer = init?.signal;
  const follow = () => bounded.abort();
  if (outer?.aborted) bounded.abort();
  else outer?.addEventListener("abort", follow, { once: true });
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    bounded.abort();
  }, timeLimitOf(init));
  let answer: Response;
  let text: string;
  try {
    ({ answer, text } = await readJsonAnswer(path, { ...init, signal: bounded.signal }, onStatus));
  } catch (error) {
    if (timedOut) throw new ApiError(REQUEST_TIMEOUT_TEXT, "TIMEOUT", 0);
    throw error;
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener("abort", follow);
  }
  let body: unknown;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = null;
  }
  const record = typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  if (!answer.ok || record?.success === false) throw errorFromAnswer(answer.status, record);
  return (body ?? {}) as T;
}
