/*
 * Accepts a browser origin by exact match against a list or, when the policy's flag is set, as
 * plain-http loopback on any port; also holds the CORS header values.
 */
#include "http/cors.h"

#include <algorithm>

namespace zcloud {

const char* const kCorsAllowHeaders =
    "Authorization, Content-Type, X-Store-Id, X-Firebase-AppCheck, Idempotency-Key, X-Base-Updated-At";
const char* const kCorsAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";

static bool isLoopbackWithPort(const std::string& origin) {
  for (const std::string host : {"http://127.0.0.1:", "http://localhost:"}) {
    if (origin.rfind(host, 0) != 0) continue;
    const std::string port = origin.substr(host.size());
    if (port.empty() || port.size() > 5) return false;
    return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

bool OriginPolicy::allows(const std::string& origin) const {
  if (std::find(allowed.begin(), allowed.end(), origin) != allowed.end()) return true;
  return anyLoopbackPort && isLoopbackWithPort(origin);
}

}  // namespace zcloud
