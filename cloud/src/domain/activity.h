// The activity log: one row per thing done (a sale, a till, a sign-in, stock, purchases, the
// catalogue, expenses, the team, settings, the assistant's operations), written by each write in
// the same transaction as the write itself; read newest first, paged by a cursor; and who and
// where the log can be filtered by.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/api_error.h"
#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

inline constexpr int64_t kActivityPageDefault = 50;
inline constexpr int64_t kActivityPageMax = 200;

// One entry as a write describes it. Empty texts are absent; `at` empty: now.
struct ActivityNote {
  std::string kind;     // sale, cash, login, stock, purchase, catalog, expense, team, settings, ruxi
  std::string action;   // "document.issue", "product.update"...
  std::string summary;  // the text shown
  std::optional<double> amount;
  std::string storeId, postoId;
  std::string at;          // when the service recorded it
  std::string occurredAt;  // when it was done on the device, for what was done offline
  std::string actorUid, actorName;
};

// Writes one entry of the company's log. Inside the write's own transaction.
void recordActivity(Db& db, const std::string& tenantId, const ActivityNote& note, const std::string& nowIso);

// Entries for what the records already hold (documents, till sessions and their movements,
// expenses), oldest first, for one company ("": all): for records written without the log.
void activityFromRecords(Db& db, const std::string& tenantId);

class Activity {
 public:
  explicit Activity(Db& db) : db_(db) {}
  // query: from, to (Luanda days, both included), kind, actorUid, storeId, after, limit. Only
  // what happened in the stores the reach holds; what belongs to no store (the company's
  // catalogue, stock, purchases, expenses, team, settings, web sign-ins) only to whoever reaches
  // every store, and never under a store filter.
  Result<nlohmann::json> list(const Reach& reach, const nlohmann::json& query);
  // {people, stores, postos}: the stores reached and their stations.
  nlohmann::json meta(const Reach& reach);

 private:
  Db& db_;
};

}  // namespace zcloud
