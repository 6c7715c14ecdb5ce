// The offline store's refusal texts; screens show some of them themselves before asking it.

/** A read this computer holds no copy of. */
export const OFFLINE_NO_DATA_TEXT = "Este ecrã ainda não foi aberto com internet neste aparelho.";

/** A write that cannot wait in this computer's queue. */
export const NEEDS_ONLINE_TEXT = "Precisa de internet para isto.";

/** A sale offline while selling offline is switched off, or nothing says it is on. */
export const OFFLINE_QUEUE_OFF_TEXT = "Vender sem internet está desligado em Stock → Definições.";
