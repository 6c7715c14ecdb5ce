// The assistant's records and plain calls. They go straight to the service, never through the
// offline gateway: nothing of the assistant is cached or queued.
import type { AnswerOf, RequestOf, Schemas } from "../contract";
import { apiFetchJson } from "../fetch";
import { jsonInit } from "../helpers";

export type RuxiAction = Schemas["RuxiAction"];
export type RuxiActionStatus = RuxiAction["status"];
export type RuxiCard = RuxiAction["card"];
export type RuxiMessage = Schemas["RuxiMessage"];
export type RuxiConversation = Schemas["RuxiConversation"];
export type RuxiChatRequest = RequestOf<"/ruxi/chat", "post">;

/** One event of the chat's stream (text/event-stream, each record's data line). */
export type RuxiStreamEvent =
  | { type: "meta"; conversationId?: string; mode?: string }
  | { type: "delta"; text: string }
  | { type: "tool"; name: string }
  | { type: "action"; action: RuxiAction }
  | { type: "error"; message: string; code?: string };

const at = (id: string) => encodeURIComponent(id);

export const ruxiApi = {
  conversations: () => apiFetchJson<AnswerOf<"/ruxi/conversations", "get">>("/ruxi/conversations"),
  conversation: (id: string) => apiFetchJson<AnswerOf<"/ruxi/conversations/{id}", "get">>("/ruxi/conversations/" + at(id)),
  rename: (id: string, title: RequestOf<"/ruxi/conversations/{id}", "patch">["title"]) =>
    apiFetchJson<AnswerOf<"/ruxi/conversations/{id}", "patch">>("/ruxi/conversations/" + at(id), jsonInit("PATCH", { title })),
  remove: (id: string) =>
    apiFetchJson<AnswerOf<"/ruxi/conversations/{id}", "delete">>("/ruxi/conversations/" + at(id), { method: "DELETE" }),
  confirm: (id: string) =>
    apiFetchJson<AnswerOf<"/ruxi/actions/{id}/confirm", "post">>("/ruxi/actions/" + at(id) + "/confirm", { method: "POST" }),
  cancel: (id: string) =>
    apiFetchJson<AnswerOf<"/ruxi/actions/{id}/cancel", "post">>("/ruxi/actions/" + at(id) + "/cancel", { method: "POST" }),
};
