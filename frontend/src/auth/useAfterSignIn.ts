import { useCallback } from "react";
import { useLocation, useNavigate } from "react-router";
import type { UserProfile } from "../core/session";
import { afterSignInRoute } from "../shell/access/rules";

/** The path the guard remembered, whether it kept a path or a location. */
export function requestedPath(from: unknown): string | null {
  if (typeof from === "string") return from;
  if (typeof from === "object" && from !== null && typeof (from as { pathname?: unknown }).pathname === "string") {
    const { pathname, search, hash } = from as { pathname: string; search?: unknown; hash?: unknown };
    return pathname + (typeof search === "string" ? search : "") + (typeof hash === "string" ? hash : "");
  }
  return null;
}

/** Finishes every sign-in of these screens, replacing the route so "back" does not return to the form. */
export function useAfterSignIn(): (profile: UserProfile) => void {
  const navigate = useNavigate();
  const location = useLocation();
  const from = requestedPath((location.state as { from?: unknown } | null)?.from);
  return useCallback((profile: UserProfile) => navigate(afterSignInRoute(profile, from), { replace: true }), [navigate, from]);
}
