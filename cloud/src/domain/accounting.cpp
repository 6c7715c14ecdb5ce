/*
 * Builds the company's accounts from stored sales totals and expense rows, and keeps the VAT
 * regime setting. Amounts are added as integer cents and go through fromCents only on their way
 * into the JSON, so no rounding error builds up in the sums. The summary reads sales, then
 * expenses, then the regime and the debts; the dashboard reads a shorter sales series, document
 * counts and the debts. Both take the debts from owed, which works with sums and a few of the
 * largest invoices, while receivables returns every row. The reach supplies the tenant and the
 * stores that limit these queries.
 */
#include "domain/accounting.h"

#include <algorithm>
#include <map>

#include "core/fields.h"
#include "domain/money.h"
#include "domain/document_rules.h"
#include "domain/expenses.h"
#include "domain/period.h"
#include "domain/sales_figures.h"

namespace zcloud {

using nlohmann::json;

namespace {

// Base and VAT of one rate, in cents; their total is added up only when the row is written.
struct RateSum {
  int64_t base = 0, iva = 0;
};

// The map is ordered by std::greater, so the rows come out with the highest rate first: 14, 7, 0.
json rateRows(const std::map<int, RateSum, std::greater<int>>& m) {
  json rows = json::array();
  for (const auto& [rate, s] : m)
    rows.push_back(
        {{"rate", rate}, {"base", fromCents(s.base)}, {"iva", fromCents(s.iva)}, {"total", fromCents(s.base + s.iva)}});
  return rows;
}

constexpr int64_t kDayMs = 86400 * 1000;

}  // namespace

std::optional<std::string> Accounting::regime(const std::string& tenantId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT iva_regime FROM accounting_settings WHERE tenant_id = ?");
  q.bindAll(tenantId);
  // A tenant without a row and one whose regime is NULL give the same answer: not chosen.
  if (!q.step() || q.isNull(0)) return std::nullopt;
  return q.text(0);
}

Result<json> Accounting::setRegime(const Reach& reach, const json& body) {
  const std::string& tenantId = reach.tenantId();
  auto r = ZUV_TRY(Fields(body).text("ivaRegime"));
  if (r != "geral" && r != "simplificado")
    return ApiError::badRequest("Regime de IVA desconhecido: escolha geral ou simplificado.", "INVALID_VALUE");
  // The tenant is the conflict key, so a later choice overwrites the earlier one instead of adding
  // a second row.
  Transaction tx(db_);
  Stmt up(db_,
          "INSERT INTO accounting_settings (tenant_id, iva_regime, updated_at) VALUES (?, ?, ?) "
          "ON CONFLICT (tenant_id) DO UPDATE SET iva_regime = excluded.iva_regime, updated_at = excluded.updated_at");
  up.bindAll(tenantId, r, clock_.nowIso()).run();
  tx.commit();
  return json{{"ivaRegime", r}};
}

std::vector<Accounting::Receivable> Accounting::receivables(const Reach& reach) {
  auto conn = db_.connection();
  Stmt rows(db_,
            "SELECT number, customer_name, issued_at, issued_ms, due_cents FROM receivables WHERE tenant_id = ?1 AND " +
                Reach::storeIn("store_id", "?2") + " ORDER BY issued_at, number");
  rows.bindAll(reach.tenantId(), reach.storesBind());
  const int64_t now = clock_.nowMs();
  std::vector<Receivable> out;
  // Integer division drops the part day: an invoice 36 hours old is 1 day old. The max keeps one
  // issued ahead of the clock at 0 instead of a negative age.
  while (rows.step())
    out.push_back({rows.text(0), rows.text(1), rows.text(2), std::max<int64_t>(0, (now - rows.integer(3)) / kDayMs),
                   rows.integer(4)});
  return out;
}

// Gets the grand totals from the kept sums, reads the recent invoices for the two younger bands,
// and derives the oldest band by subtraction. The totals must therefore be read before the bands
// are filled.
Accounting::Owed Accounting::owed(const Reach& reach, size_t top) {
  auto conn = db_.connection();
  const int64_t now = clock_.nowMs();
  Owed o;
  Stmt all(db_,
           "SELECT IFNULL(SUM(count), 0), IFNULL(SUM(due_cents), 0) FROM receivable_totals WHERE tenant_id = ?1 AND " +
               Reach::storeIn("store_id", "?2"));
  all.bindAll(reach.tenantId(), reach.storesBind());
  if (all.step()) {
    o.count = all.integer(0);
    o.total = all.integer(1);
  }
  // Age in whole days: up to 30 while issued less than 31 days ago, up to 60 under 61; only the
  // last 61 days are read, what is older is the rest.
  Stmt recent(db_,
              "SELECT IFNULL(SUM(issued_ms > ?3), 0), IFNULL(SUM(CASE WHEN issued_ms > ?3 THEN due_cents END), 0), "
              "COUNT(*), IFNULL(SUM(due_cents), 0) FROM receivables WHERE tenant_id = ?1 AND issued_ms > ?4 AND " +
                  Reach::storeIn("store_id", "?2"));
  // Both limits are compared with a strict >, so an invoice issued exactly 31 days ago falls in
  // the second band, which matches its 31 whole days.
  recent.bindAll(reach.tenantId(), reach.storesBind(), now - 31 * kDayMs, now - 61 * kDayMs);
  if (recent.step()) {
    o.byAge[0] = {recent.integer(0), recent.integer(1)};
    // The recent query counts the first band too, so it is taken off here. With 10 invoices in
    // all, 7 of the last 61 days and 4 of the last 31, the bands hold 4, 3 and 3.
    o.byAge[1] = {recent.integer(2) - recent.integer(0), recent.integer(3) - recent.integer(1)};
    o.byAge[2] = {o.count - recent.integer(2), o.total - recent.integer(3)};
  }
  Stmt largest(
      db_, "SELECT number, customer_name, issued_at, issued_ms, due_cents FROM receivables WHERE tenant_id = ?1 AND " +
               Reach::storeIn("store_id", "?2") + " ORDER BY due_cents DESC, issued_at, number LIMIT ?3");
  // A top of 0 makes the query return no rows, which leaves the list empty for callers that want
  // only the totals.
  largest.bindAll(reach.tenantId(), reach.storesBind(), static_cast<int64_t>(top));
  while (largest.step())
    o.top.push_back({largest.text(0), largest.text(1), largest.text(2),
                     std::max<int64_t>(0, (now - largest.integer(3)) / kDayMs), largest.integer(4)});
  return o;
}

Result<json> Accounting::summary(const Reach& reach, const std::string& type, const std::string& ref) {
  const std::string& tenantId = reach.tenantId();
  auto p = periodOf(type, ref);
  if (!p)
    return ApiError::badRequest("Período inválido: period é month, quarter ou year e ref um mês AAAA-MM.",
                                "INVALID_VALUE");
  // Sales of the period and of the twelve months that end with it.
  const std::string seriesStart = addMonths(p->months.back(), -11);
  // The earlier of the two starts lets one query serve both the series and the period. Comparing
  // as text works because year and month have a fixed width.
  const std::string firstMonth = std::min(seriesStart, p->months.front());
  std::map<std::string, int64_t> salesByMonth, expensesByMonth;
  int64_t salesTotal = 0, salesTaxes = 0, documents = 0;
  std::map<int, RateSum, std::greater<int>> salesRates;
  {
    auto conn = db_.connection();
    const FigureRange all{firstMonth + "-01", p->to, "", false};
    // The second column tells whether the day is inside the period. Grouping by it keeps the days
    // before the period apart, so that they can feed the series without entering the period's
    // totals.
    Stmt months(db_,
                "SELECT substr(day, 1, 7), day >= ?6, SUM(count), SUM(total_cents), SUM(taxes_cents) FROM sales_by_day "
                "WHERE " +
                    figureRangeSql(all) + " GROUP BY 1, 2");
    bindFigureRange(months, reach, all);
    // Parameter 6 belongs to this query alone and is bound apart from those of the range.
    months.bind(6, p->from);
    while (months.step()) {
      // The series shows sales without VAT. It adds instead of assigning because the grouping
      // allows two rows for one month.
      salesByMonth[months.text(0)] += months.integer(3) - months.integer(4);
      if (months.integer(1) == 0) continue;
      documents += months.integer(2);
      salesTotal += months.integer(3);
      salesTaxes += months.integer(4);
    }
    const FigureRange period{p->from, p->to, "", false};
    Stmt rates(db_, "SELECT rate, SUM(base_cents), SUM(iva_cents) FROM sales_by_rate WHERE " + figureRangeSql(period) +
                        " GROUP BY rate");
    bindFigureRange(rates, reach, period);
    while (rates.step()) salesRates[static_cast<int>(rates.integer(0))] = {rates.integer(1), rates.integer(2)};
  }

  int64_t expBase = 0, expIva = 0, expCount = 0;
  std::map<int, RateSum, std::greater<int>> expRates;
  struct Cat {
    int64_t count = 0, base = 0, total = 0;
  };
  std::map<std::string, Cat> byCategory;
  {
    auto conn = db_.connection();
    Stmt q(db_,
           "SELECT date, category, iva, base_cents, iva_cents, total_cents FROM expenses WHERE tenant_id = ? AND "
           "date >= ? AND date < ? AND mock = 0 AND " +
               Reach::storeOrNoneIn("store_id", "?4"));
    // In SQLite a plain ? takes the next number, so the first three are 1 to 3 and the stores must
    // be bound fourth.
    q.bindAll(tenantId, firstMonth + "-01", p->to, reach.storesBind());
    while (q.step()) {
      const std::string date = q.text(0);
      expensesByMonth[date.substr(0, 7)] += q.integer(3);
      // The query starts at the first month of the series, so an earlier expense counts there and
      // goes no further. Everything below is for the period alone.
      if (date < p->from) continue;
      ++expCount;
      expBase += q.integer(3);
      expIva += q.integer(4);
      expRates[static_cast<int>(q.integer(2))].base += q.integer(3);
      expRates[static_cast<int>(q.integer(2))].iva += q.integer(4);
      Cat& c = byCategory[q.text(1)];
      ++c.count;
      c.base += q.integer(3);
      c.total += q.integer(5);
    }
  }
  // A map can only be ordered by its key, so the categories are copied out to be sorted by total.
  // The stable sort keeps equal totals in order of name.
  std::vector<std::pair<std::string, Cat>> cats(byCategory.begin(), byCategory.end());
  std::stable_sort(cats.begin(), cats.end(),
                   [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
  json categories = json::array();
  for (const auto& [k, c] : cats)
    categories.push_back(
        {{"category", k}, {"count", c.count}, {"base", fromCents(c.base)}, {"total", fromCents(c.total)}});

  const auto reg = regime(tenantId);
  json vatDue = nullptr;
  // Under this regime the VAT on expenses is deducted: 1400 on sales less 500 on expenses leaves
  // 900, and the figure goes negative when the expenses carry more. Under the other, the VAT on
  // sales stands whole. With no regime chosen the value stays null.
  if (reg == "geral") vatDue = fromCents(salesTaxes - expIva);
  if (reg == "simplificado") vatDue = fromCents(salesTaxes);

  json series = json::array();
  for (int i = 0; i < 12; ++i) {
    // Looking up a month that had no rows creates it at zero, so the series has twelve entries
    // even for a new company.
    const std::string m = addMonths(seriesStart, i);
    series.push_back(
        {{"month", m}, {"sales", fromCents(salesByMonth[m])}, {"expenses", fromCents(expensesByMonth[m])}});
  }

  // The largest debts first: they are the ones that matter.
  const Owed owed = this->owed(reach, 10);
  json top = json::array();
  for (const auto& r : owed.top)
    top.push_back({{"invoiceNumber", r.invoiceNumber},
                   {"customerName", r.customerName},
                   {"issuedAt", r.issuedAt},
                   {"days", r.days},
                   {"total", fromCents(r.dueCents)}});
  auto age = [](const Owed::Age& a) { return json{{"count", a.count}, {"total", fromCents(a.total)}}; };

  // The result is sales less expenses, both without VAT, whatever the regime.
  const int64_t salesBase = salesTotal - salesTaxes;
  return json{
      {"period", {{"type", p->type}, {"months", p->months}, {"from", p->from}, {"to", p->to}, {"label", p->label}}},
      {"regime", reg ? json(*reg) : json(nullptr)},
      {"sales",
       {{"base", fromCents(salesBase)},
        {"iva", fromCents(salesTaxes)},
        {"total", fromCents(salesTotal)},
        {"documents", documents},
        {"byRate", rateRows(salesRates)}}},
      {"purchases",
       {{"base", fromCents(expBase)},
        {"iva", fromCents(expIva)},
        {"total", fromCents(expBase + expIva)},
        {"count", expCount},
        {"byRate", rateRows(expRates)},
        {"byCategory", categories}}},
      {"result", fromCents(salesBase - expBase)},
      {"vatDue", vatDue},
      {"series", series},
      {"receivables",
       {{"count", owed.count},
        {"total", fromCents(owed.total)},
        {"byAge", {{"upTo30", age(owed.byAge[0])}, {"from31to60", age(owed.byAge[1])}, {"over60", age(owed.byAge[2])}}},
        {"top", top}}}};
}

json Accounting::dashboard(const Reach& reach, json latest) {
  const std::string& tenantId = reach.tenantId();
  // The month follows Luanda's day, an hour ahead of UTC: at 23:30 UTC on the last day of a month,
  // the dashboard is already on the next one.
  const std::string today = luandaDate(clock_.nowMs());
  const std::string month = today.substr(0, 7);
  // Five months back plus the current one give the six of the series.
  const std::string start = addMonths(month, -5);
  std::map<std::string, std::pair<int64_t, int64_t>> byMonth;
  json top = json::array();
  {
    auto conn = db_.connection();
    const FigureRange six{start + "-01", addMonths(month, 1) + "-01", "", false};
    Stmt q(db_, "SELECT substr(day, 1, 7), SUM(total_cents), SUM(taxes_cents) FROM sales_by_day WHERE " +
                    figureRangeSql(six) + " GROUP BY 1");
    bindFigureRange(q, reach, six);
    while (q.step()) byMonth[q.text(0)] = {q.integer(1), q.integer(2)};
    // The month's best customers.
    Stmt best(
        db_,
        "SELECT customer_name, SUM(total_cents) AS value FROM sales_by_customer WHERE tenant_id = ?1 AND month = ?2 "
        "AND " +
            Reach::storeIn("store_id", "?3") +
            " AND customer_name NOT IN ('', 'Consumidor Final') GROUP BY customer_name HAVING value > 0 "
            "ORDER BY value DESC, customer_name LIMIT 5");
    // Sums go by name over the stores in reach, so one name in two stores is a single line. A sum
    // of zero or less is left out.
    best.bindAll(tenantId, month, reach.storesBind());
    while (best.step()) top.push_back({{"name", best.text(0)}, {"value", fromCents(best.integer(1))}});
  }
  // A month without sales yields a pair of zeros here. Revenue includes VAT, unlike the sales in
  // the summary's series.
  const int64_t revenue = byMonth[month].first, vat = byMonth[month].second;
  json series = json::array();
  for (int i = 0; i < 6; ++i) {
    const std::string m = addMonths(start, i);
    series.push_back({{"month", m}, {"total", fromCents(byMonth[m].first)}, {"iva", fromCents(byMonth[m].second)}});
  }

  int64_t issued = 0, pending = 0, rejected = 0;
  {
    auto conn = db_.connection();
    Stmt c(db_, "SELECT IFNULL(SUM(count), 0) FROM document_totals WHERE tenant_id = ?1 AND month = ?2 AND " +
                    Reach::storeIn("store_id", "?3"));
    c.bindAll(tenantId, month, reach.storesBind());
    if (c.step()) issued = c.integer(0);
    // Unlike the issued count, these two have no month filter, so a document still pending from an
    // earlier month is counted. SUM over no rows is NULL, hence the IFNULL.
    Stmt agt(db_,
             "SELECT IFNULL(SUM(agt_status = 'PENDING'), 0), IFNULL(SUM(agt_status = 'REJECTED'), 0) FROM documents "
             "WHERE tenant_id = ?1 AND agt_status IN ('PENDING', 'REJECTED') AND " +
                 Reach::storeIn("store_id", "?2"));
    agt.bindAll(tenantId, reach.storesBind());
    if (agt.step()) {
      pending = agt.integer(0);
      rejected = agt.integer(1);
    }
  }
  // Only the count and total are shown, so no individual invoices are asked for.
  const Owed open = owed(reach, 0);
  return json{{"revenue", fromCents(revenue)},
              {"vat", fromCents(vat)},
              {"issued", issued},
              {"pendingAgt", pending},
              {"rejected", rejected},
              {"openFt", {{"count", open.count}, {"total", fromCents(open.total)}}},
              {"series", series},
              {"topCustomers", top},
              {"latest", std::move(latest)}};
}

}  // namespace zcloud
