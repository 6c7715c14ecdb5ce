// The activity log, read from the records that carry who did what and when (documents, till
// sessions and their movements, expenses), newest first, paged by a cursor; and who and where
// the log can be filtered by.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/api_error.h"
#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

inline constexpr int64_t kActivityPageDefault = 50;
inline constexpr int64_t kActivityPageMax = 200;

class Activity {
 public:
  explicit Activity(Db& db) : db_(db) {}
  // query: from, to (Luanda days, both included), kind, actorUid, storeId, after, limit. Only
  // what happened in the stores the reach holds; the company's expenses only to whoever reaches
  // every store, as with a store filter they are left out.
  Result<nlohmann::json> list(const Reach& reach, const nlohmann::json& query);
  // {people, stores, postos}: the stores reached and their stations.
  nlohmann::json meta(const Reach& reach);

 private:
  Db& db_;
};

}  // namespace zcloud
