// The identity SDK as the page uses it, behind one interface so tests can put a fake in its place.

export interface IdentityTokens {
  idToken: string;
  refreshToken: string;
  displayName?: string;
  photoUrl?: string;
}

export interface AppCheckHandle {
  /** The current App Check token; `forceRefresh` asks the provider for a new one. */
  getToken(forceRefresh: boolean): Promise<string>;
}

export interface PhoneConfirmation {
  /** Confirms the SMS code; the SDK's own session is already signed out when this resolves. */
  confirm(code: string): Promise<IdentityTokens>;
}

/** An SDK failure keeps the SDK's code ("auth/popup-blocked", ...) for the screens' message tables. */
export class IdentityError extends Error {
  readonly code: string;
  constructor(code: string, message = code) {
    super(message);
    this.name = "IdentityError";
    this.code = code;
  }
}

export interface Identity {
  startAppCheck(): Promise<AppCheckHandle>;
  /** Google pop-up with the account chooser; the SDK's own session is signed out before it resolves. */
  signInWithGoogle(): Promise<IdentityTokens>;
  /** Sends the SMS code through an invisible reCAPTCHA on the element with `containerId`. */
  sendPhoneCode(containerId: string, phoneNumber: string): Promise<PhoneConfirmation>;
}
