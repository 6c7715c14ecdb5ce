// Faults the test controls inject into matching requests: a delay, a refusal with a status, or a
// dropped answer (the write is committed, then the connection closes without a reply).
#pragma once
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"

namespace zcloud {

struct Fault {
  std::string pathPrefix;
  std::string method;  // empty: any method
  enum class Kind { Delay, Status, Drop } kind = Kind::Status;
  int status = 503;
  int delayMs = 0;
  std::optional<int> count;  // nullopt: until cleared
};

Result<Fault> parseFault(const nlohmann::json& body);

class Faults {
 public:
  void add(Fault f);
  void clear();
  // The first fault whose prefix and method match; its count goes down by one.
  std::optional<Fault> take(const std::string& path, const std::string& method);
  // The faults not yet spent, as the test controls list them.
  nlohmann::json pending();

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

}  // namespace zcloud
