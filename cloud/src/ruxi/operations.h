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

namespace zcloud {
class Service;
}

namespace zcloud::ruxi {

// The permissions a kind of action needs (any one of them); empty for an unknown kind.
const std::vector<std::string>& actionPerms(const std::string& kind);

// Both run inside the caller's write transaction and answer the action (RuxiAction) in its new
// state: DONE with `result`, FAILED with `error`, EXPIRED, CANCELLED, or as it already was.
// Refusals: 404 for a proposal of somebody else, 403 without the permission (it stays pending).
Result<nlohmann::json> confirmAction(Service& svc, const Asker& who, const std::string& id);
Result<nlohmann::json> cancelAction(Service& svc, const Asker& who, const std::string& id);
// The action as it stands, for the caller who owns it (replays of a confirmation).
Result<nlohmann::json> currentAction(Service& svc, const Asker& who, const std::string& id);

}  // namespace zcloud::ruxi
