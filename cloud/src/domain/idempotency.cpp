#include "domain/idempotency.h"

#include "core/crypto.h"

namespace zcloud {

using nlohmann::json;

std::string jsonBodyDigest(std::string_view route, json body) {
  for (const auto& f : kResendFields) {
    if (f.route != route) continue;
    const json::json_pointer at{std::string(f.pointer)};
    if (!body.contains(at)) continue;
    json& parent = body[at.parent_pointer()];
    if (parent.is_object()) parent.erase(at.back());
  }
  // nlohmann keeps object keys sorted, so one body has one text whatever order it was sent in.
  return tokenDigest(body.dump());
}

std::string bytesDigest(std::string_view bytes) { return tokenDigest(std::string(bytes)); }

std::optional<StoredAnswer> Idempotency::find(const std::string& scope, const std::string& key) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT method, path, status, body, body_digest FROM idempotency WHERE scope = ? AND key = ?");
  q.bindAll(scope, key);
  if (!q.step()) return std::nullopt;
  return StoredAnswer{q.text(0), q.text(1), static_cast<int>(q.integer(2)), q.text(3), q.text(4)};
}

void Idempotency::bind(const std::string& scope, const std::string& key, const StoredAnswer& a) {
  auto conn = db_.connection();
  Stmt ins(db_,
           "INSERT OR IGNORE INTO idempotency (scope, key, method, path, status, body, body_digest, created_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(scope, key, a.method, a.path, a.status, a.body, a.bodyDigest, clock_.nowIso()).run();
}

void Idempotency::prune(int64_t ttlSeconds) {
  // created_at is an ISO text of fixed shape, so text order is time order.
  Stmt del(db_, "DELETE FROM idempotency WHERE created_at < ?");
  del.bindAll(isoFromMs(clock_.nowMs() - ttlSeconds * 1000)).run();
}

}  // namespace zcloud
