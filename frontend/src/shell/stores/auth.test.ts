import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useQueryCache } from "../../core/queryCache";
import { clearSession, getIdToken, getRefreshToken, readStationDevice, saveStationDevice, secretsSettled, setSessionTokens } from "../../core/session";
import { refreshSession } from "../../core/api/fetch";
import { ID_TOKEN_KEY, REFRESH_TOKEN_KEY } from "../../core/session/secrets";
import { answer, failedFetch, freshPage, installFetch, memorySecrets, on, text, type FakeFetch } from "../../core/api/testing";
import { profileRecord, refused, tenantRecord, tokensRecord } from "../../core/api/testRecords";
import { NETWORK_ERROR_TEXT } from "../../core/api/errors";
import { AuthError, completeSignIn, signOutSettled, useAuthStore } from "./auth";
import { useTenant } from "./tenant";

// The offline engine's two sign-out steps, held open by a test when it needs to act in between.
const engine = vi.hoisted(() => ({ flush: async (): Promise<unknown> => undefined }));
vi.mock("../../core/sync/engine", () => ({ flushBeforeLeave: () => engine.flush(), forgetOnSignOut: async () => undefined }));

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const profile = profileRecord;
const tenant = (id: string) => tenantRecord(id);
const me = (uid: string, extra: Parameters<typeof profileRecord>[1] = {}) => answer("/auth/me", "get", 200, profile(uid, extra));
const renewedTo = (id: string, refresh: string) => answer("/auth/proxy/refresh", "post", 200, tokensRecord(id, refresh));
// What the service answers to a refresh token it does not know.
const refreshRefused = () => refused("INVALID_REFRESH_TOKEN");

function resetStores() {
  useAuthStore.setState({ user: null, loading: true, offline: false });
  useTenant.setState({ tenant: null, loaded: false, error: null });
}

const signedIn = () => memorySecrets({ [ID_TOKEN_KEY]: "id-1", [REFRESH_TOKEN_KEY]: "refresh-1" });

beforeEach(() => {
  freshPage();
  resetStores();
});

afterEach(() => {
  vi.unstubAllGlobals();
  engine.flush = async () => undefined;
});

describe("init", () => {
  const expired = refused("UNAUTHENTICATED", "Sessão expirada.");
  type Case = {
    name: string;
    secrets?: ReturnType<typeof memorySecrets>;
    cached?: object;
    me: Response | Error;
    refresh?: Response | Error;
    state: { user: string | null; offline: boolean };
    sessionKept: boolean;
  };
  const cases: Case[] = [
    { name: "no stored token: signed out without asking the service", secrets: memorySecrets(), me: me("u1"), state: { user: null, offline: false }, sessionKept: false },
    { name: "signed in", me: me("u1"), state: { user: "u1", offline: false }, sessionKept: true },
    { name: "401 even after the refresh: session cleared", me: expired, refresh: refreshRefused(), cached: profile("u0"), state: { user: null, offline: false }, sessionKept: false },
    { name: "403: session cleared", me: refused("ACCESS_REVOKED"), cached: profile("u0"), state: { user: null, offline: false }, sessionKept: false },
    { name: "500: cached profile, online", me: refused("INTERNAL"), cached: profile("u0"), state: { user: "u0", offline: false }, sessionKept: true },
    { name: "no network: cached profile, offline", me: failedFetch(), cached: profile("u0"), state: { user: "u0", offline: true }, sessionKept: true },
    { name: "no network and no cached profile: signed out, tokens kept", me: failedFetch(), state: { user: null, offline: true }, sessionKept: true },
    { name: "refresh failing for lack of network: cached profile, offline", me: expired, refresh: failedFetch(), cached: profile("u0"), state: { user: "u0", offline: true }, sessionKept: true },
    { name: "an unreadable answer: cached profile, offline", me: text(200, "<html>"), cached: profile("u0"), state: { user: "u0", offline: true }, sessionKept: true },
  ];

  it.each(cases)("$name", async (c) => {
    freshPage(c.secrets ?? signedIn());
    if (c.cached) localStorage.setItem("zuvarento.cache.me", JSON.stringify(c.cached));
    const net = installFetch(on("/api/auth/me", c.me), on("/api/auth/proxy/refresh", c.refresh ?? refreshRefused()));
    await useAuthStore.getState().init();
    const s = useAuthStore.getState();
    expect({ user: s.user?.uid ?? null, offline: s.offline, loading: s.loading }).toEqual({ ...c.state, loading: false });
    expect(getIdToken() !== null).toBe(c.sessionKept);
    if (!c.secrets) expect(net.to("/api/auth/me")[0].headers.authorization).toBe("Bearer id-1");
  });

  it("a successful answer becomes the cached profile", async () => {
    freshPage(signedIn());
    installFetch(on("/api/auth/me", me("u1", { name: "Nova" })));
    await useAuthStore.getState().init();
    expect(JSON.parse(localStorage.getItem("zuvarento.cache.me")!)).toMatchObject({ uid: "u1", name: "Nova" });
  });

  it("a fault in the client is not taken for an offline start", async () => {
    freshPage(signedIn());
    localStorage.setItem("zuvarento.cache.me", JSON.stringify(profile("u0")));
    const fault = new RangeError("bug");
    installFetch(on("/api/auth/me", fault));
    await expect(useAuthStore.getState().init()).rejects.toBe(fault);
    expect(useAuthStore.getState()).toMatchObject({ loading: false, offline: false });
  });
});

