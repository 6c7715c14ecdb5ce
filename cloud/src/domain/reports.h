// The sales report of a period (totals, by hour, day, month, store, person, payment, type,
// product and category, the products that did not sell) and the report of one article, computed
// on each read from the documents. Days run in Luanda time; from and to are both included. At
// most kReportDocumentCap documents are read, the first ones, and the answer says so.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

inline constexpr size_t kReportDocumentCap = 20000;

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
  // seeCost: cost, margin and profit are answered only to those who may see costs.
  nlohmann::json sales(const std::string& tenantId, const ReportFilters& f, bool seeCost);
  Result<nlohmann::json> product(const std::string& tenantId, const std::string& productId, const ReportFilters& f,
                                 bool seeCost);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
