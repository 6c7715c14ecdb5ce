// Settling the assistant's proposals. Each kind of action names the permissions it needs and runs
// through the module that owns its records (customers, sales documents, products), never a path of
// its own. Confirming runs a proposal at most once, however many confirmations arrive and in
// whatever order: the state moves from PENDING only inside the caller's write transaction, so a
// second confirmation waits for the first and finds it settled. It runs with the confirming
// member's permissions as they are at that moment.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "ruxi/assistant.h"

namespace zcloud::ruxi {

// The permissions a kind of action needs (any one of them); empty for an unknown kind.
const std::vector<std::string>& actionPerms(const std::string& kind);

class Actions {
 public:
  explicit Actions(Tools tools) : tools_(tools) {}
  // Both run inside the caller's write transaction and answer the action (RuxiAction) in its new
  // state: DONE with `result`, FAILED with `error`, EXPIRED, CANCELLED, or as it already was.
  // Refusals: 404 for a proposal of somebody else, 403 without the permission (it stays pending).
  Result<nlohmann::json> confirm(const Asker& who, const std::string& id) const;
  Result<nlohmann::json> cancel(const Asker& who, const std::string& id) const;
  // The action as it stands, for the caller who owns it (replays of a confirmation).
  Result<nlohmann::json> current(const Asker& who, const std::string& id) const;

 private:
  Tools tools_;
};

}  // namespace zcloud::ruxi
