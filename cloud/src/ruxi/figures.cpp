/*
 * Computes sales, best-selling products and largest debts from the documents table, in whole cents
 * and only for the stores in the reach. luandaDay and luandaMonth turn an instant into UTC text
 * bounds, which salesIn and topProducts compare with issued_at; topDebtors takes no period.
 * salesIn sums in SQL, while the other two read each document's JSON, gather totals in a map and
 * rank them with largestFirst.
 */
#include "ruxi/figures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "domain/document_rules.h"
#include "domain/money.h"

namespace zcloud::ruxi {

using nlohmann::json;

namespace {

// A fixed length holds for each Luanda day, as Angola has no daylight saving time.
constexpr int64_t kDayMs = 86400 * 1000;
// A period's documents read for the product and debt figures, newest first.
constexpr int64_t kScanLimit = 5000;

const char* const kMonths[] = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                               "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};

// An amount that centsOf cannot convert adds nothing instead of spoiling the whole figure.
int64_t cents(double kz) { return centsOf(kz).value_or(0); }

// The values gathered by key, largest `amount` first (then by name), at most `limit` of them.
template <typename T>
std::vector<T> largestFirst(std::map<std::string, T>& by, int64_t T::*amount, size_t limit) {
  std::vector<T> out;
  // The values are moved out, so the caller's map is spent afterwards.
  for (auto& [key, v] : by) out.push_back(std::move(v));
  std::sort(out.begin(), out.end(), [amount](const T& a, const T& b) {
    return a.*amount != b.*amount ? a.*amount > b.*amount : a.name < b.name;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace

// Shifts to local time to find the date, then shifts midnight back. At 23:30 UTC on 15 December it
// is 00:30 on the 16th in Luanda, so the day runs from 23:00 UTC on the 15th to 23:00 UTC on the
// 16th. The label only knows today and yesterday, so daysBack should be 0 or 1.
Period luandaDay(int64_t nowMs, int daysBack) {
  const std::string day = isoFromMs(nowMs + kLuandaOffsetMs - daysBack * kDayMs).substr(0, 10);
  const int64_t start = msFromIso(day + "T00:00:00.000Z").value_or(0) - kLuandaOffsetMs;
  const std::string shown = day.substr(8, 2) + "/" + day.substr(5, 2) + "/" + day.substr(0, 4);
  return {isoFromMs(start), isoFromMs(start + kDayMs), (daysBack == 0 ? "hoje (" : "ontem (") + shown + ")"};
}

Period luandaMonth(int64_t nowMs) {
  const std::string month = isoFromMs(nowMs + kLuandaOffsetMs).substr(0, 7);
  int year = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(5, 2));
  const int64_t start = msFromIso(month + "-01T00:00:00.000Z").value_or(0) - kLuandaOffsetMs;
  // December rolls into January of the next year: for 2026-12 the end is 2027-01-01 local time,
  // which is 2026-12-31T23:00 UTC.
  const int ny = m == 12 ? year + 1 : year, nm = m == 12 ? 1 : m + 1;
  char next[48];
  std::snprintf(next, sizeof next, "%04d-%02d-01T00:00:00.000Z", ny, nm);
  const int64_t end = msFromIso(next).value_or(0) - kLuandaOffsetMs;
  return {isoFromMs(start), isoFromMs(end), std::string(kMonths[m - 1]) + " de " + std::to_string(year)};
}

SalesFigure salesIn(Db& db, const Reach& reach, const Period& p) {
  // Each amount is rounded to cents before summing, so fractions of binary doubles do not build up
  // over many documents.
  Stmt q(db,
         "SELECT type, COUNT(*), COALESCE(SUM(CAST(round(fiscal_amount * 100) AS INTEGER)), 0) FROM documents "
         "WHERE tenant_id = ?1 AND issued_at >= ?2 AND issued_at < ?3 AND fiscal_amount <> 0 AND " +
             Reach::storeIn("store_id", "?4") + " GROUP BY type");
  q.bindAll(reach.tenantId(), p.from, p.to, reach.storesBind());
  SalesFigure out;
  while (q.step()) {
    const std::string type = q.text(0);
    // NC amounts are negative, so adding them lowers the total, and subtracting them below gives a
    // positive credit. An FT of 100.00 and an NC of -30.00 give totalCents 7000, creditedCents
    // 3000 and documents 1.
    out.totalCents += q.integer(2);
    if (type == "NC")
      out.creditedCents -= q.integer(2);
    else
      out.documents += q.integer(1);
  }
  return out;
}

std::vector<ProductFigure> topProducts(Db& db, const Reach& reach, const Period& p, size_t limit) {
  // Credit notes are not deducted here. Beyond kScanLimit documents, the oldest of the period are
  // left out.
  Stmt q(db,
         "SELECT data FROM documents WHERE tenant_id = ?1 AND issued_at >= ?2 AND issued_at < ?3 "
         "AND type IN ('FR', 'FT') AND fiscal_amount > 0 AND " +
             Reach::storeIn("store_id", "?4") + " ORDER BY issued_at DESC LIMIT ?5");
  q.bindAll(reach.tenantId(), p.from, p.to, reach.storesBind(), kScanLimit);
  std::map<std::string, ProductFigure> by;  // by product id, else by description
  while (q.step()) {
    const json d = json::parse(q.text(0), nullptr, false);
    for (const DocLine& l : linesOf(d)) {
      // The bar keeps the two kinds of key apart: product "p1" gives "p1|", while a line without a
      // product gives "|" and its description.
      ProductFigure& f = by[l.productId.value_or("") + "|" + (l.productId ? "" : l.description)];
      f.name = l.description;
      f.quantity += l.quantity;
      f.valueCents += cents(grossUnitPrice(l) * l.quantity);
    }
  }
  return largestFirst(by, &ProductFigure::valueCents, limit);
}

std::vector<Debtor> topDebtors(Db& db, const Reach& reach, size_t limit) {
  Stmt q(db, "SELECT data, customer_nif FROM documents WHERE tenant_id = ?1 AND type = 'FT' AND " +
                 Reach::storeIn("store_id", "?2") + " ORDER BY issued_at DESC LIMIT ?3");
  q.bindAll(reach.tenantId(), reach.storesBind(), kScanLimit);
  std::map<std::string, Debtor> by;
  while (q.step()) {
    const json d = json::parse(q.text(0), nullptr, false);
    // Unreadable documents and converted invoices are not counted as debt.
    if (!d.is_object() || textField(d, "status") == "CONVERTED") continue;
    const double due = remainingTotal(d);
    // A remainder within the tolerance counts as paid, so rounding leftovers create no debtors.
    if (due <= kMoneyTolerance) continue;
    // Grouped by NIF, so invoices under different spellings of a name add up. Rows come newest
    // first, so the name kept is the latest non-empty one.
    Debtor& x = by[q.text(1)];
    if (x.name.empty()) x.name = textField(d, "customerName");
    x.nif = q.text(1);
    x.dueCents += cents(due);
    ++x.invoices;
  }
  return largestFirst(by, &Debtor::dueCents, limit);
}

}  // namespace zcloud::ruxi
