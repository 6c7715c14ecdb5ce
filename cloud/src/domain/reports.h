// The sales report of a period (totals, by hour, day, month, store, person, payment, type,
// product and category, the products that did not sell), summed from the kept sales figures, and
// the report of one article. Days run in Luanda time; from and to are both included. A report of
// one category, and the article's, read each document's kept lines of the products they count (a
// product's category is the one it has now).
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

struct ReportFilters {
  std::string from, to;  // YYYY-MM-DD, both included
  std::string storeId;
  bool posOnly = false;
  std::string categoryId;
  bool unsold = false;
};

// Reads the query of a report; 400 for dates that are not days or a start after the end.
Result<ReportFilters> readReportFilters(const nlohmann::json& query);

class Reports {
 public:
  Reports(Db& db, Clock& clock) : db_(db), clock_(clock) {}
  // Of the stores the reach holds; cost, margin and profit only with `seeCost`.
  nlohmann::json sales(const Reach& reach, const ReportFilters& f);
  Result<nlohmann::json> product(const Reach& reach, const std::string& productId, const ReportFilters& f);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
