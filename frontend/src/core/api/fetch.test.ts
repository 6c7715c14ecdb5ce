import { afterEach, describe, expect, it, vi } from "vitest";
import { isOnline } from "../network";
import { getIdToken, getRefreshToken, saveStationDevice, setSelectedStoreId, setSessionTokens } from "../session";
import { ID_TOKEN_KEY, REFRESH_TOKEN_KEY } from "../session/secrets";
import { ApiError, isNetworkError, NETWORK_ERROR_TEXT } from "./errors";
import { isDevelopmentOrigin } from "./appCheck";
import { apiFetchJson, authFetch, REQUEST_TIME_LIMIT_MS, REQUEST_TIMEOUT_TEXT } from "./fetch";
import { setApiEndpoint } from "./url";
import { answer, APP_ORIGIN, failedFetch, freshPage, installFetch, json, memorySecrets, on, text, type SentRequest } from "./testing";
import { profileRecord, refused, tokensRecord } from "./testRecords";
import { loadSecrets } from "../session";

// Paths like /things are no route of the service: these tests are of the request pipeline itself.
const renewedTo = (id: string, refresh: string) => answer("/auth/proxy/refresh", "post", 200, tokensRecord(id, refresh));

const signedIn = () => memorySecrets({ [ID_TOKEN_KEY]: "id-1", [REFRESH_TOKEN_KEY]: "refresh-1" });

async function startPage(secrets = signedIn(), origin?: string) {
  const identity = freshPage(secrets, origin);
  await loadSecrets();
  return identity;
}

