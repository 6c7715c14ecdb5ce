// Update check and install, and the rules that keep an update from restarting the program while the
// counter takes a payment or while sales wait in this device's queue.
import { isOnline } from "../../core/network";
import { getPendingSaleCount, refreshPendingSaleCount } from "../../core/offline/pendingSales";
import { toaster } from "../widgets/toaster";
import { createHostChannel, invokeHost } from "../../core/host";

export const UPDATE_INTERVAL_MS = 21_600_000;
export const UPDATE_TOAST_MS = 600_000;

export interface AvailableUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

let paying = false;

export function setDesktopPaying(flag: boolean): void {
  paying = flag;
}

export function updateBlockReason(): string | null {
  if (paying) return "A caixa está no meio de um pagamento";
  if (getPendingSaleCount() > 0) return "Há vendas por emitir neste aparelho";
  return null;
}

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export async function installUpdate(update: AvailableUpdate): Promise<void> {
  const loading = toaster.create({ type: "loading", title: "A instalar a actualização…" });
  try {
    const onEvent = createHostChannel(() => {
      // progress events (Started, Progress, Finished) need no display beyond the loading toast
    });
    await invokeHost("plugin:updater|download_and_install", { rid: update.rid, onEvent });
    await invokeHost("plugin:process|restart", {});
  } catch (error) {
    toaster.dismiss(loading);
    toaster.create({ type: "error", title: "Não foi possível actualizar.", description: messageOf(error) });
  }
}

// One install at a time, whichever toast's button started it.
let installing = false;

function releaseUpdate(update: AvailableUpdate): Promise<void> {
  return invokeHost("plugin:resources|close", { rid: update.rid }).then(
    () => undefined,
    () => undefined,
  );
}

/** The toast's part in one offered update: its handle is released once, unless an install takes it. */
function offer(update: AvailableUpdate) {
  let done = false;
  const release = () => {
    if (done) return;
    done = true;
    void releaseUpdate(update);
  };
  const press = async () => {
    if (done || installing) return;
    done = true;
    installing = true;
    try {
      // A sale may have been queued or a payment started while the toast was up: decide again.
      await refreshPendingSaleCount();
      const reason = updateBlockReason();
      if (reason) {
        toaster.create({ type: "warning", title: reason });
        await releaseUpdate(update);
        return;
      }
      await installUpdate(update);
    } finally {
      installing = false;
    }
  };
  return { release, press };
}

export async function checkForUpdate(manual = false): Promise<void> {
  if (!isOnline()) {
    if (manual) toaster.create({ type: "warning", title: "Sem ligação. Verifique a internet e tente de novo." });
    return;
  }
  try {
    await refreshPendingSaleCount();
    const update = await invokeHost<AvailableUpdate | null>("plugin:updater|check", {});
    if (!update) {
      if (manual) toaster.create({ type: "success", title: "Não há actualizações." });
      return;
    }
    const reason = updateBlockReason();
    const offered = offer(update);
    if (reason) offered.release();
    toaster.create({
      type: "info",
      title: `Nova versão ${update.version} disponível`,
      duration: UPDATE_TOAST_MS,
      // Closed or timed out without the button: the handle is not kept.
      onStatusChange: ({ status }: { status: string }) => {
        if (status === "unmounted") offered.release();
      },
      action: reason
        ? { label: reason, onClick: () => {} }
        : { label: "Actualizar e reiniciar", onClick: () => void offered.press() },
    });
  } catch (error) {
    if (manual) {
      toaster.create({ type: "error", title: "Não foi possível procurar actualizações.", description: messageOf(error) });
    }
  }
}

let watching = false;

/** Checks at once when online, then every 6 hours (each tick only when online then). Starts once. */
export function watchUpdates(): void {
  if (watching) return;
  watching = true;
  const tick = () => {
    if (isOnline()) void checkForUpdate(false);
  };
  tick();
  setInterval(tick, UPDATE_INTERVAL_MS);
}
