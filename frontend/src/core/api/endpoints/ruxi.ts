// The assistant's records and plain calls. They go straight to the service, never through the
// offline gateway: nothing of the assistant is cached or queued.
import { apiFetchJson } from "../fetch";
import { jsonInit } from "../helpers";

export type RuxiActionStatus = "PENDING" | "RUNNING" | "DONE" | "FAILED" | "CANCELLED" | "EXPIRED";

export interface RuxiCardItem {
  description: string;
  quantity: number;
  unitPrice: number;
  iva: number;
}

export interface RuxiCard {
  title: string;
  danger?: boolean;
  lines: { label: string; value: string }[];
  items?: RuxiCardItem[];
  totals?: { subtotal: number; taxes: number; discount?: number; total: number };
}

export interface RuxiAction {
  id: string;
  status: RuxiActionStatus | (string & {});
  card: RuxiCard;
  error?: string;
  result?: { text: string; link?: string; invalidate?: string[] };
}

export interface RuxiMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  action?: RuxiAction;
}

export interface RuxiConversation {
  id: string;
  title: string;
  updatedAt?: string;
}

export interface RuxiChatRequest {
  message: string;
  conversationId?: string;
  history?: { role: "user" | "assistant"; content: string }[];
}

export type RuxiStreamEvent =
  | { type: "meta"; conversationId?: string; mode?: string }
  | { type: "delta"; text: string }
  | { type: "tool"; name: string }
  | { type: "action"; action: RuxiAction }
  | { type: "error"; message: string; code?: string };

const at = (id: string) => encodeURIComponent(id);

export const ruxiApi = {
  conversations: () => apiFetchJson<{ conversations: RuxiConversation[] }>("/ruxi/conversations"),
  conversation: (id: string) =>
    apiFetchJson<{ conversation: RuxiConversation & { messages: RuxiMessage[] } }>("/ruxi/conversations/" + at(id)),
  rename: (id: string, title: string) => apiFetchJson("/ruxi/conversations/" + at(id), jsonInit("PATCH", { title })),
  remove: (id: string) => apiFetchJson("/ruxi/conversations/" + at(id), { method: "DELETE" }),
  confirm: (id: string) => apiFetchJson<{ action: RuxiAction }>("/ruxi/actions/" + at(id) + "/confirm", { method: "POST" }),
  cancel: (id: string) => apiFetchJson<{ action: RuxiAction }>("/ruxi/actions/" + at(id) + "/cancel", { method: "POST" }),
};
