// The one road to the identity SDK.

import { firebaseIdentity } from "./firebase";
import type { Identity } from "./identity";

export type { AppCheckHandle, Identity, IdentityTokens, PhoneConfirmation } from "./identity";
export { IdentityError } from "./identity";

let current: Identity = firebaseIdentity;

export function identity(): Identity {
  return current;
}

/** Puts another implementation in place (tests); `null` restores the SDK. */
export function setIdentity(next: Identity | null): void {
  current = next ?? firebaseIdentity;
}