async function rejection(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (error) {
    return error;
  }
  throw new Error("expected a rejection");
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("request headers", () => {
  type Case = {
    name: string;
    secrets?: ReturnType<typeof memorySecrets>;
    setup?: () => void;
    init?: RequestInit;
    expect: Record<string, string | undefined>;
  };
  const cases: Case[] = [
    {
      name: "session, selected store and a JSON body",
      setup: () => setSelectedStoreId("loja-1"),
      init: { method: "POST", body: JSON.stringify({ a: 1 }) },
      expect: { authorization: "Bearer id-1", "x-store-id": "loja-1", "content-type": "application/json" },
    },
    {
      name: "nothing stored and no body",
      secrets: memorySecrets(),
      expect: { authorization: undefined, "x-store-id": undefined, "content-type": undefined },
    },
    {
      name: "a station's store wins over the selected store",
      setup: () => {
        setSelectedStoreId("loja-1");
        saveStationDevice({ tenantId: "t1", postoId: "p1", storeId: "loja-posto", secret: "s", storeName: "", postoName: "" });
      },
      expect: { "x-store-id": "loja-posto" },
    },
    {
      name: "a station record without secret is no station",
      setup: () => {
        setSelectedStoreId("loja-1");
        localStorage.setItem("zuvarento.posto", JSON.stringify({ tenantId: "t1", postoId: "p1", storeId: "loja-posto" }));
      },
      expect: { "x-store-id": "loja-1" },
    },
    {
      name: "the caller's own store is kept",
      setup: () => setSelectedStoreId("loja-1"),
      init: { headers: { "X-Store-Id": "loja-outra" } },
      expect: { "x-store-id": "loja-outra" },
    },
    { name: "a store id with a space is ignored", setup: () => setSelectedStoreId("loja 1"), expect: { "x-store-id": undefined } },
    { name: "a store id of 129 characters is ignored", setup: () => setSelectedStoreId("a".repeat(129)), expect: { "x-store-id": undefined } },
    { name: "a store id of 128 characters is sent", setup: () => setSelectedStoreId("a".repeat(128)), expect: { "x-store-id": "a".repeat(128) } },
    {
      name: "a multipart form gets no content type",
      init: { method: "POST", body: (() => { const f = new FormData(); f.append("file", new Blob(["x"]), "a.png"); return f; })() },
      expect: { "content-type": undefined },
    },
    {
      name: "the caller's content type is kept",
      init: { method: "POST", body: "raw", headers: { "Content-Type": "image/png" } },
      expect: { "content-type": "image/png" },
    },
    { name: "bytes without a type are no JSON", init: { method: "POST", body: new Blob(["\x00"]) }, expect: { "content-type": "application/octet-stream" } },
    { name: "bytes keep their own type", init: { method: "POST", body: new Blob(["x"], { type: "image/webp" }) }, expect: { "content-type": "image/webp" } },
    { name: "a development origin sends no App Check header", expect: { "x-firebase-appcheck": undefined } },
  ];

  it.each(cases)("$name", async (c) => {
    await startPage(c.secrets ?? signedIn());
    c.setup?.();
    const net = installFetch(on("/api/things", json(200, { ok: true })));
    await apiFetchJson("/things", c.init);
    const headers = net.to("/api/things")[0].headers;
    for (const [name, value] of Object.entries(c.expect)) {
      if (name === "content-type" && value === undefined && c.init?.body instanceof FormData) {
        // The runtime itself writes the multipart boundary; the client must not.
        expect(headers[name] ?? "").not.toBe("application/json");
      } else {
        expect(headers[name], name).toBe(value);
      }
    }
  });
});

describe("answers and failures", () => {
  type Case = { name: string; reply: Response | Error; result?: unknown; error?: Partial<ApiError> & { bodyPresent?: boolean } };
  const cases: Case[] = [
    { name: "a 200 JSON body is the result", reply: json(200, { items: [1] }), result: { items: [1] } },
    { name: "a 204 with no body is an empty object", reply: new Response(null, { status: 204 }), result: {} },
    {
      name: "status 200 with success false is refused with its text and code",
      reply: json(200, { success: false, error: "Sem stock.", code: "NO_STOCK" }),
      error: { message: "Sem stock.", code: "NO_STOCK", status: 200, bodyPresent: true },
    },
    {
      name: "a 502 with an HTML body",
      reply: text(502, "<html>Bad gateway</html>"),
      error: { message: "Erro 502. Tente novamente.", code: "ERROR", status: 502, bodyPresent: false },
    },
    {
      name: "a refusal with error and code",
      reply: refused("CONFLICT", "Mudou entretanto.", { id: "x" }),
      error: { message: "Mudou entretanto.", code: "CONFLICT", status: 409, bodyPresent: true },
    },
    {
      name: "a refusal without error nor code",
      reply: json(400, { success: false }),
      error: { message: "Erro 400. Tente novamente.", code: "ERROR", status: 400, bodyPresent: true },
    },
    {
      name: "a failed fetch is no network",
      reply: failedFetch(),
      error: { message: NETWORK_ERROR_TEXT, code: "NETWORK", status: 0, bodyPresent: false },
    },
  ];

  it.each(cases)("$name", async (c) => {
    await startPage();
    installFetch(on("/api/things", c.reply));
    const p = apiFetchJson("/things");
    if (c.error) {
      const error = await rejection(p);
      expect(error).toBeInstanceOf(ApiError);
      const { bodyPresent, ...fields } = c.error;
      expect(error).toMatchObject(fields);
      expect((error as ApiError).body !== undefined).toBe(bodyPresent);
    } else {
      await expect(p).resolves.toEqual(c.result);
    }
  });

  it("keeps the current record of a conflict in the body", async () => {
    await startPage();
    installFetch(on("/api/things", refused("CONFLICT", "x", { id: "c1", name: "B" })));
    const error = (await rejection(apiFetchJson("/things"))) as ApiError;
    expect(error.body?.current).toEqual({ id: "c1", name: "B" });
  });

  it("a failed fetch marks the network lost and any answer marks it back", async () => {
    await startPage();
    installFetch(on("/api/a", failedFetch()), on("/api/b", refused("INTERNAL")));
    await rejection(apiFetchJson("/a"));
    expect(isOnline()).toBe(false);
    await rejection(apiFetchJson("/b"));
    expect(isOnline()).toBe(true);
  });

  type FaultCase = { name: string; arrange: () => RequestInit | undefined };
  const faults: FaultCase[] = [
    { name: "a malformed endpoint setting", arrange: () => (setApiEndpoint("http://[::1/api"), undefined) },
    { name: "headers the runtime cannot read", arrange: () => ({ headers: [["X-Thing"]] as unknown as HeadersInit }) },
  ];
  it.each(faults)("$name is reported as a fault, not as no network", async (c) => {
    await startPage();
    const net = installFetch(on("/api/things", json(200, {})));
    const init = c.arrange();
    const error = await rejection(apiFetchJson("/things", init));
    expect(error).not.toBeInstanceOf(ApiError);
    expect(isNetworkError(error)).toBe(false);
    expect(net.sent).toHaveLength(0);
    expect(isOnline()).toBe(true);
  });

  it("a fault thrown by the fetch layer that is no failed fetch passes unchanged", async () => {
    await startPage();
    const fault = new RangeError("bug");
    installFetch(on("/api/things", fault));
    await expect(apiFetchJson("/things")).rejects.toBe(fault);
    expect(isOnline()).toBe(true);
  });

  it("an abort by the caller is no network failure", async () => {
    await startPage();
    installFetch(on("/api/things", json(200, {})));
    const controller = new AbortController();
    controller.abort();
    const error = await rejection(apiFetchJson("/things", { signal: controller.signal }));
    expect((error as Error).name).toBe("AbortError");
    expect(isOnline()).toBe(true);
  });
});

describe("time limit and keys", () => {
  /** A service that takes the request and never answers; only an abort ends the wait. */
  const hung = (req: SentRequest) => () =>
    new Promise<Response>((_, reject) => req.signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError"))));

  it("gives up on a service that never answers, with a time-out, not a lost network", async () => {
    vi.useFakeTimers();
    await startPage();
    installFetch((req) => (req.path === "/api/things" ? hung(req) : undefined));
    const waiting = rejection(apiFetchJson("/things", { method: "POST", body: "{}" }));
    await vi.advanceTimersByTimeAsync(REQUEST_TIME_LIMIT_MS);
    const error = await waiting;
    expect(error).toMatchObject({ code: "TIMEOUT", status: 0, message: REQUEST_TIMEOUT_TEXT });
    expect(isOnline()).toBe(true);
  });

  it("an abort by the caller before the limit is the caller's abort", async () => {
    vi.useFakeTimers();
    await startPage();
    installFetch((req) => (req.path === "/api/things" ? hung(req) : undefined));
    const controller = new AbortController();
    const waiting = rejection(apiFetchJson("/things", { signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(10);
    controller.abort();
    expect(((await waiting) as Error).name).toBe("AbortError");
  });

  it("every write goes with a key, the same one when it is sent again after a renewal; reads go without", async () => {
    await startPage();
    const expired = refused("UNAUTHENTICATED", "Sessão expirada.");
    const net = installFetch(on("/api/auth/proxy/refresh", renewedTo("id-2", "refresh-2")), on("/api/things", expired, json(200, {})));
    await apiFetchJson("/things", { method: "POST", body: "{}" });
    const [first, again] = net.to("/api/things");
    expect(first.headers["idempotency-key"]).toMatch(/^[0-9a-f-]{36}$/);
    expect(again.headers["idempotency-key"]).toBe(first.headers["idempotency-key"]);
    await apiFetchJson("/things", { method: "DELETE" });
    await apiFetchJson("/things", { method: "PATCH", body: "{}", headers: { "Idempotency-Key": "k-own" } });
    await apiFetchJson("/things");
    const [, , deleted, patched, read] = net.to("/api/things");
    expect(deleted.headers["idempotency-key"]).not.toBe(first.headers["idempotency-key"]);
    expect(patched.headers["idempotency-key"]).toBe("k-own");
    expect(read.headers["idempotency-key"]).toBeUndefined();
  });

  it("a request refused with 401 is not sent again once another session has begun", async () => {
    await startPage();
    const net = installFetch(
      on("/api/auth/proxy/refresh", renewedTo("id-B2", "refresh-B2")),
      (req) => {
        if (req.path !== "/api/things") return undefined;
        // Signed out and another user signed in while the request was on its way.
        setSessionTokens("id-B", "refresh-B");
        return refused("UNAUTHENTICATED", "Sessão expirada.");
      },
    );
    await expect(apiFetchJson("/things", { method: "POST", body: "{}" })).rejects.toMatchObject({ status: 401 });
    expect(net.to("/api/things")).toHaveLength(1);
    expect(net.to("/api/things")[0].headers.authorization).toBe("Bearer id-1");
  });
});

describe("session renewal on 401", () => {
  const expired = refused("UNAUTHENTICATED", "Sessão expirada.");
  const renewed = renewedTo("id-2", "refresh-2");

  it("renews once and repeats the request with the new token", async () => {
    await startPage();
    const net = installFetch(on("/api/auth/proxy/refresh", renewed), on("/api/things", expired, json(200, { n: 1 })));
    await expect(apiFetchJson("/things")).resolves.toEqual({ n: 1 });
    const [refresh] = net.to("/api/auth/proxy/refresh");
    expect(refresh.json).toEqual({ refreshToken: "refresh-1" });
    expect(refresh.headers.authorization).toBeUndefined();
    expect(refresh.headers["x-store-id"]).toBeUndefined();
    expect(net.to("/api/things").map((r) => r.headers.authorization)).toEqual(["Bearer id-1", "Bearer id-2"]);
    expect([getIdToken(), getRefreshToken()]).toEqual(["id-2", "refresh-2"]);
  });

  type Case = { name: string; secrets?: ReturnType<typeof memorySecrets>; refresh: Response | Error; thingsSent: number; refreshSent: number; error: Partial<ApiError> };
  const cases: Case[] = [
    {
      name: "a second 401 after a renewal is returned without another renewal",
      refresh: renewed,
      thingsSent: 2,
      refreshSent: 1,
      error: { status: 401, code: "UNAUTHENTICATED", message: "Sessão expirada." },
    },
    {
      name: "without a refresh token the 401 is returned at once",
      secrets: memorySecrets({ [ID_TOKEN_KEY]: "id-1" }),
      refresh: renewed,
      thingsSent: 1,
      refreshSent: 0,
      error: { status: 401, code: "UNAUTHENTICATED" },
    },
    {
      name: "a refused renewal leaves the 401 to the caller",
      refresh: refused("INVALID_REFRESH_TOKEN"),
      thingsSent: 1,
      refreshSent: 1,
      error: { status: 401, code: "UNAUTHENTICATED" },
    },
    {
      name: "a renewal that fails for lack of network is a network failure",
      refresh: failedFetch(),
      thingsSent: 1,
      refreshSent: 1,
      error: { status: 0, code: "NETWORK", message: NETWORK_ERROR_TEXT },
    },
  ];

  it.each(cases)("$name", async (c) => {
    await startPage(c.secrets ?? signedIn());
    const net = installFetch(on("/api/auth/proxy/refresh", c.refresh), on("/api/things", expired));
    const error = await rejection(apiFetchJson("/things"));
    expect(error).toMatchObject(c.error);
    expect(net.to("/api/things")).toHaveLength(c.thingsSent);
    expect(net.to("/api/auth/proxy/refresh")).toHaveLength(c.refreshSent);
  });

  it("a refused renewal keeps the stored tokens", async () => {
    await startPage();
    installFetch(on("/api/auth/proxy/refresh", refused("INVALID_REFRESH_TOKEN")), on("/api/things", expired));
    await rejection(apiFetchJson("/things"));
    expect([getIdToken(), getRefreshToken()]).toEqual(["id-1", "refresh-1"]);
  });

  it("three requests meeting a 401 together share one renewal and are each sent again once", async () => {
    await startPage();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const net = installFetch(
      on("/api/auth/proxy/refresh", async () => {
        await gate;
        return renewedTo("id-2", "refresh-2");
      }),
      (req: SentRequest) => (req.headers.authorization === "Bearer id-1" ? expired.clone() : undefined),
      (req: SentRequest) => (req.path.startsWith("/api/t") ? json(200, { path: req.path }) : undefined),
    );
    const all = Promise.all(["/t1", "/t2", "/t3"].map((p) => apiFetchJson(p)));
    await vi.waitFor(() => expect(net.to("/api/auth/proxy/refresh")).toHaveLength(1));
    release();
    await expect(all).resolves.toEqual([{ path: "/api/t1" }, { path: "/api/t2" }, { path: "/api/t3" }]);
    expect(net.to("/api/auth/proxy/refresh")).toHaveLength(1);
    for (const p of ["/api/t1", "/api/t2", "/api/t3"]) expect(net.to(p)).toHaveLength(2);
  });

  it("a later 401 starts a new renewal once the first has settled", async () => {
    await startPage();
    const net = installFetch(
      on("/api/auth/proxy/refresh", renewedTo("id-2", "refresh-2"), renewedTo("id-3", "refresh-3")),
      on("/api/things", expired, json(200, {}), expired, json(200, {})),
    );
    await apiFetchJson("/things");
    await apiFetchJson("/things");
    expect(net.to("/api/auth/proxy/refresh").map((r) => r.json)).toEqual([{ refreshToken: "refresh-1" }, { refreshToken: "refresh-2" }]);
  });

  it("authFetch hands the repeated answer back as a response", async () => {
    await startPage();
    installFetch(on("/api/auth/proxy/refresh", renewed), on("/api/auth/me", expired, answer("/auth/me", "get", 200, profileRecord("u1"))));
    const repeated = await authFetch("/api/auth/me");
    expect(repeated.status).toBe(200);
  });
});

describe("App Check", () => {
  // App Check is checked in front of the service, which has no such code of its own.
  const appCheckRefused = json(401, { success: false, error: "App Check recusado.", code: "APP_CHECK_INVALID" });

  it("sends the token on an application origin", async () => {
    const identity = await startPage(signedIn(), APP_ORIGIN);
    identity.appCheckTokens = ["tok-1"];
    const net = installFetch(on("/api/things", json(200, {})));
    await apiFetchJson("/things");
    await apiFetchJson("/things");
    expect(net.to("/api/things").map((r) => r.headers["x-firebase-appcheck"])).toEqual(["tok-1", "tok-1"]);
    expect(identity.calls.start).toBe(1);
    expect(identity.calls.getToken).toEqual([false]);
  });

  it("the shipped program's own origin is no development origin: App Check starts there", async () => {
    const identity = await startPage(signedIn(), "zuvarento://localhost/app");
    identity.appCheckTokens = ["tok-1"];
    const net = installFetch(on("/api/things", json(200, {})));
    await apiFetchJson("/things");
    expect(net.to("/api/things").map((r) => r.headers["x-firebase-appcheck"])).toEqual(["tok-1"]);
  });

  it.each<[string, boolean]>([
    ["http://localhost:5173/", true],
    ["https://LOCALHOST/", true],
    ["http://127.0.0.1:4173/entrar", true],
    ["http://caixa.local/", true],
    ["zuvarento://localhost/", false],
    ["zuvarento://localhost/app/balcao", false],
    ["file:///localhost/index.html", false],
    ["https://app.zuvarento.ao/", false],
    ["https://localhost.zuvarento.ao/", false],
    ["not an address", false],
  ])("isDevelopmentOrigin(%s) is %s", (origin, expected) => {
    expect(isDevelopmentOrigin(origin)).toBe(expected);
  });

  it("on a development origin nothing starts and nothing waits", async () => {
    const identity = await startPage();
    installFetch(on("/api/things", json(200, {})));
    await apiFetchJson("/things");
    expect(identity.calls.start).toBe(0);
  });

  it("a refused token is resent once with a fresh token", async () => {
    const identity = await startPage(signedIn(), APP_ORIGIN);
    identity.appCheckTokens = ["tok-old", "tok-new"];
    const net = installFetch(on("/api/things", appCheckRefused, json(200, { n: 1 })));
    await expect(apiFetchJson("/things")).resolves.toEqual({ n: 1 });
    expect(net.to("/api/things").map((r) => r.headers["x-firebase-appcheck"])).toEqual(["tok-old", "tok-new"]);
    expect(identity.calls.getToken).toEqual([false, true]);
    expect(net.to("/api/auth/proxy/refresh")).toHaveLength(0);
  });

  it("a second App Check refusal reaches the session rule and then the caller", async () => {
    const identity = await startPage(memorySecrets({ [ID_TOKEN_KEY]: "id-1" }), APP_ORIGIN);
    identity.appCheckTokens = ["tok-1", "tok-2"];
    const net = installFetch(on("/api/things", appCheckRefused));
    const error = await rejection(apiFetchJson("/things"));
    expect(error).toMatchObject({ status: 401, code: "APP_CHECK_INVALID", message: "App Check recusado." });
    expect(net.to("/api/things")).toHaveLength(2);
  });

  it("a refusal with no token to resend returns the first answer", async () => {
    const identity = await startPage(memorySecrets(), APP_ORIGIN);
    identity.appCheckTokens = [""];
    const net = installFetch(on("/api/things", appCheckRefused));
    await expect(rejection(apiFetchJson("/things"))).resolves.toMatchObject({ code: "APP_CHECK_INVALID" });
    expect(net.to("/api/things")).toHaveLength(1);
  });

  it("a failed start is tolerant mode: no header, a diagnostic line, requests go on", async () => {
    const identity = await startPage(signedIn(), APP_ORIGIN);
    identity.startFailure = new Error("Variável em falta: VITE_FIREBASE_API_KEY");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const net = installFetch(on("/api/things", json(200, {})));
    await apiFetchJson("/things");
    await apiFetchJson("/things");
    expect(net.to("/api/things").map((r) => r.headers["x-firebase-appcheck"])).toEqual([undefined, undefined]);
    expect(warn).toHaveBeenCalledWith("[Security] App Check em modo tolerante (não-bloqueante):", identity.startFailure);
    expect(identity.calls.start).toBe(1);
    warn.mockRestore();
  });

  it("a token slower than 3 seconds is not waited for", async () => {
    vi.useFakeTimers();
    const identity = await startPage(signedIn(), APP_ORIGIN);
    identity.appCheckTokens = [() => new Promise<string>((r) => setTimeout(() => r("late"), 10000))];
    const net = installFetch(on("/api/things", json(200, {})));
    const first = apiFetchJson("/things");
    await vi.advanceTimersByTimeAsync(2999);
    expect(net.sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await first;
    expect(net.to("/api/things")[0].headers["x-firebase-appcheck"]).toBeUndefined();
    // The token request went on and later requests find it.
    await vi.advanceTimersByTimeAsync(7000);
    await apiFetchJson("/things");
    expect(net.to("/api/things")[1].headers["x-firebase-appcheck"]).toBe("late");
  });
});
