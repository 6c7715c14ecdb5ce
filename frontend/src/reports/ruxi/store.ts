// The assistant's state: the chat being shown, the running turn (one at a time, through one abort
// slot), the proposals' states, and the visitor's copy of the chat in session storage.
import { create } from "zustand";
import { ruxiApi, type RuxiAction, type RuxiChatRequest, type RuxiMessage, type RuxiStreamEvent } from "../../core/api/endpoints/ruxi";
import { streamRuxiChat } from "../../core/api/ruxiStream";
import { useQueryCache } from "../../core/queryCache";
import { RUXI_VISITOR_KEY, useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { ruxiToolStatus } from "./progress";

export const RUXI_ANSWER_FAILED = "O Ruxi não conseguiu responder. Tente de novo.";
export const RUXI_OPEN_FAILED = "Não foi possível abrir a conversa.";
export const RUXI_SETTLE_FAILED = "Não foi possível concluir.";
const HISTORY_MAX = 12;
const HISTORY_CHARS = 4000;
const VISITOR_MAX = 30;

interface RuxiState {
  open: boolean;
  messages: RuxiMessage[];
  conversationId: string | null;
  mode: string | null;
  sending: boolean;
  status: string | null;
  error: string | null;
  listVersion: number;
  setOpen: (open: boolean) => void;
  send: (text: string) => Promise<void>;
  stop: () => void;
  confirm: (actionId: string) => Promise<void>;
  cancel: (actionId: string) => Promise<void>;
  newConversation: () => void;
  load: (conversationId: string) => Promise<void>;
  reset: () => void;
}

let counter = 0;
/** "local-<ms>-<n>": the counter rises before each use, so two ids of one millisecond differ. */
export function localMessageId(): string {
  counter += 1;
  return `local-${Date.now()}-${counter}`;
}

const shown = (m: RuxiMessage) => m.content !== "" && !m.action;

/** The earlier messages a first turn sends: with content and no card, the last 12, each cut to 4000 code units. */
export function historyOf(messages: readonly RuxiMessage[]): NonNullable<RuxiChatRequest["history"]> {
  return messages
    .filter(shown)
    .slice(-HISTORY_MAX)
    .map((m) => ({ role: m.role, content: m.content.slice(0, HISTORY_CHARS) }));
}

export function readVisitorCopy(): RuxiMessage[] {
  try {
    const raw = globalThis.sessionStorage?.getItem(RUXI_VISITOR_KEY);
    const list: unknown = raw ? JSON.parse(raw) : [];
    return Array.isArray(list) ? (list as RuxiMessage[]) : [];
  } catch {
    return [];
  }
}

function writeVisitorCopy(messages: readonly RuxiMessage[]): void {
  try {
    globalThis.sessionStorage?.setItem(RUXI_VISITOR_KEY, JSON.stringify(messages.filter(shown).slice(-VISITOR_MAX)));
  } catch {
    /* ignored */
  }
}

function clearVisitorCopy(): void {
  try {
    globalThis.sessionStorage?.removeItem(RUXI_VISITOR_KEY);
  } catch {
    /* ignored */
  }
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

// The one running chat request.
let slot: AbortController | null = null;
function abortRunning(): void {
  slot?.abort();
  slot = null;
}

export const useRuxiStore = create<RuxiState>()((set, get) => {
  const withAction = (actionId: string, change: (action: RuxiAction) => RuxiAction) =>
    set({ messages: get().messages.map((m) => (m.action?.id === actionId ? { ...m, action: change(m.action) } : m)) });

  const settle = async (actionId: string, call: (id: string) => Promise<{ action: RuxiAction }>) => {
    const remembered = get().messages.find((m) => m.action?.id === actionId)?.action;
    if (remembered) withAction(actionId, (a) => ({ ...a, status: "RUNNING" }));
    try {
      const { action } = await call(actionId);
      withAction(action.id, () => action);
      const changed = action.result?.invalidate ?? [];
      if (action.status === "DONE" && changed.length > 0) {
        const cache = useQueryCache.getState();
        cache.clear();
        cache.bumpEpoch();
        if (changed.includes("tenant")) void useTenant.getState().load().catch(() => undefined);
      }
    } catch (error) {
      if (!remembered) return;
      withAction(actionId, () => ({
        ...remembered,
        error: messageOf(error, RUXI_SETTLE_FAILED),
        status: remembered.status === "RUNNING" ? "PENDING" : remembered.status,
      }));
    }
  };

  return {
    open: false,
    messages: useAuthStore.getState().user ? [] : readVisitorCopy(),
    conversationId: null,
    mode: null,
    sending: false,
    status: null,
    error: null,
    listVersion: 0,

    setOpen: (open) => set({ open }),

    async send(text) {
      const message = text.trim();
      if (!message || get().sending) return;
      const before = get().messages;
      const user: RuxiMessage = { id: localMessageId(), role: "user", content: message };
      let current = localMessageId();
      set({ messages: [...before, user, { id: current, role: "assistant", content: "" }], sending: true, status: null, error: null });
      const controller = new AbortController();
      slot = controller;
      const conversationId = get().conversationId;
      const request: RuxiChatRequest = conversationId ? { message, conversationId } : { message, history: historyOf(before) };

      const onEvent = (event: RuxiStreamEvent) => {
        if (controller.signal.aborted) return;
        switch (event.type) {
          case "meta": {
            const held = get().conversationId;
            const id = event.conversationId ?? null;
            set({ mode: event.mode ?? null, conversationId: id, listVersion: get().listVersion + (id && id !== held ? 1 : 0) });
            break;
          }
          case "delta":
            set({
              status: null,
              messages: get().messages.map((m) => (m.id === current ? { ...m, content: m.content + (event.text ?? "") } : m)),
            });
            break;
          case "tool":
            set({ status: ruxiToolStatus(event.name) });
            break;
          case "action": {
            const next = localMessageId();
            set({
              messages: [
                ...get().messages,
                { id: localMessageId(), role: "assistant", content: "", action: event.action },
                { id: next, role: "assistant", content: "" },
              ],
            });
            current = next;
            break;
          }
          case "error":
            set({ error: event.message });
            break;
        }
      };

      try {
        await streamRuxiChat(request, onEvent, controller.signal);
      } catch (error) {
        if (!controller.signal.aborted) set({ error: messageOf(error, RUXI_ANSWER_FAILED) });
      } finally {
        // A turn that another one has replaced leaves that one's state alone.
        if (slot === controller || slot === null) {
          if (slot === controller) slot = null;
          set({
            sending: false,
            status: null,
            messages: get().messages.filter((m) => m.role === "user" || m.content !== "" || m.action),
          });
          if (get().mode !== "owner") writeVisitorCopy(get().messages);
        }
      }
    },

    stop: () => slot?.abort(),

    confirm: (actionId) => settle(actionId, ruxiApi.confirm),
    cancel: (actionId) => settle(actionId, ruxiApi.cancel),

    newConversation() {
      abortRunning();
      set({ messages: [], conversationId: null, error: null, status: null });
      if (get().mode !== "owner") clearVisitorCopy();
    },

    async load(id) {
      abortRunning();
      set({ conversationId: id, messages: [], error: null, status: null, sending: false });
      try {
        const { conversation } = await ruxiApi.conversation(id);
        if (get().conversationId !== id) return;
        set({ messages: Array.isArray(conversation?.messages) ? conversation.messages : [], mode: "owner" });
      } catch (error) {
        if (get().conversationId !== id) return;
        set({ error: messageOf(error, RUXI_OPEN_FAILED) });
      }
    },

    reset() {
      abortRunning();
      set({ messages: [], conversationId: null, mode: null, sending: false, status: null, error: null });
    },
  };
});

// The chat belongs to whoever is signed in: a change of user starts afresh, and signing out shows
// the visitor's copy.
useAuthStore.subscribe((state, previous) => {
  if (state.user?.uid === previous.user?.uid) return;
  useRuxiStore.getState().reset();
  if (!state.user) useRuxiStore.setState({ messages: readVisitorCopy() });
});
