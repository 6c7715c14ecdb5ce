// Steps of the boot that other modules provide.
import { warmAppCheck as warmRestClientAppCheck } from "../../core/api/appCheck";
import { useAuthStore } from "../../shell/stores/auth";

/** Starts the App Check warm-up (REST client) without awaiting it. */
export function warmAppCheck(): void {
  void warmRestClientAppCheck();
}

/** Restores the signed-in user before the first render. */
export async function restoreUser(): Promise<void> {
  await useAuthStore.getState().init();
}
