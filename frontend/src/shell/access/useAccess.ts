import { useMemo } from "react";
import { useAuthStore } from "../stores/auth";
import { OWNER_ACCESS, type PermissionKey, type UserAccess } from "./rules";

export interface Access extends UserAccess {
  /** True when the access holds at least one of the keys; false when called with none. */
  can: (...keys: PermissionKey[]) => boolean;
  isStaff: boolean;
}

export function accessOf(access: UserAccess | null | undefined): Access {
  const base = access ?? OWNER_ACCESS;
  const held = Array.isArray(base.perms) ? base.perms : [];
  return {
    ...base,
    can: (...keys) => keys.some((key) => held.includes(key)),
    isStaff: base.owner === false,
  };
}

/** The same object for as long as the user's access is the same: its `can` is stable across renders. */
export function useAccess(): Access {
  const access = useAuthStore((s) => s.user?.access);
  return useMemo(() => accessOf(access), [access]);
}
