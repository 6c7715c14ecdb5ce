// App Check: one start and one token answer per page life, shared by every request. When anything
// about it fails the page goes on without the header (tolerant mode) and the service decides.

import { identity, type AppCheckHandle } from "../identity/index";

export const APP_CHECK_WAIT_MS = 3000;
export const APP_CHECK_RESEND_WAIT_MS = 15000;
export const APP_CHECK_WARM_WAIT_MS = 30000;

let startPromise: Promise<AppCheckHandle | null> | null = null;
let tokenPromise: Promise<string | null> | null = null;
let tolerant = false;
let heldToken: string | null | undefined;

/** A page served over http(s) from this machine or the local network. The shipped program's own
 * origin (`zuvarento://localhost`) also has the host name localhost but is no development origin. */
export function isDevelopmentOrigin(origin: string | undefined = globalThis.location?.href): boolean {
  if (!origin) return false;
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return false;
  const host = url.hostname.toLowerCase();
  return host === "localhost" || host === "127.0.0.1" || host.endsWith(".local");
}

function startAppCheck(): Promise<AppCheckHandle | null> {
  startPromise ??= (async () => {
    if (isDevelopmentOrigin()) return null;
    try {
      return await identity().startAppCheck();
    } catch (error) {
      console.warn("[Security] App Check em modo tolerante (não-bloqueante):", error);
      tolerant = true;
      return null;
    }
  })();
  return startPromise;
}

function requestToken(forceRefresh: boolean): Promise<string | null> {
  return (async () => {
    const handle = await startAppCheck();
    if (!handle) return null;
    try {
      const token = (await handle.getToken(forceRefresh)) || null;
      heldToken = token;
      return token;
    } catch {
      tolerant = true;
      return null;
    }
  })();
}

function raceWait(token: Promise<string | null>, waitMs: number): Promise<string | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), waitMs);
  });
  // The timer winning does not cancel the token request: later waits reuse it.
  return Promise.race([token, timeout]).finally(() => clearTimeout(timer));
}

export function waitAppCheckToken(waitMs: number = APP_CHECK_WAIT_MS): Promise<string | null> {
  if (tolerant) return Promise.resolve(null);
  tokenPromise ??= requestToken(false);
  return raceWait(tokenPromise, waitMs);
}

/**
 * The service refused `refused`: the resend then waits for a fresh token instead of sending the
 * refused one again. Concurrent refusals of the same token start one new request.
 */
export function renewAppCheckToken(refused: string | null): void {
  if (tolerant || refused === null || heldToken !== refused) return;
  heldToken = undefined;
  tokenPromise = requestToken(true);
}

export async function warmAppCheck(): Promise<void> {
  try {
    await waitAppCheckToken(APP_CHECK_WARM_WAIT_MS);
  } catch {
    /* nothing to report: requests find tolerant mode or no token */
  }
}

export function isAppCheckTolerant(): boolean {
  return tolerant;
}

/** Test seam: a new page life. */
export function resetAppCheckForTest(): void {
  startPromise = null;
  tokenPromise = null;
  tolerant = false;
  heldToken = undefined;
}
