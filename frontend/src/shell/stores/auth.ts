// Who is signed in. The one place where the signed-in user changes: boot restores it, the sign-in
// screens complete it, sign-out ends it.

import { create } from "zustand";
import { appCheckFetch, authFetch, isRecordedFetchFailure } from "../../core/api/fetch";
import { useQueryCache } from "../../core/queryCache";
import {
  clearSession,
  getIdToken,
  loadSecrets,
  readCachedProfile,
  readStationDevice,
  sessionGeneration,
  setSessionTokens,
  writeCachedProfile,
  type SessionTokens,
  type UserProfile,
} from "../../core/session";
import { AuthError, authErrorFromAnswer, GENERIC_AUTH_ERROR_TEXT, networkAuthError } from "./authError";

export { AuthError } from "./authError";

export const RUXI_VISITOR_KEY = "zuvarento.ruxi.visitor";

interface AuthState {
  user: UserProfile | null;
  loading: boolean;
  offline: boolean;
  /** Where the last sign-out sends the next person: the station sign-in or the sign-in screen.
   * Null when nobody signed out on this page since the last sign-in. */
  signedOutTo: "/posto" | "/entrar" | null;
  init: () => Promise<void>;
  setUser: (user: UserProfile | null) => void;
  signIn: (email: string, password: string) => Promise<UserProfile>;
  signUp: (name: string, email: string, password: string) => Promise<{ email: string }>;
  resendVerification: (email: string, password: string) => Promise<void>;
  signOut: () => void;
}

/** What the offline engine offers to sign-out; absent until the engine provides it. */
interface SignOutEngine {
  flushBeforeLeave: () => Promise<unknown>;
  forgetOnSignOut: () => Promise<unknown>;
}

function isProfile(value: unknown): value is UserProfile {
  return typeof value === "object" && value !== null && typeof (value as { uid?: unknown }).uid === "string";
}

async function proxy<T>(action: "signin" | "signup" | "resend-verification", body: object): Promise<T> {
  let answer: Response;
  try {
    answer = await appCheckFetch("/api/auth/proxy/" + action, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch (error) {
    if (isRecordedFetchFailure(error)) throw networkAuthError();
    throw error;
  }
  if (!answer.ok) throw await authErrorFromAnswer(answer);
  return (await answer.json().catch(() => ({}))) as T;
}

// What other stores hold for the signed-in user (the company), cleared when the user changes and at
// sign-out. They register here so that this store imports none of them.
const userStateResets: Array<() => void> = [];

/** Registers `reset` to run whenever another user (or nobody) takes the page, and at every sign-out. */
export function resetOnUserChange(reset: () => void): void {
  userStateResets.push(reset);
}

function resetUserState(): void {
  for (const reset of userStateResets) reset();
}

let signOutRun: Promise<void> = Promise.resolve();

/** Resolves when the background half of the last sign-out has finished. */
export function signOutSettled(): Promise<void> {
  return signOutRun;
}

/** The step shared by every way of signing in. */
export async function completeSignIn(tokens: SessionTokens): Promise<UserProfile> {
  setSessionTokens(tokens.idToken, tokens.refreshToken);
  const body: { name?: string; avatarUrl?: string } = {};
  if (tokens.displayName) body.name = tokens.displayName;
  if (tokens.photoUrl != null) body.avatarUrl = tokens.photoUrl;
  let answer: Response;
  try {
    answer = await authFetch("/api/auth/sync", { method: "POST", body: JSON.stringify(body) });
  } catch (error) {
    // A sign-in that could not be registered leaves no half session behind.
    if (getIdToken() === tokens.idToken) clearSession();
    if (isRecordedFetchFailure(error)) throw networkAuthError();
    throw error;
  }
  if (!answer.ok) {
    clearSession();
    throw await authErrorFromAnswer(answer);
  }
  const profile: unknown = await answer.json().catch(() => null);
  if (!isProfile(profile)) {
    clearSession();
    throw new AuthError(GENERIC_AUTH_ERROR_TEXT);
  }
  useAuthStore.getState().setUser(profile);
  return profile;
}

export const useAuthStore = create<AuthState>()((set, get) => ({
  user: null,
  loading: true,
  offline: false,
  signedOutTo: null,

  async init() {
    await loadSecrets();
    if (!getIdToken()) {
      set({ user: null, loading: false, offline: false });
      return;
    }
    let answer: Response;
    try {
      answer = await authFetch("/api/auth/me");
    } catch (error) {
      set({ user: readCachedProfile(), loading: false, offline: isRecordedFetchFailure(error) });
      if (isRecordedFetchFailure(error)) return;
      throw error;
    }
    if (answer.status === 401 || answer.status === 403) {
      clearSession();
      set({ user: null, loading: false, offline: false });
      return;
    }
    if (!answer.ok) {
      set({ user: readCachedProfile(), loading: false, offline: false });
      return;
    }
    let profile: unknown;
    try {
      profile = await answer.json();
    } catch {
      profile = null;
    }
    if (!isProfile(profile)) {
      set({ user: readCachedProfile(), loading: false, offline: true });
      return;
    }
    writeCachedProfile(profile);
    set({ user: profile, loading: false, offline: false });
  },

  setUser(user) {
    if ((user?.uid ?? null) !== (get().user?.uid ?? null)) resetUserState();
    if (user) writeCachedProfile(user);
    set(user ? { user, offline: false, signedOutTo: null } : { user, offline: false });
  },

  async signIn(email, password) {
    const tokens = await proxy<Partial<SessionTokens>>("signin", { email, password });
    if (typeof tokens.idToken !== "string" || !tokens.idToken || typeof tokens.refreshToken !== "string" || !tokens.refreshToken) {
      throw new AuthError(GENERIC_AUTH_ERROR_TEXT);
    }
    return completeSignIn(tokens as SessionTokens);
  },

  async signUp(name, email, password) {
    const answer = await proxy<{ email?: unknown }>("signup", { name, email, password });
    return { email: typeof answer?.email === "string" && answer.email ? answer.email : email };
  },

  async resendVerification(email, password) {
    await proxy("resend-verification", { email, password });
  },

  signOut() {
    const remembered = getIdToken();
    const session = sessionGeneration();
    const leaving = get().user;
    useQueryCache.getState().clear();
    try {
      globalThis.sessionStorage?.removeItem(RUXI_VISITOR_KEY);
    } catch {
      /* ignored */
    }
    resetUserState();
    // A staff member's computer is a counter: the next person signs in at the station.
    const signedOutTo = readStationDevice() || leaving?.kind === "member" ? "/posto" : "/entrar";
    set({ user: null, offline: false, signedOutTo });

    // A renewal keeps the session's generation; only a new sign-in (or a clearing) changes it.
    const stillRemembered = () => sessionGeneration() === session;
    signOutRun = (async () => {
      try {
        const engine = (await import("../../core/sync/engine")) as Partial<SignOutEngine>;
        if (remembered) await engine.flushBeforeLeave?.();
        // Somebody signed in meanwhile: their session is not ours to clear.
        if (!stillRemembered()) return;
        await engine.forgetOnSignOut?.();
      } catch {
        /* the local session is cleared all the same */
      }
      if (!stillRemembered()) return;
      if (remembered) void authFetch("/api/auth/logout", { method: "POST" }).catch(() => undefined);
      clearSession();
    })();
  },
}));
