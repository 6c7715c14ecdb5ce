// The page's view of the network: the web view's own flag combined with a forced-offline flag that
// the request layer raises on a failed fetch. While forced offline a health probe asks the service
// every 10 s whether it is back. Changes are announced as the window's `online`/`offline` events.
import { apiUrl } from "./api/url";

export const PROBE_INTERVAL_MS = 10000;
export const PROBE_TIMEOUT_MS = 6000;
const LEGACY_OFFLINE_KEY = "zuvarento.network.offline";

let forcedOffline = false;
let probeTimer: ReturnType<typeof setInterval> | null = null;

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

async function probe(): Promise<void> {
  if (!webViewOnline()) return;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    await fetch(apiUrl("/api/health"), { method: "GET", cache: "no-store", signal: controller.signal });
    markOnline();
  } catch {
    // the next tick tries again
  } finally {
    clearTimeout(timer);
  }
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
}
