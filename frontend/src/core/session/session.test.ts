import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memorySecrets } from "../api/testing";
import {
  clearSession,
  clearStationDevice,
  getIdToken,
  getSelectedStoreId,
  loadSecrets,
  readCachedProfile,
  readCachedTenant,
  readStationDevice,
  readStationStoreId,
  saveStationDevice,
  secretsSettled,
  setSelectedStoreId,
  setSessionTokens,
  POSTO_IDLE_KEY,
  type StationDevice,
} from ".";
import { browserSecretBackend, ID_TOKEN_KEY, REFRESH_TOKEN_KEY, resetSecretsForTest, STATION_SECRET_KEY } from "./secrets";

const station: StationDevice = { tenantId: "t1", postoId: "p1", storeId: "loja-1", secret: "s3cr3t", storeName: "Loja", postoName: "Caixa 1" };

let secrets: ReturnType<typeof memorySecrets>;

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  secrets = memorySecrets();
  resetSecretsForTest(secrets);
  await loadSecrets();
});

afterEach(() => {
  delete window.__ZUV_HOST__;
});

describe("clearSession", () => {
  it("removes the session and its caches and keeps the computer's records", async () => {
    setSessionTokens("id-1", "refresh-1");
    saveStationDevice(station);
    const keep = { [POSTO_IDLE_KEY]: "15", theme: "dark", "zuvarento.cache.other": "x" };
    const gone = {
      "zuvarento.store": "loja-1",
      "zuvarento.cache.me": JSON.stringify({ uid: "u1" }),
      "zuvarento.cache.tenant.u1": "{}",
      "zuvarento.cache.tenant.u2": "{}",
      "zuvarento.cache.stores.u1": "[]",
      "zuvarento.cache.cash.p1": "{}",
    };
    for (const [k, v] of Object.entries({ ...keep, ...gone })) localStorage.setItem(k, v);

    clearSession();
    await secretsSettled();

    for (const k of Object.keys(gone)) expect(localStorage.getItem(k), k).toBeNull();
    for (const [k, v] of Object.entries(keep)) expect(localStorage.getItem(k), k).toBe(v);
    expect(getIdToken()).toBeNull();
    expect(secrets.data.has(ID_TOKEN_KEY) || secrets.data.has(REFRESH_TOKEN_KEY)).toBe(false);
    expect(readStationDevice()).toEqual(station);
    expect(secrets.data.get(STATION_SECRET_KEY)).toBe("s3cr3t");
  });
});

describe("selected store", () => {
  it.each<[string, string | null]>([
    ["loja-1", "loja-1"],
    ["A_b-9", "A_b-9"],
    ["loja 1", null],
    ["a".repeat(129), null],
    ["loja/1", null],
  ])("%s reads as %s", (stored, read) => {
    localStorage.setItem("zuvarento.store", stored);
    expect(getSelectedStoreId()).toBe(read);
  });

  it("an empty id removes the entry", () => {
    setSelectedStoreId("loja-1");
    setSelectedStoreId("");
    expect(localStorage.getItem("zuvarento.store")).toBeNull();
  });
});

describe("station device", () => {
  it("keeps the secret out of local storage", async () => {
    saveStationDevice(station);
    await secretsSettled();
    expect(localStorage.getItem("zuvarento.posto")).not.toContain("s3cr3t");
    expect(JSON.parse(localStorage.getItem("zuvarento.posto")!)).toEqual({ tenantId: "t1", postoId: "p1", storeId: "loja-1", storeName: "Loja", postoName: "Caixa 1" });
    expect(secrets.data.get(STATION_SECRET_KEY)).toBe("s3cr3t");
  });

  it.each<[string, () => void, boolean]>([
    ["complete", () => saveStationDevice(station), true],
    ["without secret", () => localStorage.setItem("zuvarento.posto", JSON.stringify({ ...station, secret: undefined })), false],
    ["without postoId", () => saveStationDevice({ ...station, postoId: "" }), false],
    ["not JSON", () => localStorage.setItem("zuvarento.posto", "{oops"), false],
    ["removed", () => (saveStationDevice(station), clearStationDevice()), false],
  ])("a record %s counts as a station: %s", (_n, arrange, counts) => {
    arrange();
    expect(readStationDevice() !== null).toBe(counts);
    expect(readStationStoreId()).toBe(counts ? "loja-1" : null);
  });

  it("a station store id outside the pattern is not used", () => {
    saveStationDevice({ ...station, storeId: "loja 1" });
    expect(readStationStoreId()).toBeNull();
  });
});

