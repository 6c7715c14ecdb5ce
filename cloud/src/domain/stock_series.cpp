/*
 * Builds a record's number from prefix, Luanda year and yearly counter, padded to four digits: 7
 * becomes "0007", while 12345 keeps all its digits.
 */
#include "domain/stock_series.h"

#include "domain/yearly_series.h"

namespace zcloud {

std::string nextStockNumber(Db& db, const Clock& clock, const std::string& tenantId, const StockSeries& series) {
  const std::string year = luandaDate(clock.nowMs()).substr(0, 4);
  std::string seq = std::to_string(nextInYearlySeries(db, SeriesTable::Stock, tenantId, series.kind, std::stoi(year)));
  if (seq.size() < 4) seq.insert(0, 4 - seq.size(), '0');
  return std::string(series.prefix) + "-" + year + "-" + seq;
}

}  // namespace zcloud
