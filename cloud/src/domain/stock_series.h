// The numbers of stock records: purchases "CP-2026-0001", transfers "TR-2026-0001"; one yearly
// counter per company, kind and Luanda year (domain/yearly_series.h).
#pragma once
#include <string>

#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

struct StockSeries {
  const char* kind;    // the counter's key in stock_series
  const char* prefix;  // the number's first letters
};
inline constexpr StockSeries kPurchaseSeries{"purchase", "CP"};
inline constexpr StockSeries kTransferSeries{"transfer", "TR"};

// The next number of the company's series in the current year: gapless as long as the caller's
// transaction commits with the record (a rollback gives the number back).
std::string nextStockNumber(Db& db, const Clock& clock, const std::string& tenantId, const StockSeries& series);

}  // namespace zcloud
