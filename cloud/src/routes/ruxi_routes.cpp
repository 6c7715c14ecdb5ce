// The assistant: the chat answered as an event stream (a visitor without a session gets general
// help), each user's conversations, and the confirmation or cancellation of what it proposed.
#include <cstdio>

#include "core/text.h"
#include "routes/routes.h"
#include "ruxi/assistant.h"
#include "ruxi/operations.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

namespace {

// Counted in characters, not bytes; it applies to the new message and to each message of the
// history.
constexpr size_t kMessageMaxChars = 4000;
constexpr size_t kHistoryMax = 12;
constexpr const char* kAnswerFailed = "O Ruxi não conseguiu responder. Tente de novo.";

// Needs a signed-in caller. The chat route also lets visitors in, so its handler tests for a
// caller and a tenant before calling this.
ruxi::Asker askerOf(const Ctx& ctx) { return {ctx.reach(), ctx.me().user.uid, ctx.storeId, personName(ctx.me())}; }

// A text of the request cut to its first kMessageMaxChars characters; nullopt when it is not text.
std::optional<std::string> chatText(const json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  // Validity comes first because the cut below counts UTF-8 characters. Trimming also precedes the
  // cut, so blanks at the start do not use up the 4000.
  if (!isValidUtf8(s)) return std::nullopt;
  return utf8Prefix(trimText(s), kMessageMaxChars);
}

struct ChatRequest {
  std::string message;
  std::string conversationId;
  std::vector<ruxi::StoredMessage> history;
};

// Strict about the message, the conversation id and the type of the history, which refuse the
// request; lenient about single history entries, which are skipped when malformed.
Result<ChatRequest> readChat(const json& body) {
  if (!body.is_object()) return ApiError::badRequest("O pedido tem de ser um objecto JSON.", "INVALID_FIELD");
  ChatRequest r;
  auto message = chatText(body.value("message", json()));
  if (!message) return ApiError::badRequest("A mensagem tem de ser texto.", "INVALID_FIELD");
  // Reached also by a message of blanks only, since chatText has trimmed it.
  if (message->empty()) return ApiError::badRequest("Escreva a sua pergunta.", "MISSING_FIELDS");
  r.message = *message;
  // A null id counts as an absent one and starts a new conversation.
  if (body.contains("conversationId") && !body["conversationId"].is_null()) {
    if (!body["conversationId"].is_string()) return ApiError::badRequest("Conversa inválida.", "INVALID_FIELD");
    r.conversationId = body["conversationId"].get<std::string>();
    // The limit is in bytes. A longer id is answered like an unknown one, without a lookup.
    if (r.conversationId.size() > 80) return ApiError::notFound("Conversa não encontrada.");
  }
  const json& history = body.contains("history") ? body["history"] : json();
  if (!history.is_null() && !history.is_array()) return ApiError::badRequest("Histórico inválido.", "INVALID_FIELD");
  if (history.is_array()) {
    // Keeps the latest entries: with 20 sent, from is 8 and entries 8 to 19 are read. The window
    // is taken before bad entries are skipped, so fewer than twelve may remain.
    const size_t from = history.size() > kHistoryMax ? history.size() - kHistoryMax : 0;
    for (size_t i = from; i < history.size(); ++i) {
      const json& m = history[i];
      if (!m.is_object()) continue;
      const std::string role = m.value("role", json()).is_string() ? m["role"].get<std::string>() : "";
      auto content = chatText(m.value("content", json()));
      // Only the two speaking roles pass; an entry sent as "system", or with a role that is not
      // text, is dropped.
      if ((role != "user" && role != "assistant") || !content || content->empty()) continue;
      r.history.push_back({role, *content, std::nullopt});
    }
  }
  return r;
}

void logStreamFailure(const std::exception& e) {
  std::fprintf(stderr, "erro na conversa do Ruxi: %s\n", escapeForLog(e.what()).c_str());
}

// The answer of one chat turn, produced while it is sent.
Reply chatStream(Modules& mods, std::optional<ruxi::Asker> who, std::optional<ruxi::Conversation> conv,
                 ChatRequest req) {
  Reply out;
  // Exactly this type: httplib compresses other text types, which would hold the events back.
  out.rawType = "text/event-stream";
  // The function runs after the handler has returned, so it owns who, conv and req. mods is held
  // by reference and must outlive the stream. It is mutable because conv is moved out and assigned
  // again.
  out.stream = [&mods, who = std::move(who), conv = std::move(conv),
                req = std::move(req)](const std::function<bool(const std::string&)>& send) mutable {
    // Returns what send returns; false ends the turn at the meta event, and the assistant gets the
    // same function for its own events.
    auto emit = [&](const json& e) { return send(ruxi::eventRecord(e)); };
    try {
      ruxi::Conversations& store = mods.conversations;
      if (who) {
        // With no conversation yet, conv is nullopt and startTurn returns a new one. Its id goes
        // out in the meta event, before any of the answer, so the page can name the conversation
        // in its next message.
        conv = store.startTurn(who->tenantId(), who->uid, std::move(conv), ruxi::titleFrom(req.message), req.history,
                               {"user", req.message, std::nullopt});
        // When this cannot be sent the assistant is not asked, though startTurn has already run.
        if (!emit({{"type", "meta"}, {"conversationId", conv->id}, {"mode", "owner"}})) return;
      } else if (!emit({{"type", "meta"}, {"mode", "visitante"}})) {
        return;
      }
      // A visitor is passed as a null asker with empty conversation and awaiting texts; nothing of
      // that turn is stored here.
      const ruxi::TurnOutcome said = mods.assistant.answer(who ? &*who : nullptr, conv ? conv->id : "",
                                                           conv ? conv->awaiting : "", req.message, emit);
      // Reached only when answer returns. If it throws, the turn is left without its end and the
      // page gets an error event instead.
      if (who) store.endTurn(conv->id, said.messages, said.awaiting);
    } catch (const DbError& e) {
      // This handler must stay above the std::exception one, which would catch a DbError too and
      // lose its specific message and code. The stream has begun by now, so the failure is told as
      // an event and not as an HTTP status.
      logStreamFailure(e);
      emit({{"type", "error"}, {"message", refusalFor(e).message}, {"code", refusalFor(e).code}});
    } catch (const std::exception& e) {
      logStreamFailure(e);
      // The page gets a fixed text; the exception's own words go only to the log.
      emit({{"type", "error"}, {"message", kAnswerFailed}, {"code", "INTERNAL"}});
    }
  };
  return out;
}

// Confirm, cancel and their replays share this "action" envelope, which the activity function of
// confirm reads back.
Result<Reply> actionReply(Result<json> action) {
  if (!action) return action.error();
  return Reply{200, {{"action", *action}}};
}

}  // namespace

