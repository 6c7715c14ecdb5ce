// A scripted identity for tests: no SDK, no network.

import type { AppCheckHandle, Identity, IdentityTokens, PhoneConfirmation } from "./identity";

export interface FakeIdentity extends Identity {
  /** Tokens handed out in turn by `getToken`; a function may throw or wait. */
  appCheckTokens: Array<string | (() => Promise<string>)>;
  startFailure: Error | null;
  googleResult: IdentityTokens | Error;
  phoneResult: IdentityTokens | Error;
  calls: { start: number; getToken: boolean[]; google: number; phone: string[] };
}

export function createFakeIdentity(): FakeIdentity {
  const fake: FakeIdentity = {
    appCheckTokens: ["fake-app-check-token"],
    startFailure: null,
    googleResult: { idToken: "google-id", refreshToken: "google-refresh", displayName: "Ana" },
    phoneResult: { idToken: "phone-id", refreshToken: "phone-refresh" },
    calls: { start: 0, getToken: [], google: 0, phone: [] },

    async startAppCheck(): Promise<AppCheckHandle> {
      fake.calls.start++;
      if (fake.startFailure) throw fake.startFailure;
      return {
        async getToken(forceRefresh) {
          fake.calls.getToken.push(forceRefresh);
          const next = fake.appCheckTokens.length > 1 ? fake.appCheckTokens.shift()! : fake.appCheckTokens[0];
          return typeof next === "function" ? next() : (next ?? "");
        },
      };
    },

    async signInWithGoogle() {
      fake.calls.google++;
      if (fake.googleResult instanceof Error) throw fake.googleResult;
      return fake.googleResult;
    },

    async sendPhoneCode(_containerId, phoneNumber): Promise<PhoneConfirmation> {
      fake.calls.phone.push(phoneNumber);
      return {
        async confirm() {
          if (fake.phoneResult instanceof Error) throw fake.phoneResult;
          return fake.phoneResult;
        },
      };
    },
  };
  return fake;
}
