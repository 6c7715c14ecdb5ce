// The yearly counters numbered records take their numbers from: one counter per company, series and
// year. Sales documents count in document_series by type ("FR 2026/1"), stock records in
// stock_series by kind ("CP-2026-0001", domain/stock_series.h).
#pragma once
#include <cstdint>
#include <string>

#include "core/db.h"

namespace zcloud {

enum class SeriesTable { Documents, Stock };

// The next number of the series in `year`: gapless as long as the caller's transaction commits
// with the record (a rollback gives the number back).
int64_t nextInYearlySeries(Db& db, SeriesTable table, const std::string& tenantId, const std::string& series, int year);

}  // namespace zcloud
