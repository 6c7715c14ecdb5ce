// The computer's protected per-user storage for the session tokens and the station secret.
// In the desktop host it is the host's secret store (plugin:secrets); in a plain browser it is the
// tab's sessionStorage. Reads are synchronous from a copy in memory that `loadSecrets` fills at boot;
// writes update the copy at once and reach the store in the order they were made.

import { invokeHost, isDesktopHost } from "../host";

export const ID_TOKEN_KEY = "zuvarento.idToken";
export const REFRESH_TOKEN_KEY = "zuvarento.refreshToken";
export const STATION_SECRET_KEY = "zuvarento.posto.secret";

/** Not a secret: the record of what waits in the outbox, kept in the host's storage because it
 * must outlive the web engine's own databases (core/offline/waitingRecord.ts). */
export const WAITING_RECORD_KEY = "zuvarento.outbox.waiting";

const SECRET_KEYS = [ID_TOKEN_KEY, REFRESH_TOKEN_KEY, STATION_SECRET_KEY, WAITING_RECORD_KEY] as const;
export type SecretKey = (typeof SECRET_KEYS)[number];

export interface SecretBackend {
  get(key: SecretKey): Promise<string | null>;
  set(key: SecretKey, value: string): Promise<void>;
  delete(key: SecretKey): Promise<void>;
}

export const hostSecretBackend: SecretBackend = {
  async get(key) {
    const value = await invokeHost<unknown>("plugin:secrets|get", { key });
    return typeof value === "string" ? value : null;
  },
  async set(key, value) {
    await invokeHost("plugin:secrets|set", { key, value });
  },
  async delete(key) {
    await invokeHost("plugin:secrets|delete", { key });
  },
};

function tabStorage(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export const browserSecretBackend: SecretBackend = {
  async get(key) {
    return tabStorage()?.getItem(key) ?? null;
  },
  async set(key, value) {
    tabStorage()?.setItem(key, value);
  },
  async delete(key) {
    tabStorage()?.removeItem(key);
  },
};

let backend: SecretBackend | null = null;
const memory = new Map<SecretKey, string>();
// Keys written since the page started: a late answer of the boot load must not undo them.
const touched = new Set<SecretKey>();
let loading: Promise<void> | null = null;
let writes: Promise<void> = Promise.resolve();

function currentBackend(): SecretBackend {
  backend ??= isDesktopHost() ? hostSecretBackend : browserSecretBackend;
  return backend;
}

/** Fills the memory copy from the store once per page life; failures read as nothing stored. */
export function loadSecrets(): Promise<void> {
  loading ??= (async () => {
    const store = currentBackend();
    await Promise.all(
      SECRET_KEYS.map(async (key) => {
        let value: string | null;
        try {
          value = await store.get(key);
        } catch {
          value = null;
        }
        if (touched.has(key)) return;
        if (value) memory.set(key, value);
        else memory.delete(key);
      }),
    );
  })();
  return loading;
}

export function getSecret(key: SecretKey): string | null {
  return memory.get(key) ?? null;
}

function persist(op: (store: SecretBackend) => Promise<void>): void {
  const store = currentBackend();
  // A failed write is dropped; it must not stop the writes queued after it.
  writes = writes.then(() => op(store)).catch(() => undefined);
}

export function setSecret(key: SecretKey, value: string): void {
  touched.add(key);
  if (!value) {
    deleteSecret(key);
    return;
  }
  memory.set(key, value);
  persist((store) => store.set(key, value));
}

export function deleteSecret(key: SecretKey): void {
  touched.add(key);
  memory.delete(key);
  persist((store) => store.delete(key));
}

/** Resolves when every write made so far has reached the store (or failed). */
export function secretsSettled(): Promise<void> {
  return writes;
}

/** Test seam: a fresh page life over the given store. */
export function resetSecretsForTest(store: SecretBackend | null = null): void {
  backend = store;
  memory.clear();
  touched.clear();
  loading = null;
  writes = Promise.resolve();
}
