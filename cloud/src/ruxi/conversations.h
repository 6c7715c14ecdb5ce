// The assistant's storage: each user's conversations with their titles and messages, and the
// operations it proposed (actions), which expire and change state once. Every read and write is
// limited to the conversation's company and user.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db.h"

namespace zcloud::ruxi {

inline constexpr size_t kTitleMaxChars = 80;
inline constexpr size_t kConversationsPerUser = 200;  // the oldest go when a new one is made
inline constexpr int64_t kMessagesPerConversation = 400;
inline constexpr int64_t kActionTtlMs = 30 * 60 * 1000;

struct Conversation {
  std::string id;
  std::string tenantId;
  std::string uid;
  std::string title;
  std::string awaiting;  // what the last answer asked for (intents.h), or ""
};

struct StoredMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
  std::optional<std::string> actionId;
};

struct StoredAction {
  std::string id;
  std::string tenantId;
  std::string uid;
  std::string conversationId;
  std::string kind;
  nlohmann::json payload;
  nlohmann::json card;
  std::string status;  // PENDING, RUNNING, DONE, FAILED, CANCELLED, EXPIRED
  std::optional<std::string> error;
  nlohmann::json result;  // null until done
  int64_t expiresAtMs = 0;
};

// A title from the first words of a message: one line, at most kTitleMaxChars characters.
std::string titleFrom(const std::string& text);

class Conversations {
 public:
  Conversations(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  std::optional<Conversation> find(const std::string& tenantId, const std::string& uid, const std::string& id);
  Conversation create(const std::string& tenantId, const std::string& uid, const std::string& title);
  void append(const std::string& conversationId, const StoredMessage& m);
  int64_t messageCount(const std::string& conversationId);
  void setAwaiting(const std::string& conversationId, const std::string& awaiting);
  // A chat turn's start: the person's message in the conversation, which is made first (titled
  // `title`, with the history the page held) when there is none. One write of its own; call it
  // outside any transaction.
  Conversation startTurn(const std::string& tenantId, const std::string& uid, std::optional<Conversation> conv,
                         const std::string& title, const std::vector<StoredMessage>& history,
                         const StoredMessage& message);
  // Its end: the answer's messages and what the next turn answers, in one write of its own.
  void endTurn(const std::string& conversationId, const std::vector<StoredMessage>& messages,
               const std::string& awaiting);
  // Newest first: id, title, updatedAt.
  nlohmann::json list(const std::string& tenantId, const std::string& uid);
  // id, title, updatedAt and messages (RuxiMessage: id, role, content, action).
  std::optional<nlohmann::json> withMessages(const std::string& tenantId, const std::string& uid,
                                             const std::string& id);
  bool rename(const std::string& tenantId, const std::string& uid, const std::string& id, const std::string& title);
  // Removes the conversation with its messages and proposals.
  bool remove(const std::string& tenantId, const std::string& uid, const std::string& id);

  // ---- proposals ----
  std::string propose(const StoredAction& a);
  std::optional<StoredAction> action(const std::string& id);
  // Moves a proposal from PENDING to `to`; false when it was no longer pending.
  bool transition(const std::string& id, const std::string& to);
  void finish(const std::string& id, const std::string& status, const nlohmann::json& result,
              const std::optional<std::string>& error);
  // RuxiAction as the page shows it; a pending one past its time shows as EXPIRED.
  nlohmann::json actionJson(const StoredAction& a) const;
  // Pending proposals past their time become EXPIRED.
  void expireDue();

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud::ruxi