describe("setUser", () => {
  it.each<[string, string | null, boolean]>([
    ["the same uid keeps the company", "u1", true],
    ["another uid empties it", "u2", false],
    ["signing out empties it", null, false],
  ])("%s", (_n, next, kept) => {
    useAuthStore.setState({ user: profile("u1") });
    useTenant.getState().set(tenant("t1"));
    useAuthStore.getState().setUser(next ? profile(next) : null);
    expect(useTenant.getState().tenant !== null).toBe(kept);
    expect(useAuthStore.getState().offline).toBe(false);
  });
});

describe("sign-in", () => {
  let net: FakeFetch;
  const routes = (signin: Response | Error, sync: Response | Error = answer("/auth/sync", "post", 200, profile("u1"))) =>
    (net = installFetch(on("/api/auth/proxy/signin", signin), on("/api/auth/sync", sync)));

  it("signs in, registers the sign-in and sets the user", async () => {
    routes(answer("/auth/proxy/signin", "post", 200, tokensRecord("id-n", "refresh-n", { displayName: "Ana P" })));
    const user = await useAuthStore.getState().signIn("ana@x.ao", "segredo");
    expect(user.uid).toBe("u1");
    expect(useAuthStore.getState().user?.uid).toBe("u1");
    const [signin] = net.to("/api/auth/proxy/signin");
    expect(signin.json).toEqual({ email: "ana@x.ao", password: "segredo" });
    expect(signin.headers.authorization).toBeUndefined();
    const [sync] = net.to("/api/auth/sync");
    expect(sync.headers.authorization).toBe("Bearer id-n");
    expect(sync.headers["content-type"]).toBe("application/json");
    expect(sync.json).toEqual({ name: "Ana P" });
    expect([getIdToken(), getRefreshToken()]).toEqual(["id-n", "refresh-n"]);
    expect(JSON.parse(localStorage.getItem("zuvarento.cache.me")!).uid).toBe("u1");
  });

  it.each<[string, Response | Error, Partial<AuthError>]>([
    ["an unverified e-mail keeps the service's code", refused("EMAIL_NOT_VERIFIED", "Confirme o seu email."), { message: "Confirme o seu email.", code: "EMAIL_NOT_VERIFIED" }],
    ["a refusal without a body", text(500, "x"), { message: "Não foi possível concluir o pedido.", code: undefined }],
    ["no network", failedFetch(), { message: NETWORK_ERROR_TEXT, code: "NETWORK" }],
  ])("%s", async (_n, reply, expected) => {
    routes(reply);
    const error = await useAuthStore.getState().signIn("a@b.ao", "x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AuthError);
    expect(error).toMatchObject(expected);
    expect(getIdToken()).toBeNull();
    expect(net.to("/api/auth/sync")).toHaveLength(0);
  });

  it.each<[string, Response | Error, string | undefined]>([
    ["a refused sync", refused("USER_DISABLED", "Conta desactivada."), "USER_DISABLED"],
    ["a sync that cannot be sent", failedFetch(), "NETWORK"],
  ])("%s clears the session it had stored", async (_n, sync, code) => {
    routes(answer("/auth/proxy/signin", "post", 200, tokensRecord("id-n", "refresh-n")), sync);
    const error = await completeSignIn({ idToken: "id-n", refreshToken: "refresh-n", photoUrl: "https://p/x.png" }).catch((e: unknown) => e);
    expect(error).toMatchObject({ code });
    expect(getIdToken()).toBeNull();
    expect(useAuthStore.getState().user).toBeNull();
    expect(net.to("/api/auth/sync")[0].json).toEqual({ avatarUrl: "https://p/x.png" });
  });

  it("signUp returns the address as the service wrote it", async () => {
    const net = installFetch(on("/api/auth/proxy/signup", answer("/auth/proxy/signup", "post", 201, { email: "typed@x.ao" })));
    await expect(useAuthStore.getState().signUp("Ana", "Typed@X.ao", "pw")).resolves.toEqual({ email: "typed@x.ao" });
    expect(net.sent[0].json).toEqual({ name: "Ana", email: "Typed@X.ao", password: "pw" });
    expect(getIdToken()).toBeNull();
  });

  it("resendVerification posts the credentials", async () => {
    const net = installFetch(on("/api/auth/proxy/resend-verification", answer("/auth/proxy/resend-verification", "post", 200, { success: true })));
    await useAuthStore.getState().resendVerification("a@b.ao", "pw");
    expect(net.sent[0].json).toEqual({ email: "a@b.ao", password: "pw" });
  });
});

describe("signOut", () => {
  async function signedInPage() {
    freshPage(signedIn());
    installFetch(on("/api/auth/me", me("u1")));
    await useAuthStore.getState().init();
    useTenant.getState().set(tenant("t1"));
    localStorage.setItem("zuvarento.store", "loja-1");
    localStorage.setItem("zuvarento.posto.idleMinutes", "10");
    saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "loja-1", secret: "s", storeName: "", postoName: "" });
    sessionStorage.setItem("zuvarento.ruxi.visitor", "[]");
    useQueryCache.getState().put("products", [1]);
  }

  it("empties the page at once and the session in the background, keeping the station", async () => {
    await signedInPage();
    const net = installFetch(on("/api/auth/logout", answer("/auth/logout", "post", 200, { success: true })));
    useAuthStore.getState().signOut();
    expect(useAuthStore.getState().user).toBeNull();
    expect(useTenant.getState().tenant).toBeNull();
    expect(useQueryCache.getState().entries.size).toBe(0);
    expect(sessionStorage.getItem("zuvarento.ruxi.visitor")).toBeNull();
    await signOutSettled();
    await secretsSettled();
    expect(net.to("/api/auth/logout")[0].headers.authorization).toBe("Bearer id-1");
    expect(getIdToken()).toBeNull();
    expect(localStorage.getItem("zuvarento.cache.me")).toBeNull();
    expect(localStorage.getItem("zuvarento.cache.tenant.u1")).toBeNull();
    expect(localStorage.getItem("zuvarento.store")).toBeNull();
    expect(localStorage.getItem("zuvarento.posto.idleMinutes")).toBe("10");
    expect(readStationDevice()?.postoId).toBe("p1");
  });

  it("a failed logout call still clears the local session", async () => {
    await signedInPage();
    installFetch(on("/api/auth/logout", failedFetch()));
    useAuthStore.getState().signOut();
    await signOutSettled();
    expect(getIdToken()).toBeNull();
  });

  it("a sign-in made while the background half runs stays intact", async () => {
    await signedInPage();
    const net = installFetch(on("/api/auth/logout", answer("/auth/logout", "post", 200, { success: true })));
    useAuthStore.getState().signOut();
    setSessionTokens("id-new", "refresh-new");
    await signOutSettled();
    expect([getIdToken(), getRefreshToken()]).toEqual(["id-new", "refresh-new"]);
    expect(net.to("/api/auth/logout")).toHaveLength(0);
  });
});