void addRuxiRoutes(Router& r) {
  r.add({.method = "POST",
         .pattern = "/api/ruxi/chat",
         .auth = AuthMode::Optional,
         .perms = {"ruxi"},
         .storeScoped = true,
         .serialised = false,  // the stream opens its own short transactions
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Read before the stream is made, so a bad request still gets an ordinary error answer
           // with its status.
           auto req = ZUV_TRY(readChat(ctx.body));
           std::optional<ruxi::Asker> who;
           // A signed-in caller without a company is treated as a visitor: who stays empty and a
           // conversationId is ignored.
           if (ctx.caller && !ctx.tenantId().empty()) who = askerOf(ctx);
           std::optional<ruxi::Conversation> conv;
           if (who && !req.conversationId.empty()) {
             ruxi::Conversations& store = ctx.mods.conversations;
             // The lookup takes the tenant and the user as well as the id, so a conversation of
             // someone else is answered as not found.
             conv = store.find(who->tenantId(), who->uid, req.conversationId);
             if (!conv) return ApiError::notFound("Conversa não encontrada.");
             // Checked before the turn starts, so a full conversation is refused without adding
             // the new question to it.
             if (store.messageCount(conv->id) >= ruxi::kMessagesPerConversation)
               return ApiError::badRequest("Esta conversa já vai longa. Comece uma nova conversa.", "INVALID_VALUE");
           }
           return chatStream(ctx.mods, std::move(who), std::move(conv), std::move(req));
         },
         .maxBody = 256 * 1024});
  r.add({.method = "GET",
         .pattern = "/api/ruxi/conversations",
         .auth = AuthMode::Tenant,
         .perms = {"ruxi"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ruxi::Conversations& store = ctx.mods.conversations;
           return Reply{200, {{"conversations", store.list(ctx.tenantId(), ctx.me().user.uid)}}};
         }});
  r.add({.method = "GET",
         .pattern = "/api/ruxi/conversations/:id",
         .auth = AuthMode::Tenant,
         .perms = {"ruxi"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ruxi::Conversations& store = ctx.mods.conversations;
           auto c = store.withMessages(ctx.tenantId(), ctx.me().user.uid, ctx.params["id"]);
           if (!c) return ApiError::notFound("Conversa não encontrada.");
           return Reply{200, {{"conversation", *c}}};
         }});
  r.add({.method = "PATCH",
         .pattern = "/api/ruxi/conversations/:id",
         .auth = AuthMode::Tenant,
         .perms = {"ruxi"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // A body that is not an object, or has no title, gives null here and fails the text
           // check below.
           const json& t = ctx.body.is_object() ? ctx.body.value("title", json()) : json();
           if (!t.is_string()) return ApiError::badRequest("Indique o nome da conversa.", "INVALID_NAME");
           auto title = ZUV_TRY(checkedName(t.get<std::string>(), ruxi::kTitleMaxChars, "Indique o nome da conversa."));
           ruxi::Conversations& store = ctx.mods.conversations;
           if (!store.rename(ctx.tenantId(), ctx.me().user.uid, ctx.params["id"], title))
             return ApiError::notFound("Conversa não encontrada.");
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "DELETE",
         .pattern = "/api/ruxi/conversations/:id",
         .auth = AuthMode::Tenant,
         .perms = {"ruxi"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ruxi::Conversations& store = ctx.mods.conversations;
           if (!store.remove(ctx.tenantId(), ctx.me().user.uid, ctx.params["id"]))
             return ApiError::notFound("Conversa não encontrada.");
           return Reply{200, {{"success", true}}};
         }});
  // A replayed confirmation answers the proposal as it stands now, for its owner only.
  auto replayAction = [](Ctx& ctx, Reply) -> Result<Reply> {
    // The stored answer is ignored: a proposal confirmed and since changed is read afresh, through
    // the caller's own asker.
    return actionReply(ctx.mods.actions.current(askerOf(ctx), ctx.params["id"]));
  };
  r.add({.method = "POST",
         .pattern = "/api/ruxi/actions/:id/confirm",
         .auth = AuthMode::Tenant,
         .perms = {"ruxi"},
         .storeScoped = true,  // a document is issued in the store in use
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Must be read before confirm, which may change the status; afterwards a proposal
           // settled just now would look like one settled earlier.
           const auto before = ctx.mods.conversations.action(ctx.params["id"]);
           auto out = actionReply(ctx.mods.actions.confirm(askerOf(ctx), ctx.params["id"]));
           if (out) out->again = !before || before->status != "PENDING";  // settled before: nothing new ran
           return out;
         },
         .replay = replayAction,
         // What the assistant did on a confirmation, when it ran to the end.
         .activity = [](const Ctx&, const Reply& out) -> std::optional<ActivityNote> {
           const json& a = out.body.value("action", json::object());
           // A confirmation that did not reach DONE leaves no entry in the activity log.
           if (!a.is_object() || a.value("status", "") != "DONE") return std::nullopt;
           ActivityNote n{"ruxi", "ruxi.confirm",
                          "Confirmou no Ruxi: " + a.value(json::json_pointer("/card/title"), std::string())};
           // With the title "Factura" and the result "Emitida" the entry reads "Confirmou no Ruxi:
           // Factura · Emitida"; without a result text it ends at the title.
           if (const std::string t = a.value(json::json_pointer("/result/text"), std::string()); !t.empty())
             n.summary += " · " + t;
           return n;
         }});
  r.add({.method = "POST",
         .pattern = "/api/ruxi/actions/:id/cancel",
         .auth = AuthMode::Tenant,
         .perms = {"ruxi"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // A repeated cancel shares replayAction with confirm, so it too answers the proposal's
           // present state.
           return actionReply(ctx.mods.actions.cancel(askerOf(ctx), ctx.params["id"]));
         },
         .replay = replayAction});
}

}  // namespace zcloud