describe("cached profile and company", () => {
  it.each<[string, string, boolean]>([
    ["a profile", JSON.stringify({ uid: "u1", name: "A" }), true],
    ["not JSON", "{uid:", false],
    ["uid not text", JSON.stringify({ uid: 7 }), false],
    ["an array", "[]", false],
  ])("%s", (_n, stored, accepted) => {
    localStorage.setItem("zuvarento.cache.me", stored);
    expect(readCachedProfile() !== null).toBe(accepted);
  });

  it("a company copy without company counts as none", () => {
    localStorage.setItem("zuvarento.cache.tenant.u1", JSON.stringify({ id: "t1" }));
    localStorage.setItem("zuvarento.cache.tenant.u2", JSON.stringify({ id: "t2", company: { name: "B" } }));
    expect(readCachedTenant("u1")).toBeNull();
    expect(readCachedTenant("u2")?.id).toBe("t2");
  });

  it("storage that throws reads as nothing and drops writes", () => {
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(readCachedProfile()).toBeNull();
    expect(getSelectedStoreId()).toBeNull();
    expect(() => setSelectedStoreId("loja-1")).not.toThrow();
    get.mockRestore();
    set.mockRestore();
  });
});

describe("protected storage", () => {
  it("is loaded at boot so the id token is read synchronously", async () => {
    resetSecretsForTest(memorySecrets({ [ID_TOKEN_KEY]: "id-9" }));
    expect(getIdToken()).toBeNull();
    await loadSecrets();
    expect(getIdToken()).toBe("id-9");
  });

  it("a write made while the boot load is on its way is not undone by it", async () => {
    let answer!: (v: string) => void;
    const slow = memorySecrets();
    slow.get = (key) => (key === ID_TOKEN_KEY ? new Promise((r) => (answer = r)) : Promise.resolve(null));
    resetSecretsForTest(slow);
    const loaded = loadSecrets();
    setSessionTokens("id-new", "refresh-new");
    answer("id-old");
    await loaded;
    expect(getIdToken()).toBe("id-new");
  });

  it("writes reach the store in order and a failed one does not stop the next", async () => {
    const log: string[] = [];
    const store = memorySecrets();
    let fail = true;
    store.set = async (key, value) => {
      await new Promise((r) => setTimeout(r, key === ID_TOKEN_KEY ? 5 : 0));
      if (fail && value === "id-1") {
        fail = false;
        throw new Error("keyring locked");
      }
      log.push(`set ${key}=${value}`);
      store.data.set(key, value);
    };
    store.delete = async (key) => {
      log.push(`delete ${key}`);
      store.data.delete(key);
    };
    resetSecretsForTest(store);
    await loadSecrets();
    setSessionTokens("id-1", "refresh-1");
    clearSession();
    setSessionTokens("id-2", "refresh-2");
    await secretsSettled();
    expect(log).toEqual([
      `set ${REFRESH_TOKEN_KEY}=refresh-1`,
      `delete ${ID_TOKEN_KEY}`,
      `delete ${REFRESH_TOKEN_KEY}`,
      `set ${ID_TOKEN_KEY}=id-2`,
      `set ${REFRESH_TOKEN_KEY}=refresh-2`,
    ]);
    expect(Object.fromEntries(store.data)).toEqual({ [ID_TOKEN_KEY]: "id-2", [REFRESH_TOKEN_KEY]: "refresh-2" });
  });

  it("a store that cannot be read at boot counts as nothing stored", async () => {
    const broken = memorySecrets();
    broken.get = () => Promise.reject(new Error("no keyring"));
    resetSecretsForTest(broken);
    await expect(loadSecrets()).resolves.toBeUndefined();
    expect(getIdToken()).toBeNull();
  });

  it("in the host it goes through the secrets commands", async () => {
    const calls: [string, object | undefined][] = [];
    window.__ZUV_HOST__ = {
      label: "main",
      createChannel: () => "__CHANNEL__:1",
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return cmd === "plugin:secrets|get" && (args as { key: string }).key === ID_TOKEN_KEY ? "id-host" : null;
      },
    };
    resetSecretsForTest();
    await loadSecrets();
    expect(getIdToken()).toBe("id-host");
    setSessionTokens("id-2", "refresh-2");
    clearStationDevice();
    await secretsSettled();
    expect(calls.filter(([c]) => c !== "plugin:secrets|get")).toEqual([
      ["plugin:secrets|set", { key: ID_TOKEN_KEY, value: "id-2" }],
      ["plugin:secrets|set", { key: REFRESH_TOKEN_KEY, value: "refresh-2" }],
      ["plugin:secrets|delete", { key: STATION_SECRET_KEY }],
    ]);
    expect(sessionStorage.length).toBe(0);
  });

  it("in a plain browser it is the tab's session storage", async () => {
    resetSecretsForTest();
    await loadSecrets();
    setSessionTokens("id-b", "refresh-b");
    await secretsSettled();
    expect(sessionStorage.getItem(ID_TOKEN_KEY)).toBe("id-b");
    expect(localStorage.getItem(ID_TOKEN_KEY)).toBeNull();
    expect(await browserSecretBackend.get(REFRESH_TOKEN_KEY)).toBe("refresh-b");
  });
});