describe("signOut against session renewals", () => {
  async function signedInPage() {
    freshPage(signedIn());
    installFetch(on("/api/auth/me", me("u1")));
    await useAuthStore.getState().init();
  }

  it("a renewal that finishes while the queue is flushed is no new sign-in: the session is still cleared", async () => {
    await signedInPage();
    const flushing = deferred<void>();
    engine.flush = () => flushing.promise;
    const net = installFetch(on("/api/auth/proxy/refresh", renewedTo("id-2", "refresh-2")), on("/api/auth/logout", answer("/auth/logout", "post", 200, { success: true })));
    useAuthStore.getState().signOut();
    expect(await refreshSession()).toBe(true);
    expect(getIdToken()).toBe("id-2");
    flushing.resolve();
    await signOutSettled();
    expect([getIdToken(), getRefreshToken()]).toEqual([null, null]);
    await vi.waitFor(() => expect(net.to("/api/auth/logout").map((r) => r.headers.authorization)).toEqual(["Bearer id-2"]));
  });

  it("a renewal that settles after the session was cleared writes nothing back", async () => {
    await signedInPage();
    const renewal = deferred<Response>();
    installFetch(on("/api/auth/proxy/refresh", () => renewal.promise), on("/api/auth/logout", answer("/auth/logout", "post", 200, { success: true })));
    const renewing = refreshSession();
    useAuthStore.getState().signOut();
    await signOutSettled();
    expect(getIdToken()).toBeNull();
    renewal.resolve(renewedTo("id-2", "refresh-2"));
    expect(await renewing).toBe(false);
    await secretsSettled();
    expect([getIdToken(), getRefreshToken()]).toEqual([null, null]);
  });

  it("a renewal of the previous session does not overwrite the next person's sign-in", async () => {
    await signedInPage();
    const renewal = deferred<Response>();
    installFetch(on("/api/auth/proxy/refresh", () => renewal.promise, renewedTo("id-new-2", "refresh-new-2")));
    const renewing = refreshSession();
    clearSession();
    setSessionTokens("id-new", "refresh-new");
    // The new session renews on its own instead of waiting on the old renewal.
    expect(await refreshSession()).toBe(true);
    renewal.resolve(renewedTo("id-old-2", "refresh-old-2"));
    expect(await renewing).toBe(false);
    expect([getIdToken(), getRefreshToken()]).toEqual(["id-new-2", "refresh-new-2"]);
  });
});

