// The offline store's refusal texts; screens show some of them themselves before asking it.

/** A read this computer holds no copy of. */
export const OFFLINE_NO_DATA_TEXT = "Este ecrã ainda não foi aberto com internet neste aparelho.";

/** A write that cannot wait in this computer's queue. */
export const NEEDS_ONLINE_TEXT = "Precisa de internet para isto.";

/** A sale offline while selling offline is switched off, or nothing says it is on. */
export const OFFLINE_QUEUE_OFF_TEXT = "Vender sem internet está desligado em Stock → Definições.";

/** The computer's storage is full: the write was not kept on it, and the screen keeps what was typed. */
export const DEVICE_STORAGE_FULL_TEXT =
  "O disco deste computador está cheio: isto não ficou guardado, mas nada do que escreveu se perdeu. Liberte espaço (apague ficheiros de que não precisa e esvazie a reciclagem) e tente de novo.";

/** A write refused by the browser's storage for lack of room (IndexedDB's quota). */
export function isStorageFull(error: unknown): boolean {
  const e = error as { name?: unknown; code?: unknown; inner?: unknown } | null;
  if (!e || typeof e !== "object") return false;
  return e.name === "QuotaExceededError" || e.code === 22 || (e.name === "AbortError" && isStorageFull(e.inner));
}
