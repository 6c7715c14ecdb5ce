// @vitest-environment node
// The page's REST client and user store against the real local cloud service.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// Node has no web storage nor window; the page's modules read them at load.
await vi.hoisted(async () => (await import("./serviceTesting")).installNodeStorage());

import { setIdentity } from "../identity/index";
import { createFakeIdentity } from "../identity/fake";
import { useAuthStore, useTenant } from "../../shell/stores";
import { signOutSettled } from "../../shell/stores/auth";
import { resetNetworkForTests, isOnline } from "../network";
import { getIdToken, getRefreshToken, loadSecrets, secretsSettled, setSelectedStoreId } from "../session";
import { baseHeaders, jsonInit, withClientId } from "./helpers";
import { resetSecretsForTest } from "../session/secrets";
import { resetAppCheckForTest } from "./appCheck";
import { ApiError } from "./errors";
import { watchAnswers } from "./contractCheck";
import { apiFetchJson, authFetch } from "./fetch";
import { cashApi, invoicesApi, teamApi, tenantApi } from "./endpoints";
import { serviceBuilt, startLocalService, type LocalService } from "./serviceTesting";
import { setApiEndpoint } from "./url";
import type { RequestOf } from "./contract";

const present = serviceBuilt();

let service: LocalService | null = null;
let base = "";
// Every answer the page receives from the service is one its contract describes.
let answers: ReturnType<typeof watchAnswers> | null = null;

