// Which browser origins may call the service. Requests without an Origin (the host, tools) are not
// a browser's and pass.
#pragma once
#include <string>
#include <vector>

namespace zcloud {

struct OriginPolicy {
  std::vector<std::string> allowed;
  bool anyLoopbackPort = false;  // test mode: pages served on a free local port
  bool allows(const std::string& origin) const;
};

extern const char* const kCorsAllowHeaders;
extern const char* const kCorsAllowMethods;

}  // namespace zcloud
