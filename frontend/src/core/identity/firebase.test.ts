import { beforeEach, describe, expect, it, vi } from "vitest";

const sdk = vi.hoisted(() => ({
  signOut: vi.fn(async () => undefined),
  signInWithPopup: vi.fn(),
  signInWithPhoneNumber: vi.fn(),
  verifiers: [] as { clear: ReturnType<typeof vi.fn> }[],
  providers: [] as { params: unknown }[],
}));

vi.mock("../../core/config", () => ({
  FIREBASE_SETTINGS: { apiKey: "k", authDomain: "d", projectId: "p", storageBucket: "b", messagingSenderId: "m", appId: "a", measurementId: "g" },
  APP_CHECK_SITE_KEY: "site-key",
}));
vi.mock("firebase/app", () => ({ initializeApp: vi.fn(() => ({ name: "app" })) }));
vi.mock("firebase/auth", () => ({
  getAuth: vi.fn(() => ({ languageCode: null })),
  signOut: sdk.signOut,
  signInWithPopup: sdk.signInWithPopup,
  signInWithPhoneNumber: sdk.signInWithPhoneNumber,
  GoogleAuthProvider: class {
    params: unknown;
    constructor() {
      sdk.providers.push(this);
    }
    setCustomParameters(p: unknown) {
      this.params = p;
    }
  },
  RecaptchaVerifier: class {
    clear = vi.fn();
    constructor() {
      sdk.verifiers.push(this);
    }
  },
}));

import { firebaseIdentity } from "./firebase";
import { IdentityError } from "./identity";

const user = (extra: object = {}) => ({
  getIdToken: async () => "sdk-id",
  refreshToken: "sdk-refresh",
  displayName: null,
  photoURL: null,
  ...extra,
});

beforeEach(() => {
  sdk.signOut.mockClear();
  sdk.signInWithPopup.mockReset();
  sdk.signInWithPhoneNumber.mockReset();
  sdk.providers.length = 0;
});

describe("Google sign-in", () => {
  it("hands over the tokens and signs the SDK out", async () => {
    sdk.signInWithPopup.mockResolvedValue({ user: user({ displayName: "Ana", photoURL: "https://p/a.png" }) });
    await expect(firebaseIdentity.signInWithGoogle()).resolves.toEqual({
      idToken: "sdk-id",
      refreshToken: "sdk-refresh",
      displayName: "Ana",
      photoUrl: "https://p/a.png",
    });
    expect(sdk.providers[0].params).toEqual({ prompt: "select_account" });
    expect(sdk.signOut).toHaveBeenCalledTimes(1);
  });

  it("leaves out a display name the SDK does not have", async () => {
    sdk.signInWithPopup.mockResolvedValue({ user: user() });
    expect(await firebaseIdentity.signInWithGoogle()).toEqual({ idToken: "sdk-id", refreshToken: "sdk-refresh" });
  });

  it("an SDK failure keeps its code", async () => {
    sdk.signInWithPopup.mockRejectedValue(Object.assign(new Error("closed"), { code: "auth/popup-closed-by-user" }));
    const error = await firebaseIdentity.signInWithGoogle().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(IdentityError);
    expect((error as IdentityError).code).toBe("auth/popup-closed-by-user");
  });
});

describe("SMS sign-in", () => {
  it("confirms the code, hands over the tokens and signs the SDK out", async () => {
    const confirm = vi.fn(async () => ({ user: user() }));
    sdk.signInWithPhoneNumber.mockResolvedValue({ confirm });
    const confirmation = await firebaseIdentity.sendPhoneCode("phone-recaptcha", "+244923000000");
    expect(sdk.signInWithPhoneNumber.mock.calls[0][1]).toBe("+244923000000");
    await expect(confirmation.confirm("123456")).resolves.toEqual({ idToken: "sdk-id", refreshToken: "sdk-refresh" });
    expect(confirm).toHaveBeenCalledWith("123456");
    expect(sdk.signOut).toHaveBeenCalledTimes(1);
  });

  it("a failed send drops the verifier so the next attempt makes a new one", async () => {
    sdk.signInWithPhoneNumber.mockRejectedValueOnce(Object.assign(new Error("x"), { code: "auth/too-many-requests" }));
    const error = await firebaseIdentity.sendPhoneCode("phone-recaptcha", "+244923000000").catch((e: unknown) => e);
    expect((error as IdentityError).code).toBe("auth/too-many-requests");
    const failed = sdk.verifiers[sdk.verifiers.length - 1];
    expect(failed.clear).toHaveBeenCalled();
    sdk.signInWithPhoneNumber.mockResolvedValue({ confirm: vi.fn() });
    await firebaseIdentity.sendPhoneCode("phone-recaptcha", "+244923000000");
    expect(sdk.verifiers[sdk.verifiers.length - 1]).not.toBe(failed);
  });
});
