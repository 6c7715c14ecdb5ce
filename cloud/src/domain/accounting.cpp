#include "domain/accounting.h"

#include <algorithm>
#include <map>

#include "core/fields.h"
#include "domain/money.h"
#include "domain/document_rules.h"
#include "domain/expenses.h"
#include "domain/period.h"
#include "domain/sales_facts.h"

namespace zcloud {

using nlohmann::json;

namespace {

struct RateSum {
  int64_t base = 0, iva = 0;
};

json rateRows(const std::map<int, RateSum, std::greater<int>>& m) {
  json rows = json::array();
  for (const auto& [rate, s] : m)
    rows.push_back(
        {{"rate", rate}, {"base", fromCents(s.base)}, {"iva", fromCents(s.iva)}, {"total", fromCents(s.base + s.iva)}});
  return rows;
}

// Luanda days [fromDay, toDay) as issued_at instants.
SalesQuery daysQuery(const std::string& fromDay, const std::string& toDay) {
  return {luandaDayStartIso(fromDay), luandaDayStartIso(toDay), "", false, 0};
}

}  // namespace

std::optional<std::string> Accounting::regime(const std::string& tenantId) {
  auto lk = db_.lock();
  Stmt q(db_, "SELECT iva_regime FROM accounting_settings WHERE tenant_id = ?");
  q.bindAll(tenantId);
  if (!q.step() || q.isNull(0)) return std::nullopt;
  return q.text(0);
}

Result<json> Accounting::setRegime(const std::string& tenantId, const json& body) {
  auto r = Fields(body).text("ivaRegime");
  if (!r) return r.error();
  if (*r != "geral" && *r != "simplificado")
    return ApiError::badRequest("Regime de IVA desconhecido: escolha geral ou simplificado.", "INVALID_VALUE");
  Transaction tx(db_);
  Stmt up(db_,
          "INSERT INTO accounting_settings (tenant_id, iva_regime, updated_at) VALUES (?, ?, ?) "
          "ON CONFLICT (tenant_id) DO UPDATE SET iva_regime = excluded.iva_regime, updated_at = excluded.updated_at");
  up.bindAll(tenantId, *r, clock_.nowIso()).run();
  tx.commit();
  return json{{"ivaRegime", *r}};
}

std::vector<Accounting::Receivable> Accounting::receivables(const Reach& reach) {
  auto lk = db_.lock();
  Stmt rows(db_, "SELECT data FROM documents WHERE tenant_id = ?1 AND type = 'FT' AND " +
                     Reach::storeIn("store_id", "?2") + " ORDER BY issued_at, seq");
  rows.bindAll(reach.tenantId(), reach.storesBind());
  const int64_t now = clock_.nowMs();
  std::vector<Receivable> out;
  while (rows.step()) {
    const json d = json::parse(rows.text(0), nullptr, false);
    if (!d.is_object() || d.value("mock", false) || textField(d, "status") == "CONVERTED") continue;
    const int64_t due = centsOf(remainingTotal(d)).value_or(0);
    if (due <= 0) continue;
    Receivable r{textField(d, "invoiceNumber"), textField(d, "customerName"), textField(d, "issuedAt"), 0, due};
    if (auto at = msFromIso(r.issuedAt)) r.days = std::max<int64_t>(0, (now - *at) / (86400 * 1000));
    out.push_back(std::move(r));
  }
  return out;
}

Result<json> Accounting::summary(const Reach& reach, const std::string& type, const std::string& ref) {
  const std::string& tenantId = reach.tenantId();
  auto p = periodOf(type, ref);
  if (!p)
    return ApiError::badRequest("Período inválido: period é month, quarter ou year e ref um mês AAAA-MM.",
                                "INVALID_VALUE");
  // Sales of the period and of the twelve months that end with it, in one read.
  const std::string seriesStart = addMonths(p->months.back(), -11);
  const std::string firstMonth = std::min(seriesStart, p->months.front());
  SalesRead read = readSales(db_, reach, daysQuery(firstMonth + "-01", p->to));

  std::map<std::string, int64_t> salesByMonth, expensesByMonth;
  int64_t salesTotal = 0, salesTaxes = 0, documents = 0;
  std::map<int, RateSum, std::greater<int>> salesRates;
  for (const auto& s : read.sales) {
    salesByMonth[s.day.substr(0, 7)] += s.totalCents - s.taxesCents;
    if (s.day < p->from || s.day >= p->to) continue;
    salesTotal += s.totalCents;
    salesTaxes += s.taxesCents;
    if (s.sign > 0) ++documents;
    for (const auto& r : s.rates) {
      salesRates[r.rate].base += r.baseCents;
      salesRates[r.rate].iva += r.ivaCents;
    }
  }

  int64_t expBase = 0, expIva = 0, expCount = 0;
  std::map<int, RateSum, std::greater<int>> expRates;
  struct Cat {
    int64_t count = 0, base = 0, total = 0;
  };
  std::map<std::string, Cat> byCategory;
  {
    auto lk = db_.lock();
    Stmt q(db_,
           "SELECT date, category, iva, base_cents, iva_cents, total_cents FROM expenses WHERE tenant_id = ? AND "
           "date >= ? AND date < ? AND mock = 0");
    q.bindAll(tenantId, firstMonth + "-01", p->to);
    while (q.step()) {
      const std::string date = q.text(0);
      expensesByMonth[date.substr(0, 7)] += q.integer(3);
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
  std::vector<std::pair<std::string, Cat>> cats(byCategory.begin(), byCategory.end());
  std::stable_sort(cats.begin(), cats.end(),
                   [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
  json categories = json::array();
  for (const auto& [k, c] : cats)
    categories.push_back(
        {{"category", k}, {"count", c.count}, {"base", fromCents(c.base)}, {"total", fromCents(c.total)}});

  const auto reg = regime(tenantId);
  json vatDue = nullptr;
  if (reg == "geral") vatDue = fromCents(salesTaxes - expIva);
  if (reg == "simplificado") vatDue = fromCents(salesTaxes);

  json series = json::array();
  for (int i = 0; i < 12; ++i) {
    const std::string m = addMonths(seriesStart, i);
    series.push_back(
        {{"month", m}, {"sales", fromCents(salesByMonth[m])}, {"expenses", fromCents(expensesByMonth[m])}});
  }

  int64_t owed = 0, owedCount = 0;
  struct Age {
    int64_t count = 0, total = 0;
  } ages[3];
  auto open = receivables(reach);
  for (const auto& r : open) {
    owed += r.dueCents;
    ++owedCount;
    Age& a = ages[r.days <= 30 ? 0 : r.days <= 60 ? 1 : 2];
    ++a.count;
    a.total += r.dueCents;
  }
  // The oldest debts first: they are the ones to chase.
  json top = json::array();
  for (size_t i = 0; i < open.size() && i < 10; ++i)
    top.push_back({{"invoiceNumber", open[i].invoiceNumber},
                   {"customerName", open[i].customerName},
                   {"issuedAt", open[i].issuedAt},
                   {"days", open[i].days},
                   {"total", fromCents(open[i].dueCents)}});
  auto age = [](const Age& a) { return json{{"count", a.count}, {"total", fromCents(a.total)}}; };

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
       {{"count", owedCount},
        {"total", fromCents(owed)},
        {"byAge", {{"upTo30", age(ages[0])}, {"from31to60", age(ages[1])}, {"over60", age(ages[2])}}},
        {"top", top}}}};
}

json Accounting::dashboard(const Reach& reach, json latest) {
  const std::string& tenantId = reach.tenantId();
  const std::string today = luandaDate(clock_.nowMs());
  const std::string month = today.substr(0, 7);
  const std::string start = addMonths(month, -5);
  SalesRead read = readSales(db_, reach, daysQuery(start + "-01", addMonths(month, 1) + "-01"));
  std::map<std::string, std::pair<int64_t, int64_t>> byMonth;
  std::map<std::string, int64_t> customers;
  int64_t revenue = 0, vat = 0;
  for (const auto& s : read.sales) {
    auto& m = byMonth[s.day.substr(0, 7)];
    m.first += s.totalCents;
    m.second += s.taxesCents;
    if (s.day.substr(0, 7) == month) {
      revenue += s.totalCents;
      vat += s.taxesCents;
    }
    if (!s.customerName.empty() && s.customerName != "Consumidor Final") customers[s.customerName] += s.totalCents;
  }
  json series = json::array();
  for (int i = 0; i < 6; ++i) {
    const std::string m = addMonths(start, i);
    series.push_back({{"month", m}, {"total", fromCents(byMonth[m].first)}, {"iva", fromCents(byMonth[m].second)}});
  }
  std::vector<std::pair<std::string, int64_t>> best(customers.begin(), customers.end());
  std::stable_sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  json top = json::array();
  for (size_t i = 0; i < best.size() && i < 5; ++i)
    if (best[i].second > 0) top.push_back({{"name", best[i].first}, {"value", fromCents(best[i].second)}});

  int64_t issued = 0, pending = 0, rejected = 0;
  {
    auto lk = db_.lock();
    Stmt c(db_, "SELECT IFNULL(SUM(count), 0) FROM document_totals WHERE tenant_id = ?1 AND month = ?2 AND " +
                    Reach::storeIn("store_id", "?3"));
    c.bindAll(tenantId, month, reach.storesBind());
    if (c.step()) issued = c.integer(0);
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
  int64_t openCount = 0, openTotal = 0;
  for (const auto& r : receivables(reach)) {
    ++openCount;
    openTotal += r.dueCents;
  }
  return json{{"revenue", fromCents(revenue)},
              {"vat", fromCents(vat)},
              {"issued", issued},
              {"pendingAgt", pending},
              {"rejected", rejected},
              {"openFt", {{"count", openCount}, {"total", fromCents(openTotal)}}},
              {"series", series},
              {"topCustomers", top},
              {"latest", std::move(latest)}};
}

}  // namespace zcloud