describe("useTenant.load", () => {
  it("loads and caches the company of the signed-in user", async () => {
    useAuthStore.setState({ user: profile("u1") });
    installFetch(on("/api/tenant", answer("/tenant", "get", 200, { tenant: tenant("t1") })));
    await expect(useTenant.getState().load()).resolves.toMatchObject({ id: "t1" });
    expect(useTenant.getState()).toMatchObject({ loaded: true, error: null });
    expect(JSON.parse(localStorage.getItem("zuvarento.cache.tenant.u1")!).id).toBe("t1");
  });

  it("no company yet is a successful load", async () => {
    useAuthStore.setState({ user: profile("u1") });
    installFetch(on("/api/tenant", answer("/tenant", "get", 200, { tenant: null })));
    await expect(useTenant.getState().load()).resolves.toBeNull();
    expect(useTenant.getState()).toMatchObject({ tenant: null, loaded: true });
  });

  it.each<[string, string, Response | Error, { tenant: string | null; loaded: boolean; error: string | null }]>([
    ["offline with a copy of this user uses it", "u1", failedFetch(), { tenant: "t-cached", loaded: true, error: null }],
    ["offline with a copy of another user only shows the error", "u2", failedFetch(), { tenant: null, loaded: false, error: NETWORK_ERROR_TEXT }],
    ["a refusal shows the service's message even with a copy", "u1", refused("INTERNAL", "Falhou."), { tenant: null, loaded: false, error: "Falhou." }],
  ])("%s", async (_n, uid, reply, expected) => {
    localStorage.setItem("zuvarento.cache.tenant.u1", JSON.stringify(tenant("t-cached")));
    useAuthStore.setState({ user: profile(uid) });
    installFetch(on("/api/tenant", reply));
    const result = await useTenant.getState().load().then(
      (t) => t,
      () => "rejected",
    );
    const s = useTenant.getState();
    expect({ tenant: s.tenant?.id ?? null, loaded: s.loaded, error: s.error }).toEqual(expected);
    expect(result === "rejected").toBe(expected.error !== null);
  });

  it("a company that arrives after the user changed is not given to the new user", async () => {
    useAuthStore.setState({ user: profile("u1") });
    let reply!: (r: Response) => void;
    installFetch(on("/api/tenant", () => new Promise<Response>((r) => (reply = r))));
    const loading = useTenant.getState().load();
    await vi.waitFor(() => expect(reply).toBeDefined());
    useAuthStore.getState().setUser(profile("u2"));
    reply(answer("/tenant", "get", 200, { tenant: tenant("t1") }));
    await loading;
    expect(useTenant.getState()).toMatchObject({ tenant: null, loaded: false });
    expect(localStorage.getItem("zuvarento.cache.tenant.u2")).toBeNull();
  });
});
