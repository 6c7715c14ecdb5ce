// The boot sequence. Its order matters to the host: the splash closes on `app_ready`, which must come
// after the first render, and the update watch and offline engine start only after that.
import { createRoot } from "react-dom/client";
import { startHealthCheck } from "../../core/network";
import { AppProviders } from "../../shell/AppProviders";
import { AppRoot, preloadShell } from "../AppRoot";
import { setSyncChipCounter } from "../layout/syncChip";
import { Toaster } from "../../shell/widgets/Toaster";
import { restoreUser } from "./seams";

export const READY_DELAY_MS = 50;

interface BridgeModule {
  appReady: () => Promise<void>;
  watchUpdates: () => void;
}
interface SyncModule {
  startOffline: () => void;
}

export interface BootSteps {
  /** Starts loading the shell module; boot also waits for it before the ready signal, so that the
   * main window is shown with the route table drawn rather than the loader. */
  preload?: () => Promise<void>;
  restoreUser: () => Promise<void>;
  render: (root: HTMLElement) => void;
  loadBridge: () => Promise<BridgeModule>;
  loadSync: () => Promise<SyncModule>;
  /** Starts asking the service, while online, whether it is still there. */
  watchNetwork?: () => void;
}

export const defaultBootSteps: BootSteps = {
  preload: preloadShell,
  restoreUser,
  render: (root) =>
    createRoot(root).render(
      <AppProviders defaultMode="light">
        <AppRoot />
        <Toaster />
      </AppProviders>,
    ),
  loadBridge: () => import("../../shell/bridge"),
  loadSync: async () => {
    const [engine, { shellSyncPorts }] = await Promise.all([import("../../core/sync/engine"), import("./syncPorts")]);
    return {
      startOffline: () => {
        setSyncChipCounter(() => engine.countSyncChip());
        engine.startOffline(shellSyncPorts);
      },
    };
  },
  watchNetwork: startHealthCheck,
};

export async function bootApp(steps: BootSteps = defaultBootSteps): Promise<void> {
  // Marks for the page figures (bench/page-figures.mjs): entry evaluated, user restored.
  performance.mark("zuv-boot");
  const shellLoaded = steps.preload?.() ?? Promise.resolve();
  try {
    await steps.restoreUser();
  } catch {
    // the user store falls back to the cached profile or to nobody; never block the boot
  }
  performance.mark("zuv-user-restored");

  const root = document.getElementById("root");
  if (!root) return;
  root.replaceChildren();
  steps.render(root);

  let bridge: BridgeModule;
  let sync: SyncModule;
  try {
    [bridge, sync] = await Promise.all([steps.loadBridge(), steps.loadSync()]);
  } catch {
    // no ready signal: the host's own 8-second fallback shows the main window
    return;
  }
  await shellLoaded;
  setTimeout(() => void bridge.appReady(), READY_DELAY_MS);
  bridge.watchUpdates();
  sync.startOffline();
  steps.watchNetwork?.();
}
