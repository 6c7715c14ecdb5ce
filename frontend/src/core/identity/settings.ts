// The identity service's web settings and the App Check site key, checked before the SDK is used.

import { APP_CHECK_SITE_KEY, FIREBASE_SETTINGS } from "../../core/config";

export type IdentitySettings = { [K in keyof typeof FIREBASE_SETTINGS]: string };

const ENV_NAMES: Record<keyof IdentitySettings, string> = {
  apiKey: "VITE_FIREBASE_API_KEY",
  authDomain: "VITE_FIREBASE_AUTH_DOMAIN",
  projectId: "VITE_FIREBASE_PROJECT_ID",
  storageBucket: "VITE_FIREBASE_STORAGE_BUCKET",
  messagingSenderId: "VITE_FIREBASE_MESSAGING_SENDER_ID",
  appId: "VITE_FIREBASE_APP_ID",
  measurementId: "VITE_FIREBASE_MEASUREMENT_ID",
};

/** The settings of the app instance; throws "Variável em falta: <name>" for a missing one. */
export function identitySettings(settings: IdentitySettings = FIREBASE_SETTINGS): IdentitySettings {
  for (const field of Object.keys(ENV_NAMES) as (keyof IdentitySettings)[]) {
    if (!settings[field]) throw new Error("Variável em falta: " + ENV_NAMES[field]);
  }
  return settings;
}

export function appCheckSiteKey(siteKey: string = APP_CHECK_SITE_KEY): string {
  if (!siteKey) throw new Error("Variável em falta: VITE_APPCHECK_SITE_KEY");
  return siteKey;
}
