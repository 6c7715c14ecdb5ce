#include "domain/idempotency.h"

namespace zcloud {

std::optional<StoredAnswer> Idempotency::find(const std::string& scope, const std::string& key) {
  auto lk = db_.lock();
  Stmt q(db_, "SELECT method, path, status, body FROM idempotency WHERE scope = ? AND key = ?");
  q.bindAll(scope, key);
  if (!q.step()) return std::nullopt;
  return StoredAnswer{q.text(0), q.text(1), static_cast<int>(q.integer(2)), q.text(3)};
}

void Idempotency::bind(const std::string& scope, const std::string& key, const StoredAnswer& a) {
  auto lk = db_.lock();
  Stmt ins(db_,
           "INSERT OR IGNORE INTO idempotency (scope, key, method, path, status, body, created_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(scope, key, a.method, a.path, a.status, a.body, clock_.nowIso()).run();
}

void Idempotency::prune(int64_t ttlSeconds) {
  // created_at is an ISO text of fixed shape, so text order is time order.
  Stmt del(db_, "DELETE FROM idempotency WHERE created_at < ?");
  del.bindAll(isoFromMs(clock_.nowMs() - ttlSeconds * 1000)).run();
}

}  // namespace zcloud
