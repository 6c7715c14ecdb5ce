// What a signed-in person may open, and where they start.

import { readStationDevice, type PermissionKey, type UserAccess, type UserProfile } from "../../core/session";

export type { PermissionKey, UserAccess } from "../../core/session";
export { readStationDevice, saveStationDevice, clearStationDevice } from "../../core/session";

/** Every key, in the order the owner's record lists them. */
export const PERMISSION_KEYS: readonly PermissionKey[] = Object.freeze([
  "sell",
  "discount",
  "refund",
  "seeCost",
  "reports",
  "stock",
  "purchases",
  "credit",
  "cash",
  "catalog",
  "accounting",
  "ruxi",
  "team",
  "activity",
  "company",
] as PermissionKey[]);

/** The access of a profile that carries none: the company's owner. */
export const OWNER_ACCESS: Readonly<UserAccess> = Object.freeze({
  owner: true,
  role: "dono",
  roleLabel: "Dono",
  perms: [...PERMISSION_KEYS],
  storeIds: null,
  discountLimit: 100,
  memberId: null,
  name: "",
});

function permsOf(access: UserAccess | null | undefined): readonly PermissionKey[] {
  const perms = (access ?? OWNER_ACCESS).perms;
  return Array.isArray(perms) ? perms : [];
}

/** An empty or missing list always passes, so items and steps without keys are always shown. */
export function hasAnyPerm(access: UserAccess | null | undefined, perms?: readonly PermissionKey[] | null): boolean {
  if (!perms || perms.length === 0) return true;
  const held = permsOf(access);
  return perms.some((key) => held.includes(key));
}

/**
 * The first page of a person. Each path is admitted by its own route's guard for the same
 * access, so redirecting there never loops.
 */
export function landingRoute(access?: UserAccess | null, isStation: boolean = readStationDevice() !== null): string {
  const held = permsOf(access);
  const has = (key: PermissionKey) => held.includes(key);
  if (has("sell") && isStation) return "/app/balcao";
  if (has("reports")) return "/app";
  if (has("sell")) return "/app/documentos/novo";
  if (has("accounting")) return "/app/contabilidade";
  if (has("catalog") || has("stock") || has("purchases")) return "/app/produtos";
  if (has("ruxi")) return "/app/ruxi";
  return "/app/conta";
}

/**
 * Where the sign-in screens go once signed in: the path the guard remembered when it is a page of
 * the application and the person has a company; "/app" with a company; the onboarding without one.
 */
export function afterSignInRoute(profile: Pick<UserProfile, "tenantId"> | null | undefined, requested?: string | null): string {
  if (!profile?.tenantId) return "/app/comecar";
  if (typeof requested === "string" && requested.startsWith("/app")) return requested;
  return "/app";
}

/** The stores a person works in: every store for the owner and for members of every store. */
export function storesInReach<T extends { id: string }>(access: Pick<UserAccess, "storeIds"> | null | undefined, stores: readonly T[]): T[] {
  const bound = (access ?? OWNER_ACCESS).storeIds;
  if (!Array.isArray(bound)) return [...stores];
  return stores.filter((s) => bound.includes(s.id));
}

/**
 * What "no store chosen" covers: "Todas as lojas" for whoever works in every store; for a member
 * of some stores, the names of those stores, since the rest of the company is not theirs to see.
 */
export function everyStoreLabel(access: Pick<UserAccess, "storeIds"> | null | undefined, stores: readonly { id: string; name: string }[]): string {
  if (!Array.isArray((access ?? OWNER_ACCESS).storeIds)) return "Todas as lojas";
  const names = storesInReach(access, stores).map((s) => s.name);
  return names.length ? names.join(", ") : "Todas as lojas";
}
