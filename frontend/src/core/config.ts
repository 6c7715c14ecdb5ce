// Build settings of the page. Each comes from a Vite env variable, with a default that points at the
// local cloud service so that a plain checkout runs without any .env file.

function setting(value: string | undefined, fallback: string): string {
  const v = (value ?? "").trim();
  return v === "" ? fallback : v;
}

const env = import.meta.env;

/**
 * The service's origin as the desktop host (or the service that served the page) wrote it into
 * `<meta name="zuv-service">`; null when there is none or it is not a bare http(s) origin.
 */
export function servedServiceOrigin(doc: Document | undefined = globalThis.document): string | null {
  const content = doc?.querySelector('meta[name="zuv-service"]')?.getAttribute("content") ?? "";
  try {
    const url = new URL(content);
    return (url.protocol === "http:" || url.protocol === "https:") && url.origin === content ? url.origin : null;
  } catch {
    return null;
  }
}

const SERVICE_ORIGIN = servedServiceOrigin();

/** The cloud functions endpoint; it ends in `/api` itself. */
export const FUNCTIONS_ENDPOINT: string = SERVICE_ORIGIN
  ? SERVICE_ORIGIN + "/api"
  : setting(env.VITE_FUNCTIONS_URL, "http://127.0.0.1:7001/api").replace(/\/+$/, "");

/** The public web site (sign-up, terms, privacy pages); the local service stands in for it. */
export const SITE_URL: string = SERVICE_ORIGIN ?? setting(env.VITE_SITE_URL, "http://127.0.0.1:7001").replace(/\/+$/, "");

/** The tax authority's portal, used for QR verification addresses. */
export const AGT_PORTAL_URL: string = setting(env.VITE_AGT_PORTAL_URL, "https://portaldocontribuinte.minfin.gov.ao");

/** The identity service's web settings; an empty one makes the SDK's app fail with its name. */
export const FIREBASE_SETTINGS = {
  apiKey: setting(env.VITE_FIREBASE_API_KEY, ""),
  authDomain: setting(env.VITE_FIREBASE_AUTH_DOMAIN, ""),
  projectId: setting(env.VITE_FIREBASE_PROJECT_ID, ""),
  storageBucket: setting(env.VITE_FIREBASE_STORAGE_BUCKET, ""),
  messagingSenderId: setting(env.VITE_FIREBASE_MESSAGING_SENDER_ID, ""),
  appId: setting(env.VITE_FIREBASE_APP_ID, ""),
  measurementId: setting(env.VITE_FIREBASE_MEASUREMENT_ID, ""),
} as const;

/** The reCAPTCHA Enterprise site key of the App Check provider. */
export const APP_CHECK_SITE_KEY: string = setting(env.VITE_APPCHECK_SITE_KEY, "");

/** The software certificate number printed on receipts (the splash page gets the same one at build). */
export const AGT_CERTIFICATE: string = setting(env.VITE_AGT_CERTIFICATE, "000/AGT/2026");

/** The product's web address printed in the footer of A4 sheets. */
export const PRODUCT_WEB_ADDRESS: string = setting(env.VITE_PRODUCT_WEB_ADDRESS, "zuvarento.ao");

/** Printed in the splash footer; fixed at build time (see vite.config.ts). */
export const PRODUCT_NAME = "Zuvarento";
