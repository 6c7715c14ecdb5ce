// The page's view of the network: the web view's own flag combined with a forced-offline flag that
// the request layer raises on a failed fetch. While forced offline a health probe asks the service
// every 10 s whether it is back; while online a health check asks every 5 s whether it is still
// there, so that a stopped service shows without waiting for the next ordinary request. Changes are
// announced as the window's `online`/`offline` events.
import { apiUrl } from "./api/url";

export const PROBE_INTERVAL_MS = 10000;
export const PROBE_TIMEOUT_MS = 6000;
export const HEALTH_CHECK_INTERVAL_MS = 5000;
const LEGACY_OFFLINE_KEY = "zuvarento.network.offline";

let forcedOffline = false;
let probeTimer: ReturnType<typeof setInterval> | null = null;
let checkTimer: ReturnType<typeof setInterval> | null = null;

try {
  localStorage.removeItem(LEGACY_OFFLINE_KEY);
} catch {
  // storage may be unavailable; the key is only a leftover
}

function webViewOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

export function isOnline(): boolean {
  return webViewOnline() && !forcedOffline;
}

function announce(): void {
  window.dispatchEvent(new Event(isOnline() ? "online" : "offline"));
}

export function markOffline(): void {
  if (forcedOffline) return;
  forcedOffline = true;
  if (probeTimer === null) probeTimer = setInterval(probe, PROBE_INTERVAL_MS);
  announce();
}

export function markOnline(): void {
  if (!forcedOffline) return;
  forcedOffline = false;
  if (probeTimer !== null) clearInterval(probeTimer);
  probeTimer = null;
  announce();
}

/** A failed fetch is a TypeError; an abort is a DOMException and does not mean the network is lost. */
export function isFetchFailure(error: unknown): boolean {
  return error instanceof TypeError;
}

type HealthOutcome = "answered" | "unreachable" | "timed-out";

async function askHealth(): Promise<HealthOutcome> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    await fetch(apiUrl("/api/health"), { method: "GET", cache: "no-store", signal: controller.signal });
    return "answered";
  } catch (error) {
    return controller.signal.aborted || !isFetchFailure(error) ? "timed-out" : "unreachable";
  } finally {
    clearTimeout(timer);
  }
}

// While forced offline: any answer brings the page back; a failure waits for the next tick.
async function probe(): Promise<void> {
  if (!webViewOnline()) return;
  if ((await askHealth()) === "answered") markOnline();
}

// While online: only a failed fetch, as for an ordinary request, takes the page offline. A slow
// answer is no proof the service is gone. It asks even right after an ordinary answer, so that a
// stop is seen within one interval.
async function check(): Promise<void> {
  if (forcedOffline || !webViewOnline()) return;
  const outcome = await askHealth();
  if (outcome === "answered" && forcedOffline) markOnline();
  else if (outcome === "unreachable") markOffline();
}

/** Starts the health check of the online state; once per page, after boot. */
export function startHealthCheck(): void {
  if (checkTimer === null) checkTimer = setInterval(() => void check(), HEALTH_CHECK_INTERVAL_MS);
}

// The web view's own `online` event (cable back in): probe at once while forced offline. Our own
// announcement also arrives here, but then forcedOffline is already false.
if (typeof window !== "undefined") {
  window.addEventListener("online", () => {
    if (forcedOffline) void probe();
  });
}

/** Test hook: back to the state of a fresh page. */
export function resetNetworkForTests(): void {
  forcedOffline = false;
  if (probeTimer !== null) clearInterval(probeTimer);
  probeTimer = null;
  if (checkTimer !== null) clearInterval(checkTimer);
  checkTimer = null;
}
