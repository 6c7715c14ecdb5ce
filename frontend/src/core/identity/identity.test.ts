import { afterEach, describe, expect, it, vi } from "vitest";
import { resetAppCheckForTest, waitAppCheckToken, warmAppCheck, isAppCheckTolerant } from "../../core/api/appCheck";
import { setIdentity } from ".";
import { createFakeIdentity } from "../../core/identity/fake";
import { appCheckSiteKey, identitySettings } from "./settings";

const complete = {
  apiKey: "k",
  authDomain: "d",
  projectId: "p",
  storageBucket: "b",
  messagingSenderId: "m",
  appId: "a",
  measurementId: "g",
};

afterEach(() => {
  setIdentity(null);
  resetAppCheckForTest();
  vi.useRealTimers();
  (window as unknown as { happyDOM: { setURL(u: string): void } }).happyDOM.setURL("http://localhost:3000/");
});

describe("identity settings", () => {
  it.each<[keyof typeof complete, string]>([
    ["apiKey", "VITE_FIREBASE_API_KEY"],
    ["projectId", "VITE_FIREBASE_PROJECT_ID"],
    ["measurementId", "VITE_FIREBASE_MEASUREMENT_ID"],
  ])("an empty %s names its variable", (field, name) => {
    expect(() => identitySettings({ ...complete, [field]: "" })).toThrow("Variável em falta: " + name);
  });

  it("complete settings pass and a missing site key is named", () => {
    expect(identitySettings(complete)).toEqual(complete);
    expect(() => appCheckSiteKey("")).toThrow("Variável em falta: VITE_APPCHECK_SITE_KEY");
  });
});

describe("App Check with the real identity module", () => {
  it("settings left empty in the build mean tolerant mode without loading or reaching the SDK", async () => {
    (window as unknown as { happyDOM: { setURL(u: string): void } }).happyDOM.setURL("https://app.zuvarento.ao/");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    await expect(waitAppCheckToken(1000)).resolves.toBeNull();
    expect(isAppCheckTolerant()).toBe(true);
    expect(String(warn.mock.calls[0]?.[1])).toContain("Variável em falta: ");
    expect(fetchSpy).not.toHaveBeenCalled();
    warn.mockRestore();
    vi.unstubAllGlobals();
  });

  it("the warm-up waits up to 30 seconds and blocks nothing after", async () => {
    vi.useFakeTimers();
    (window as unknown as { happyDOM: { setURL(u: string): void } }).happyDOM.setURL("https://app.zuvarento.ao/");
    const fake = createFakeIdentity();
    fake.appCheckTokens = [() => new Promise<string>(() => undefined)];
    setIdentity(fake);
    let warmed = false;
    void warmAppCheck().then(() => (warmed = true));
    await vi.advanceTimersByTimeAsync(29999);
    expect(warmed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(warmed).toBe(true);
    // The token request is shared: a later wait does not start a second one.
    const later = waitAppCheckToken(3000);
    await vi.advanceTimersByTimeAsync(3000);
    await expect(later).resolves.toBeNull();
    expect(fake.calls.getToken).toHaveLength(1);
  });

  it("a failed token request is tolerant mode from then on", async () => {
    (window as unknown as { happyDOM: { setURL(u: string): void } }).happyDOM.setURL("https://app.zuvarento.ao/");
    const fake = createFakeIdentity();
    fake.appCheckTokens = [() => Promise.reject(new Error("recaptcha blocked"))];
    setIdentity(fake);
    await expect(waitAppCheckToken()).resolves.toBeNull();
    expect(isAppCheckTolerant()).toBe(true);
    await expect(waitAppCheckToken()).resolves.toBeNull();
    expect(fake.calls.getToken).toHaveLength(1);
  });
});
