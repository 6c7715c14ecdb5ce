#include "domain/stock_series.h"

namespace zcloud {

std::string nextStockNumber(Db& db, const Clock& clock, const std::string& tenantId, const StockSeries& series) {
  const std::string year = luandaDate(clock.nowMs()).substr(0, 4);
  Stmt up(db,
          "INSERT INTO stock_series (tenant_id, kind, year, last) VALUES (?, ?, ?, 1) "
          "ON CONFLICT(tenant_id, kind, year) DO UPDATE SET last = last + 1 RETURNING last");
  up.bindAll(tenantId, series.kind, std::stoi(year));
  up.step();
  std::string seq = std::to_string(up.integer(0));
  up.run();
  if (seq.size() < 4) seq.insert(0, 4 - seq.size(), '0');
  return std::string(series.prefix) + "-" + year + "-" + seq;
}

}  // namespace zcloud
