// The Firebase implementation. Every SDK module is loaded on first use, so a page that only signs
// in with e-mail and password never loads or reaches the SDK.

import type { FirebaseApp } from "firebase/app";
import type { Auth, RecaptchaVerifier, User } from "firebase/auth";
import type { AppCheckHandle, Identity, IdentityTokens, PhoneConfirmation } from "./identity";
import { IdentityError } from "./identity";
import { appCheckSiteKey, identitySettings } from "./settings";

type AuthSdk = typeof import("firebase/auth");
let authSdkPromise: Promise<AuthSdk> | null = null;
const authSdk = () => (authSdkPromise ??= import("firebase/auth"));

let appPromise: Promise<FirebaseApp> | null = null;
let authPromise: Promise<Auth> | null = null;
let verifier: RecaptchaVerifier | null = null;

function app(): Promise<FirebaseApp> {
  appPromise ??= (async () => {
    const settings = identitySettings();
    const { initializeApp } = await import("firebase/app");
    return initializeApp(settings);
  })();
  // A failed start is not kept: the next use tries again.
  appPromise.catch(() => {
    appPromise = null;
  });
  return appPromise;
}

function auth(): Promise<Auth> {
  authPromise ??= (async () => {
    const [instance, sdk] = await Promise.all([app(), authSdk()]);
    const a = sdk.getAuth(instance);
    a.languageCode = "pt";
    return a;
  })();
  authPromise.catch(() => {
    authPromise = null;
  });
  return authPromise;
}

function asIdentityError(error: unknown): unknown {
  const code = (error as { code?: unknown } | null)?.code;
  if (typeof code === "string" && code.startsWith("auth/")) return new IdentityError(code, (error as Error).message);
  return error;
}

async function takeTokens(a: Auth, user: User): Promise<IdentityTokens> {
  const { signOut } = await authSdk();
  try {
    const idToken = await user.getIdToken();
    const tokens: IdentityTokens = { idToken, refreshToken: user.refreshToken };
    if (user.displayName) tokens.displayName = user.displayName;
    if (user.photoURL) tokens.photoUrl = user.photoURL;
    return tokens;
  } finally {
    // The page keeps the only copy of the tokens.
    await signOut(a).catch(() => undefined);
  }
}

export const firebaseIdentity: Identity = {
  async startAppCheck(): Promise<AppCheckHandle> {
    const siteKey = appCheckSiteKey();
    const [instance, sdk] = await Promise.all([app(), import("firebase/app-check")]);
    const appCheck = sdk.initializeAppCheck(instance, {
      provider: new sdk.ReCaptchaEnterpriseProvider(siteKey),
      isTokenAutoRefreshEnabled: true,
    });
    return {
      async getToken(forceRefresh) {
        return (await sdk.getToken(appCheck, forceRefresh)).token;
      },
    };
  },

  async signInWithGoogle() {
    try {
      const [a, sdk] = await Promise.all([auth(), authSdk()]);
      const provider = new sdk.GoogleAuthProvider();
      provider.setCustomParameters({ prompt: "select_account" });
      const result = await sdk.signInWithPopup(a, provider);
      return await takeTokens(a, result.user);
    } catch (error) {
      throw asIdentityError(error);
    }
  },

  async sendPhoneCode(containerId, phoneNumber) {
    try {
      const [a, sdk] = await Promise.all([auth(), authSdk()]);
      verifier ??= new sdk.RecaptchaVerifier(a, containerId, { size: "invisible" });
      const confirmation = await sdk.signInWithPhoneNumber(a, phoneNumber, verifier);
      const result: PhoneConfirmation = {
        async confirm(code) {
          try {
            const credential = await confirmation.confirm(code);
            return await takeTokens(a, credential.user);
          } catch (error) {
            throw asIdentityError(error);
          }
        },
      };
      return result;
    } catch (error) {
      // The next attempt makes a new verifier.
      try {
        verifier?.clear();
      } catch {
        /* already gone */
      }
      verifier = null;
      throw asIdentityError(error);
    }
  },
};
