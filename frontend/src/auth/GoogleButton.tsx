import { Button } from "@chakra-ui/react";
import { useCallback, useState } from "react";
import type { UserProfile } from "../core/session";
import { completeSignIn } from "../shell/stores/auth";
import { identity } from "../core/identity/index";
import { googleErrorMessage } from "./messages";

/** Google sign-in with the account chooser; the SDK's session is dropped once the tokens are taken. */
export function useGoogleSignIn() {
  const [busy, setBusy] = useState(false);
  const signIn = useCallback(async (): Promise<UserProfile> => {
    setBusy(true);
    try {
      const tokens = await identity().signInWithGoogle();
      return await completeSignIn({
        idToken: tokens.idToken,
        refreshToken: tokens.refreshToken,
        ...(tokens.displayName ? { displayName: tokens.displayName } : {}),
        photoUrl: tokens.photoUrl,
      });
    } finally {
      setBusy(false);
    }
  }, []);
  return { signIn, busy };
}

function GoogleMark() {
  return (
    <svg width="18" height="18" viewBox="0 0 48 48" aria-hidden>
      <path fill="#FFC107" d="M43.6 20.5H42V20H24v8h11.3C33.7 32.7 29.2 36 24 36c-6.6 0-12-5.4-12-12s5.4-12 12-12c3 0 5.8 1.1 7.9 3l5.7-5.7C34 6.1 29.3 4 24 4 12.9 4 4 12.9 4 24s8.9 20 20 20 20-8.9 20-20c0-1.3-.1-2.4-.4-3.5z" />
      <path fill="#FF3D00" d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3 0 5.8 1.1 7.9 3l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z" />
      <path fill="#4CAF50" d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2C29.2 35.1 26.7 36 24 36c-5.2 0-9.6-3.3-11.3-8l-6.5 5C9.5 39.6 16.2 44 24 44z" />
      <path fill="#1976D2" d="M43.6 20.5H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.4-.4-3.5z" />
    </svg>
  );
}

export function GoogleButton({ onSignedIn, onError }: { onSignedIn: (p: UserProfile) => void; onError: (message: string | null) => void }) {
  const { signIn, busy } = useGoogleSignIn();
  const click = async () => {
    onError(null);
    try {
      onSignedIn(await signIn());
    } catch (error) {
      const message = googleErrorMessage(error);
      if (message) onError(message);
    }
  };
  return (
    <Button variant="outline" w="full" loading={busy} onClick={click}>
      <GoogleMark /> Continuar com Google
    </Button>
  );
}
