// The company's notices, worked out on each read from what the service holds (e-invoicing not
// configured, stock in alert, documents refused by the tax authority, overdue invoices, tills
// closed automatically and not yet counted, purchases still in draft), with what each person has
// seen. A notice's id changes when what it stands for changes, so a new matter shows as unseen
// again.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

inline constexpr size_t kMaxSeenIds = 100;

class Notifications {
 public:
  Notifications(Db& db, Clock& clock) : db_(db), clock_(clock) {}
  // {items}: Notification records of what the reach holds, the most urgent first.
  nlohmann::json list(const Reach& reach, const std::string& uid);
  // body {ids}: at most kMaxSeenIds texts.
  Result<nlohmann::json> seen(const Reach& reach, const std::string& uid, const nlohmann::json& body);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
