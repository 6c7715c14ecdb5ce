// Steps of the boot that other modules provide.

/** Starts the App Check warm-up (REST client) without awaiting it; the REST client's `warmAppCheck`
 * is called here once it exists. */
export function warmAppCheck(): void {
  // no App Check client yet
}

/** Restores the signed-in user before the first render: `await useAuthStore.getState().init()` from
 * shell/stores goes here. Until the user store exists there is nobody to restore. */
export async function restoreUser(): Promise<void> {
  // no user store yet
}
