/*
 * Hands out the next number of a yearly counter with a single upsert: the first call for a
 * company, series and year inserts 1, a later one adds 1, and RETURNING gives the new value
 * without a separate read.
 */
#include "domain/yearly_series.h"

namespace zcloud {

int64_t nextInYearlySeries(Db& db, SeriesTable table, const std::string& tenantId, const std::string& series,
                           int year) {
  static const char* const kDocuments =
      "INSERT INTO document_series (tenant_id, type, year, last) VALUES (?, ?, ?, 1) "
      "ON CONFLICT (tenant_id, type, year) DO UPDATE SET last = last + 1 RETURNING last";
  static const char* const kStock =
      "INSERT INTO stock_series (tenant_id, kind, year, last) VALUES (?, ?, ?, 1) "
      "ON CONFLICT (tenant_id, kind, year) DO UPDATE SET last = last + 1 RETURNING last";
  Stmt up(db, table == SeriesTable::Documents ? kDocuments : kStock);
  up.bindAll(tenantId, series, year);
  up.step();
  const int64_t n = up.integer(0);
  up.run();
  return n;
}

}  // namespace zcloud
