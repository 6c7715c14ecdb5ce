// The feed behind the network chip: what this computer still holds back. The counts come from the
// offline store once it exists (`setSyncChipCounter`); until then there is nothing queued.

export interface SyncChipState {
  pending: number;
  syncing: boolean;
  savedAt: string | null;
  staleSales: number;
  staleOther: number;
}

export type SyncChipCounter = () => Promise<Omit<SyncChipState, "syncing">>;

const EMPTY: SyncChipState = { pending: 0, syncing: false, savedAt: null, staleSales: 0, staleOther: 0 };

let state: SyncChipState = EMPTY;
let counter: SyncChipCounter = async () => ({ pending: 0, savedAt: null, staleSales: 0, staleOther: 0 });
const listeners = new Set<(s: SyncChipState) => void>();
let installed = false;
let generation = 0;

function emit(): void {
  for (const listener of listeners) listener(state);
}

async function recount(): Promise<void> {
  // Only the latest count lands, so a slow one cannot overwrite a newer answer.
  const mine = ++generation;
  try {
    const counts = await counter();
    if (mine !== generation) return;
    state = { ...counts, syncing: state.syncing };
  } catch {
    if (mine !== generation) return;
  }
  emit();
}

function install(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("zuvarento-sync-start", () => {
    state = { ...state, syncing: true };
    emit();
  });
  window.addEventListener("zuvarento-synced", () => {
    state = { ...state, syncing: false };
    void recount();
  });
  window.addEventListener("zuvarento-outbox", () => void recount());
  window.addEventListener("zuvarento-prefetch", () => void recount());
}

export function subscribeSyncChip(listener: (s: SyncChipState) => void): () => void {
  install();
  listeners.add(listener);
  void recount();
  return () => {
    listeners.delete(listener);
  };
}

export function setSyncChipCounter(next: SyncChipCounter): void {
  counter = next;
  if (listeners.size > 0) void recount();
}
