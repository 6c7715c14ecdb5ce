// The page joins its endpoint setting (ending in "/api") with paths that begin "/api/", so it
// asks for "/api/api/...". One leading mount is dropped; "/api/..." keeps working as it is.
#pragma once
#include <string>

namespace zcloud {

inline std::string stripApiMount(std::string path) {
  static constexpr const char* kDouble = "/api/api/";
  if (path.rfind(kDouble, 0) == 0 || path == "/api/api") path.erase(0, 4);
  return path;
}

}  // namespace zcloud
