// The suppliers of a company: checked identity (tax id optional but valid when given, the Angolan
// phone), lists searched by name, tax id, e-mail and phone. Purchases keep the supplier's name
// and tax id, so removing a supplier leaves them as they were.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/records.h"

namespace zcloud {

class Suppliers {
 public:
  Suppliers(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  nlohmann::json list(const Reach& reach, const std::string& q, const PageRequest& page);
  Result<nlohmann::json> get(const Reach& reach, const std::string& id);
  Result<Created> create(const Reach& reach, const nlohmann::json& body);
  Result<nlohmann::json> update(const Reach& reach, const std::string& id, const nlohmann::json& body,
                                const std::optional<std::string>& baseUpdatedAt);
  void remove(const Reach& reach, const std::string& id);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
