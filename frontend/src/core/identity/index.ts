// The one road to the identity SDK.

import { firebaseIdentity } from "../../core/identity/firebase";
import type { Identity } from "../../core/identity/identity";

export type { AppCheckHandle, Identity, IdentityTokens, PhoneConfirmation } from "../../core/identity/identity";
export { IdentityError } from "../../core/identity/identity";

let current: Identity = firebaseIdentity;

export function identity(): Identity {
  return current;
}

/** Puts another implementation in place (tests); `null` restores the SDK. */
export function setIdentity(next: Identity | null): void {
  current = next ?? firebaseIdentity;
}
