/*
 * Stores conversations, their messages and the proposed operations in three SQLite tables, and
 * builds from them the JSON the page shows. A turn opens with startTurn, which saves the person's
 * message, and closes with endTurn, which saves the replies and what is awaited next; each groups
 * its steps in one db_.write. A proposal is inserted as PENDING by propose, leaves that state once
 * through transition or expireDue, and gets its outcome from finish. Methods given a company and
 * user filter on both; those given only an id do not, so ownership must be settled before calling
 * them.
 */
#include "ruxi/conversations.h"

#include "core/crypto.h"
#include "core/text.h"

namespace zcloud::ruxi {

using nlohmann::json;

std::string titleFrom(const std::string& text) {
  std::string line;
  // Each break or tab becomes one space and runs are not collapsed, so a "\r\n" leaves two spaces
  // in the title.
  for (char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  line = trimText(line);
  if (!isValidUtf8(line) || hasControlChars(line)) return "Conversa";
  // The limit counts characters, not bytes, so an accented letter is not split. A message of
  // nothing but blanks ends up empty here and takes the fixed title.
  const std::string cut = utf8Prefix(line, kTitleMaxChars);
  return cut.empty() ? "Conversa" : cut;
}

// Someone else's conversation gives the same empty result as an id that does not exist.
std::optional<Conversation> Conversations::find(const std::string& tenantId, const std::string& uid,
                                                const std::string& id) {
  Stmt q(db_, "SELECT title, awaiting FROM ruxi_conversations WHERE id = ? AND tenant_id = ? AND uid = ?");
  q.bindAll(id, tenantId, uid);
  if (!q.step()) return std::nullopt;
  return Conversation{id, tenantId, uid, q.text(0), q.text(1)};
}

Conversation Conversations::create(const std::string& tenantId, const std::string& uid, const std::string& title) {
  // Transactions nest here: startTurn calls this inside db_.write, and remove opens another one
  // inside this.
  Transaction tx(db_);
  const std::string now = clock_.nowIso();
  Conversation c{newId("conv"), tenantId, uid, title, ""};
  Stmt ins(db_,
           "INSERT INTO ruxi_conversations (id, tenant_id, uid, title, awaiting, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, '', ?, ?)");
  ins.bindAll(c.id, tenantId, uid, title, now, now).run();
  // Each user keeps their newest conversations only.
  std::vector<std::string> old;
  {
    // SQLite accepts OFFSET only after a LIMIT, and -1 means no limit. With 201 conversations the
    // first 200 are skipped and one id comes back. The ids are collected before anything is
    // deleted, so the query is closed by the time its table changes.
    Stmt q(db_,
           "SELECT id FROM ruxi_conversations WHERE tenant_id = ? AND uid = ? "
           "ORDER BY updated_at DESC, created_at DESC LIMIT -1 OFFSET ?");
    q.bindAll(tenantId, uid, static_cast<int64_t>(kConversationsPerUser));
    while (q.step()) old.push_back(q.text(0));
  }
  // Going through remove takes the messages and proposals along with each conversation.
  for (const auto& id : old) remove(tenantId, uid, id);
  tx.commit();
  return c;
}

void Conversations::append(const std::string& conversationId, const StoredMessage& m) {
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO ruxi_messages (conversation_id, id, role, content, action_id, at) VALUES (?, ?, ?, ?, ?, ?)");
  ins.bindAll(conversationId, newId("msg"), m.role, m.content, m.actionId, now).run();
  // This time orders both list and the pruning in create, so a conversation in use moves to the
  // top and is dropped last.
  Stmt up(db_, "UPDATE ruxi_conversations SET updated_at = ? WHERE id = ?");
  up.bindAll(now, conversationId).run();
}

int64_t Conversations::messageCount(const std::string& conversationId) {
  Stmt q(db_, "SELECT COUNT(*) FROM ruxi_messages WHERE conversation_id = ?");
  q.bindAll(conversationId);
  // COUNT without GROUP BY yields one row in every case, so an unknown conversation simply counts
  // 0.
  q.step();
  return q.integer(0);
}

void Conversations::setAwaiting(const std::string& conversationId, const std::string& awaiting) {
  Stmt up(db_, "UPDATE ruxi_conversations SET awaiting = ? WHERE id = ?");
  up.bindAll(awaiting, conversationId).run();
}

// The history is stored only when the conversation is made here; for an existing one it is
// ignored, since its messages are already in the table. The returned `awaiting` is still what the
// previous answer asked for, because only endTurn replaces it.
Conversation Conversations::startTurn(const std::string& tenantId, const std::string& uid,
                                      std::optional<Conversation> conv, const std::string& title,
                                      const std::vector<StoredMessage>& history, const StoredMessage& message) {
  return db_.write([&] {
    if (!conv) {
      conv = create(tenantId, uid, title);
      // The history goes in before the new message because withMessages reads by insertion order,
      // not by time.
      for (const auto& m : history) append(conv->id, m);
    }
    append(conv->id, message);
    return *conv;
  });
}

void Conversations::endTurn(const std::string& conversationId, const std::vector<StoredMessage>& messages,
                            const std::string& awaiting) {
  db_.write([&] {
    // Replies and `awaiting` are written together, so the next message is not matched against a
    // question from an older answer.
    for (const auto& m : messages) append(conversationId, m);
    setAwaiting(conversationId, awaiting);
  });
}

json Conversations::list(const std::string& tenantId, const std::string& uid) {
  Stmt q(db_,
         "SELECT id, title, updated_at FROM ruxi_conversations WHERE tenant_id = ? AND uid = ? "
         "ORDER BY updated_at DESC, created_at DESC LIMIT ?");
  q.bindAll(tenantId, uid, static_cast<int64_t>(kConversationsPerUser));
  // Starting from an array makes a user without conversations get [] instead of null.
  json out = json::array();
  while (q.step()) out.push_back({{"id", q.text(0)}, {"title", q.text(1)}, {"updatedAt", q.text(2)}});
  return out;
}

std::optional<json> Conversations::withMessages(const std::string& tenantId, const std::string& uid,
                                                const std::string& id) {
  json out;
  {
    // This is the ownership check for the whole method: the message query below filters by
    // conversation id alone.
    Stmt q(db_, "SELECT title, updated_at FROM ruxi_conversations WHERE id = ? AND tenant_id = ? AND uid = ?");
    q.bindAll(id, tenantId, uid);
    if (!q.step()) return std::nullopt;
    out = {{"id", id}, {"title", q.text(0)}, {"updatedAt", q.text(1)}};
  }
  json messages = json::array();
  Stmt q(db_, "SELECT id, role, content, action_id FROM ruxi_messages WHERE conversation_id = ? ORDER BY seq");
  q.bindAll(id);
  while (q.step()) {
    json m{{"id", q.text(0)}, {"role", q.text(1)}, {"content", q.text(2)}};
    if (!q.isNull(3)) {
      // The action is read afresh on each load, so an old message shows the proposal's present
      // status. A message whose action row is gone is left out.
      auto a = action(q.text(3));
      if (!a) continue;
      m["content"] = "";
      m["action"] = actionJson(*a);
    }
    messages.push_back(std::move(m));
  }
  out["messages"] = std::move(messages);
  return out;
}

bool Conversations::rename(const std::string& tenantId, const std::string& uid, const std::string& id,
                           const std::string& title) {
  // updated_at is left alone, so a renamed conversation keeps its place in the list.
  Stmt up(db_, "UPDATE ruxi_conversations SET title = ? WHERE id = ? AND tenant_id = ? AND uid = ?");
  up.bindAll(title, id, tenantId, uid).run();
  // sqlite3_changes reports the latest write on the connection, so it must be read before another
  // statement runs. SQLite counts matched rows, so giving the same title again still returns true.
  return sqlite3_changes(db_.raw()) > 0;
}

bool Conversations::remove(const std::string& tenantId, const std::string& uid, const std::string& id) {
  Transaction tx(db_);
  Stmt del(db_, "DELETE FROM ruxi_conversations WHERE id = ? AND tenant_id = ? AND uid = ?");
  del.bindAll(id, tenantId, uid).run();
  // Must come before the next two deletes, which go by conversation id only and would otherwise
  // reach another user's rows.
  if (sqlite3_changes(db_.raw()) == 0) return false;
  Stmt msgs(db_, "DELETE FROM ruxi_messages WHERE conversation_id = ?");
  msgs.bindAll(id).run();
  Stmt acts(db_, "DELETE FROM ruxi_actions WHERE conversation_id = ?");
  acts.bindAll(id).run();
  tx.commit();
  return true;
}

// A caller may choose the id beforehand; an empty one is generated. The status and expiresAtMs of
// `a` are ignored: the row starts as PENDING and lasts kActionTtlMs from now.
std::string Conversations::propose(const StoredAction& a) {
  const std::string id = a.id.empty() ? newId("act") : a.id;
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO ruxi_actions (id, tenant_id, uid, conversation_id, kind, payload, card, status, "
           "expires_at_ms, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'PENDING', ?, ?, ?)");
  ins.bindAll(id, a.tenantId, a.uid, a.conversationId, a.kind, a.payload.dump(), a.card.dump(),
              clock_.nowMs() + kActionTtlMs, now, now)
      .run();
  return id;
}

std::optional<StoredAction> Conversations::action(const std::string& id) {
  Stmt q(db_,
         "SELECT tenant_id, uid, conversation_id, kind, payload, card, status, error, result, expires_at_ms "
         "FROM ruxi_actions WHERE id = ?");
  q.bindAll(id);
  if (!q.step()) return std::nullopt;
  StoredAction a;
  a.id = id;
  a.tenantId = q.text(0);
  a.uid = q.text(1);
  a.conversationId = q.text(2);
  a.kind = q.text(3);
  // With exceptions off, unreadable JSON becomes a discarded value, which actionJson then shows as
  // an empty card.
  a.payload = json::parse(q.text(4), nullptr, false);
  a.card = json::parse(q.text(5), nullptr, false);
  a.status = q.text(6);
  if (!q.isNull(7)) a.error = q.text(7);
  if (!q.isNull(8)) a.result = json::parse(q.text(8), nullptr, false);
  a.expiresAtMs = q.integer(9);
  return a;
}

// The status is tested inside the UPDATE itself, so of two confirmations arriving together only
// one gets true. Time is not tested: an overdue proposal is refused here only once expireDue has
// marked it.
bool Conversations::transition(const std::string& id, const std::string& to) {
  Stmt up(db_, "UPDATE ruxi_actions SET status = ?, updated_at = ? WHERE id = ? AND status = 'PENDING'");
  up.bindAll(to, clock_.nowIso(), id).run();
  return sqlite3_changes(db_.raw()) > 0;
}

void Conversations::finish(const std::string& id, const std::string& status, const json& result,
                           const std::optional<std::string>& error) {
  Stmt up(db_, "UPDATE ruxi_actions SET status = ?, result = ?, error = ?, updated_at = ? WHERE id = ?");
  // A null result is stored as SQL NULL, not as the text "null", which is what action() checks.
  // The update applies whatever the current status, so call it only after transition succeeded.
  up.bindAll(status, result.is_null() ? DbValue(nullptr) : DbValue(result.dump()), error, clock_.nowIso(), id).run();
}

json Conversations::actionJson(const StoredAction& a) const {
  std::string status = a.status;
  // Only the shown status changes, not the row. The bound agrees with expireDue: at exactly
  // expiresAtMs it has expired.
  if (status == "PENDING" && clock_.nowMs() >= a.expiresAtMs) status = "EXPIRED";
  json out{{"id", a.id}, {"status", status}, {"card", a.card.is_object() ? a.card : json::object()}};
  if (a.error) out["error"] = *a.error;
  if (a.result.is_object()) out["result"] = a.result;
  return out;
}

// Covers all companies at once; a proposal already RUNNING is not touched.
void Conversations::expireDue() {
  Stmt up(db_,
          "UPDATE ruxi_actions SET status = 'EXPIRED', updated_at = ? WHERE status = 'PENDING' AND expires_at_ms <= ?");
  up.bindAll(clock_.nowIso(), clock_.nowMs()).run();
}

}  // namespace zcloud::ruxi
