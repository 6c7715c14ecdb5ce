// Stored answers of requests sent with an Idempotency-Key. A key is bound only by a success, so a
// refused request can be sent again with the same key. One key is one request: the stored answer
// keeps a digest of the body it answered, and a replay with another body is refused.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

struct StoredAnswer {
  std::string method;
  std::string path;
  int status = 200;
  std::string body;
  std::string bodyDigest;  // empty for answers stored before digests were kept: not compared
};

// Fields a resend of the same request may add or change ("METHOD pattern" and a JSON pointer): the
// offline stamps the page puts on a write when it queues it after an online attempt. They are kept
// out of the comparison of bodies under one key.
struct ResendField {
  std::string_view route;
  std::string_view pointer;
};
inline constexpr ResendField kResendFields[] = {
    {"POST /api/invoices", "/pos/soldOfflineAt"},
    {"POST /api/cash/open", "/openedAtClient"},
    {"POST /api/cash/:id/close", "/closedAtClient"},
};

// The digest of a JSON body as replays compare it: object keys in order, the route's resend fields
// left out.
std::string jsonBodyDigest(std::string_view route, nlohmann::json body);
// The digest of a body compared as its bytes.
std::string bytesDigest(std::string_view bytes);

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
