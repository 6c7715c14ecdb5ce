// Session tokens, the selected store and what signing out removes from this computer.

import { readLocal, readLocalJson, removeLocal, removeLocalByPrefix, writeLocal, writeLocalJson } from "./local";
import { deleteSecret, getSecret, ID_TOKEN_KEY, REFRESH_TOKEN_KEY, setSecret } from "./secrets";
import type { Tenant, UserProfile } from "./types";

export const SELECTED_STORE_KEY = "zuvarento.store";
export const CACHED_PROFILE_KEY = "zuvarento.cache.me";
export const CACHED_TENANT_PREFIX = "zuvarento.cache.tenant.";
const SESSION_CACHE_PREFIXES = [CACHED_TENANT_PREFIX, "zuvarento.cache.stores.", "zuvarento.cache.cash."] as const;

const STORE_ID_PATTERN = /^[A-Za-z0-9_-]{1,128}$/;

/** Store ids travel in a header: anything outside this pattern is ignored rather than sent. */
export function isValidStoreId(value: unknown): value is string {
  return typeof value === "string" && STORE_ID_PATTERN.test(value);
}

export function getIdToken(): string | null {
  return getSecret(ID_TOKEN_KEY);
}

export function getRefreshToken(): string | null {
  return getSecret(REFRESH_TOKEN_KEY);
}

// Which session the stored tokens belong to. Only a sign-in (`setSessionTokens`) and `clearSession`
// change it; a renewal keeps it. A renewal that settles after its session ended carries an old
// generation and is dropped, and a sign-out tells a renewed session from a new sign-in by it.
let generation = 0;

export function sessionGeneration(): number {
  return generation;
}

/** The tokens of a new sign-in. */
export function setSessionTokens(idToken: string, refreshToken: string): void {
  generation++;
  setSecret(ID_TOKEN_KEY, idToken);
  setSecret(REFRESH_TOKEN_KEY, refreshToken);
}

/** The renewed tokens of the session of that generation; false (nothing written) once it ended. */
export function renewSessionTokens(of: number, idToken: string, refreshToken: string): boolean {
  if (of !== generation) return false;
  setSecret(ID_TOKEN_KEY, idToken);
  setSecret(REFRESH_TOKEN_KEY, refreshToken);
  return true;
}

export function clearSession(): void {
  generation++;
  deleteSecret(ID_TOKEN_KEY);
  deleteSecret(REFRESH_TOKEN_KEY);
  removeLocal(SELECTED_STORE_KEY);
  removeLocal(CACHED_PROFILE_KEY);
  removeLocalByPrefix(SESSION_CACHE_PREFIXES);
}

export function getSelectedStoreId(): string | null {
  const value = readLocal(SELECTED_STORE_KEY);
  return isValidStoreId(value) ? value : null;
}

export function setSelectedStoreId(id: string | null | undefined): void {
  if (id) writeLocal(SELECTED_STORE_KEY, id);
  else removeLocal(SELECTED_STORE_KEY);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function readCachedProfile(): UserProfile | null {
  const value = readLocalJson(CACHED_PROFILE_KEY);
  return isObject(value) && typeof value.uid === "string" ? (value as unknown as UserProfile) : null;
}

export function writeCachedProfile(profile: UserProfile): void {
  writeLocalJson(CACHED_PROFILE_KEY, profile);
}

export function readCachedTenant(uid: string): Tenant | null {
  const value = readLocalJson(CACHED_TENANT_PREFIX + uid);
  return isObject(value) && isObject(value.company) ? (value as unknown as Tenant) : null;
}

export function writeCachedTenant(uid: string, tenant: Tenant): void {
  writeLocalJson(CACHED_TENANT_PREFIX + uid, tenant);
}
