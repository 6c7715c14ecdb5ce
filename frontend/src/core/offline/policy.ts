// The offline store's refusal texts that screens show themselves before asking it.

/** A write that cannot wait in this computer's queue. */
export const NEEDS_ONLINE_TEXT = "Precisa de internet para isto.";
