// Stored answers of requests sent with an Idempotency-Key. A key is bound only by a success, so a
// refused request can be sent again with the same key.
#pragma once
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

struct StoredAnswer {
  std::string method;
  std::string path;
  int status = 200;
  std::string body;
};

class Idempotency {
 public:
  Idempotency(Db& db, Clock& clock) : db_(db), clock_(clock) {}
  std::optional<StoredAnswer> find(const std::string& scope, const std::string& key);
  void bind(const std::string& scope, const std::string& key, const StoredAnswer& answer);
  // Drops answers stored more than ttlSeconds ago: a replay comes within that window or not at all.
  void prune(int64_t ttlSeconds);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