async function control(method: string, path: string, body?: unknown): Promise<any> {
  const answer = await fetch(base + path, {
    method,
    headers: body === undefined ? undefined : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const parsed = await answer.json().catch(() => null);
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${JSON.stringify(parsed)}`);
  return parsed;
}

let counter = 0;
async function newAccount(extra: object = {}) {
  const email = `conta${++counter}-${Date.now()}@teste.ao`;
  const password = "segredo-forte-1";
  const created = await control("POST", "/api/test/users", { email, password, verified: true, name: "Conta de Teste", ...extra });
  return { email, password, ...created };
}

function freshPage() {
  localStorage.clear();
  sessionStorage.clear();
  resetSecretsForTest();
  resetAppCheckForTest();
  resetNetworkForTests();
  const identity = createFakeIdentity();
  identity.appCheckTokens = [""];
  setIdentity(identity);
  useAuthStore.setState({ user: null, loading: true, offline: false });
  useTenant.setState({ tenant: null, loaded: false, error: null });
}

/** A reload of the page: memory is gone, storage and protected storage stay. */
async function reload() {
  await secretsSettled();
  resetSecretsForTest();
  resetAppCheckForTest();
  resetNetworkForTests();
  useAuthStore.setState({ user: null, loading: true, offline: false });
  useTenant.setState({ tenant: null, loaded: false, error: null });
  await loadSecrets();
}

describe.skipIf(!present)("page against the local cloud service", () => {
  beforeAll(async () => {
    service = await startLocalService("zuv-pagedata-");
    base = service.origin;
    // The service answers its paths at its root, so its origin is the endpoint setting here.
    setApiEndpoint(base);
    answers = watchAnswers(() => base);
  }, 20000);

  afterAll(() => {
    answers?.stop();
    service?.stop();
  });

  afterEach(() => {
    const wrong = answers?.violations.splice(0) ?? [];
    expect(wrong, "answers outside the service's contract").toEqual([]);
  });

  beforeEach(async () => {
    freshPage();
    await control("DELETE", "/api/test/faults");
  });

  it("signs in, restores the user after a reload and loads the company and stores", async () => {
    const account = await newAccount({ tenant: { name: "Mercearia Kianda", stores: ["Loja Centro"] } });
    const user = await useAuthStore.getState().signIn(account.email, account.password);
    expect(user).toMatchObject({ uid: account.uid, email: account.email, tenantId: account.tenantId });
    expect(getIdToken()).toBeTruthy();

    await reload();
    expect(getIdToken()).toBeTruthy();
    await useAuthStore.getState().init();
    expect(useAuthStore.getState()).toMatchObject({ loading: false, offline: false, user: { uid: account.uid } });

    const tenant = await useTenant.getState().load();
    expect(tenant?.id).toBe(account.tenantId);
    expect(tenant?.company.name).toBe("Mercearia Kianda");
    const { stores } = await teamApi.stores();
    expect(stores.map((s) => s.name)).toContain("Loja Centro");
  });

  it.each<[string, (a: { email: string; password: string }) => [string, string], object, Partial<ApiError>]>([
    ["a wrong password", (a) => [a.email, "errada-123456"], {}, {}],
    ["an unverified e-mail", (a) => [a.email, a.password], { verified: false }, { code: "EMAIL_NOT_VERIFIED" }],
  ])("refuses %s with the service's message and keeps no session", async (_n, creds, extra, expected) => {
    const account = await newAccount(extra);
    const error = await useAuthStore.getState().signIn(...creds(account)).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: "AuthError", ...expected });
    expect((error as Error).message).not.toBe("");
    expect(getIdToken()).toBeNull();
    expect(useAuthStore.getState().user).toBeNull();
  });

  it("renews an expired session once and goes on", async () => {
    const account = await newAccount({ tenant: { name: "Loja Renovada" } });
    await useAuthStore.getState().signIn(account.email, account.password);
    const idBefore = getIdToken();

    await control("POST", "/api/test/clock", { advanceSeconds: 7200 });
    const stale = await fetch(base + "/api/tenant", { headers: { Authorization: "Bearer " + idBefore } });
    expect(stale.status).toBe(401);

    const spy = vi.spyOn(globalThis, "fetch");
    const answer = await tenantApi.get();
    const urls = spy.mock.calls.map(([u]) => String(u).slice(base.length));
    spy.mockRestore();
    expect(answer.tenant?.id).toBe(account.tenantId);
    expect(urls).toEqual(["/api/tenant", "/api/auth/proxy/refresh", "/api/tenant"]);
    expect(getIdToken()).not.toBe(idBefore);
    expect(getRefreshToken()).toBeTruthy();
  });

  it("signs out: the service forgets the session and the page keeps nothing", async () => {
    const account = await newAccount();
    await useAuthStore.getState().signIn(account.email, account.password);
    const [idToken, refreshToken] = [getIdToken(), getRefreshToken()];
    useAuthStore.getState().signOut();
    expect(useAuthStore.getState().user).toBeNull();
    await signOutSettled();
    expect(getIdToken()).toBeNull();
    expect(localStorage.getItem("zuvarento.cache.me")).toBeNull();

    await vi.waitFor(async () => {
      const me = await fetch(base + "/api/auth/me", { headers: { Authorization: "Bearer " + idToken } });
      expect(me.status).toBe(401);
    });
    const renewal = await fetch(base + "/api/auth/proxy/refresh", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refreshToken }),
    });
    expect(renewal.ok).toBe(false);
  });

  it.each<[string, object, { offline: boolean; online: boolean }]>([
    ["a dropped connection starts offline from the cached profile", { kind: "drop", count: 1 }, { offline: true, online: false }],
    ["a service error starts online from the cached profile", { kind: "status", status: 503, count: 1 }, { offline: false, online: true }],
  ])("%s", async (_n, fault, expected) => {
    const account = await newAccount();
    await useAuthStore.getState().signIn(account.email, account.password);
    await reload();
    await control("POST", "/api/test/faults", { pathPrefix: "/api/auth/me", ...fault });
    await useAuthStore.getState().init();
    expect(useAuthStore.getState()).toMatchObject({ loading: false, offline: expected.offline, user: { uid: account.uid } });
    expect(isOnline()).toBe(expected.online);
    expect(getIdToken()).toBeTruthy();
  });

  it("sends the selected store and the service holds the member to their stores", async () => {
    const owner = await newAccount({ tenant: { name: "Duas Lojas", stores: ["Loja A", "Loja B"] } });
    const byName = Object.fromEntries((owner.stores as { id: string; name: string }[]).map((s) => [s.name, s.id]));
    const member = await newAccount({ tenantId: owner.tenantId, owner: false, permissions: ["catalog"], storeIds: [byName["Loja A"]] });
    await useAuthStore.getState().signIn(member.email, member.password);

    setSelectedStoreId(byName["Loja B"]);
    const refused = await apiFetchJson("/test/things").catch((e: unknown) => e);
    expect(refused).toMatchObject({ status: 403, code: "STORE_FORBIDDEN" });

    setSelectedStoreId(byName["Loja A"]);
    await expect(apiFetchJson("/test/things")).resolves.toMatchObject({ page: 1 });
  });

  it("keeps the client id of a create and answers a stale update with the current record", async () => {
    const account = await newAccount({ tenant: { name: "Conflitos" } });
    await useAuthStore.getState().signIn(account.email, account.password);
    const body = withClientId("th", { name: "Primeiro" });
    const { item } = await apiFetchJson<{ item: { id: string; updatedAt: string } }>("/test/things", jsonInit("POST", body));
    expect(item.id).toBe(body.id);
    await apiFetchJson(`/test/things/${item.id}`, jsonInit("PUT", { name: "Segundo" }, baseHeaders(item.updatedAt)));
    const conflict = (await apiFetchJson(`/test/things/${item.id}`, jsonInit("PUT", { name: "Terceiro" }, baseHeaders(item.updatedAt))).catch(
      (e: unknown) => e,
    )) as ApiError;
    expect(conflict).toMatchObject({ status: 409, code: "CONFLICT" });
    expect(conflict.body?.current).toMatchObject({ id: item.id, name: "Segundo" });
  });

  it("runs a station's till: open, a sale with change, movements and the blind count", async () => {
    const account = await newAccount({ tenant: { name: "Caixa Kianda" } });
    await useAuthStore.getState().signIn(account.email, account.password);
    await tenantApi.setFeMode("interno");
    const storeId = (account.stores as { id: string }[])[0].id;
    const { posto } = await teamApi.createPosto({ storeId, name: "Caixa 1" });

    expect(await cashApi.current(posto.id)).toEqual({ session: null, offlineQueue: false, allowNegative: false });
    const { session } = await cashApi.open({ postoId: posto.id, openingFloat: 1000 });
    expect(session).toMatchObject({ postoId: posto.id, storeId, status: "OPEN", openingFloat: 1000 });
    expect(String(session.id)).toMatch(/^cs_/);
    expect(session.openedAtClient).toEqual(expect.any(String));

    const sale: RequestOf<"/invoices", "post"> = {
      invoiceType: "FR",
      customer: { name: "Consumidor final", nif: "999999999" },
      items: [{ description: "Arroz", quantity: 1, unitPrice: 5000, iva: 0 }],
      paymentMethod: "Dinheiro",
      scheme: "M00",
      pos: { cashSessionId: session.id, postoId: posto.id, payments: [{ method: "Dinheiro", amount: 6000 }] },
    };
    const { invoice } = await invoicesApi.emit(sale, crypto.randomUUID());
    expect(invoice).toMatchObject({ change: 1000, cashSessionId: session.id });
    await cashApi.movement(String(session.id), { type: "entrada", amount: 500, reason: "reforço de trocos" });
    const after = await cashApi.movement(String(session.id), { type: "sangria", amount: 2000, reason: "depósito no banco" });
    expect(after.session).toMatchObject({ sales: { count: 1, total: 5000, byMethod: { Dinheiro: 5000 } } });
    expect((after.session.movements as { id: string }[]).map((m) => m.id.slice(0, 3))).toEqual(["mv_", "mv_"]);

    const closed = await cashApi.close(String(session.id), { declared: { Dinheiro: 4400 } });
    expect(closed.session).toMatchObject({
      status: "CLOSED",
      expected: { Dinheiro: 4500 },
      declared: { Dinheiro: 4400 },
      difference: { Dinheiro: -100 },
    });
    expect(closed.session.closedAtClient).toEqual(expect.any(String));
    expect((await cashApi.current(posto.id)).session).toBeNull();
    const list = await cashApi.list({ page: 1, pageSize: 40 });
    expect(list).toMatchObject({ total: 1, items: [{ id: session.id, status: "CLOSED" }] });

    const refused = (await cashApi.movement(String(session.id), { type: "entrada", amount: 1, reason: "tarde" }).catch((e: unknown) => e)) as ApiError;
    expect(refused).toMatchObject({ status: 409, code: "CASH_SESSION_CLOSED" });
  });

  it("a refusal of the service reaches the caller as an ApiError with its code", async () => {
    const error = await apiFetchJson("/tenant").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).status).toBe(401);
    expect(typeof (error as ApiError).code).toBe("string");
    const site = await authFetch("/api/public/site");
    expect(site.ok).toBe(true);
  });
});
