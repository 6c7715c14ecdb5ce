#include "domain/reports.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/fields.h"
#include "domain/money.h"
#include "domain/document_rules.h"
#include "domain/period.h"
#include "domain/sales_facts.h"

namespace zcloud {

using nlohmann::json;

namespace {

// A member of a query object (all texts), "" when absent.
std::string queryText(const json& query, const char* key) {
  auto it = query.find(key);
  return it != query.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct ProductInfo {
  std::string name, code, type, unit, categoryId;
  int64_t priceCents = 0;
  std::optional<int64_t> costCents;
};

std::unordered_map<std::string, ProductInfo> catalogue(Db& db, const std::string& tenantId) {
  auto lk = db.lock();
  Stmt q(db,
         "SELECT id, name, code, type, unit, IFNULL(category_id, ''), price_cents, cost_cents FROM products WHERE "
         "tenant_id = ?");
  q.bindAll(tenantId);
  std::unordered_map<std::string, ProductInfo> out;
  while (q.step()) {
    ProductInfo p{q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.integer(6), std::nullopt};
    if (!q.isNull(7)) p.costCents = q.integer(7);
    out.emplace(q.text(0), std::move(p));
  }
  return out;
}

std::map<std::string, std::string> names(Db& db, const std::string& sql, const std::string& tenantId,
                                         std::optional<std::string> stores = std::nullopt) {
  auto lk = db.lock();
  Stmt q(db, sql);
  q.bind(1, tenantId);
  if (stores) q.bind(2, *stores);  // unbound: null, every store
  std::map<std::string, std::string> out;
  while (q.step()) out[q.text(0)] = q.text(1);
  return out;
}

std::map<std::string, double> stockOf(Db& db, const Reach& reach) {
  auto lk = db.lock();
  Stmt q(db, "SELECT product_id, SUM(qty_milli) FROM stock_levels WHERE tenant_id = ?1 AND " +
                 Reach::warehouseIn("warehouse_id", "?1", "?2") + " GROUP BY product_id");
  q.bindAll(reach.tenantId(), reach.storesBind());
  std::map<std::string, double> out;
  while (q.step()) out[q.text(0)] = fromMilli(q.integer(1));
  return out;
}

json pct(int64_t part, int64_t whole) {
  if (whole == 0) return nullptr;
  return std::round(static_cast<double>(part) * 1000.0 / static_cast<double>(whole)) / 10.0;
}

struct Row {
  std::string label;
  int64_t count = 0, base = 0, total = 0;
};

// Rows in order of their total, largest first (a stable order for equal ones).
json rowsJson(const std::map<std::string, Row>& m) {
  std::vector<std::pair<std::string, Row>> v(m.begin(), m.end());
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
  json out = json::array();
  for (const auto& [k, r] : v)
    out.push_back({{"key", k},
                   {"label", r.label},
                   {"count", r.count},
                   {"base", fromCents(r.base)},
                   {"total", fromCents(r.total)}});
  return out;
}

SalesQuery queryOf(const ReportFilters& f) {
  return {luandaDayStartIso(f.from), luandaDayStartIso(addDays(f.to, 1)), f.storeId, f.posOnly, kReportDocumentCap};
}

}  // namespace

Result<ReportFilters> readReportFilters(const json& query) {
  ReportFilters f;
  f.from = queryText(query, "from");
  f.to = queryText(query, "to");
  if (!isCalendarDate(f.from) || !isCalendarDate(f.to))
    return ApiError::badRequest("Indique o período com from e to em AAAA-MM-DD.", "INVALID_VALUE");
  if (f.from > f.to) return ApiError::badRequest("O início do período é depois do fim.", "INVALID_VALUE");
  if (daysBetween(f.from, f.to) > 3660)
    return ApiError::badRequest("O período pode ter no máximo 10 anos.", "INVALID_VALUE");
  f.storeId = queryText(query, "storeId");
  f.posOnly = queryText(query, "origin") == "pos";
  f.categoryId = queryText(query, "categoryId");
  f.unsold = queryText(query, "unsold") == "1";
  return f;
}

static const std::string kStoreNames = "SELECT id, name FROM stores WHERE tenant_id = ?1 AND " +
                                       Reach::storeIn("id", "?2");

json Reports::sales(const Reach& reach, const ReportFilters& f) {
  const std::string& tenantId = reach.tenantId();
  const bool seeCost = reach.may("seeCost");
  const SalesRead read = readSales(db_, reach, queryOf(f));
  const auto products = catalogue(db_, tenantId);
  const auto stores = names(db_, kStoreNames, tenantId, reach.storesBind());
  const auto categories = names(db_, "SELECT id, name FROM categories WHERE tenant_id = ?", tenantId);

  int64_t total = 0, base = 0, cost = 0, documents = 0;
  int64_t hourCount[24] = {0}, hourTotal[24] = {0};
  std::map<std::string, int64_t> byDay;
  std::map<std::string, Row> byMonth, byStore, byPerson, byPayment, byType;
  struct Product {
    std::optional<std::string> productId;
    std::string description, categoryId;
    int64_t qty = 0, base = 0, total = 0, cost = 0;
    bool costKnown = true;
  };
  std::map<std::string, Product> byProduct;
  std::vector<std::string> productOrder;
  for (std::string d = f.from; d <= f.to; d = addDays(d, 1)) byDay[d] = 0;
  for (std::string m = f.from.substr(0, 7); m <= f.to.substr(0, 7); m = addMonths(m, 1)) byMonth[m].label = m;

  for (const auto& s : read.sales) {
    int64_t docTotal = 0, docBase = 0;
    bool any = false;
    for (const auto& l : s.lines) {
      const ProductInfo* p = nullptr;
      if (l.productId)
        if (auto it = products.find(*l.productId); it != products.end()) p = &it->second;
      const std::string categoryId = p ? p->categoryId : "";
      if (!f.categoryId.empty() && categoryId != f.categoryId) continue;
      any = true;
      docTotal += l.totalCents;
      docBase += l.baseCents;
      const std::string key = l.productId ? *l.productId : "d:" + l.description;
      auto [it, fresh] = byProduct.try_emplace(key);
      Product& pr = it->second;
      if (fresh) {
        productOrder.push_back(key);
        pr.productId = l.productId;
        pr.description = p ? p->name : l.description;
        pr.categoryId = categoryId;
      }
      pr.qty += l.qtyMilli;
      pr.base += l.baseCents;
      pr.total += l.totalCents;
      if (p && p->costCents) {
        // Thousandths of a unit times cents, rounded to the cent.
        const int64_t c = (l.qtyMilli * *p->costCents + (l.qtyMilli >= 0 ? 500 : -500)) / 1000;
        pr.cost += c;
      } else {
        pr.costKnown = false;
      }
    }
    if (!any) continue;
    // Without a category filter the document's own figures count (they add up to the cent).
    if (f.categoryId.empty()) {
      docTotal = s.totalCents;
      docBase = s.totalCents - s.taxesCents;
    }
    total += docTotal;
    base += docBase;
    if (s.sign > 0) ++documents;
    const int count = s.sign > 0 ? 1 : 0;
    hourCount[s.hour] += count;
    hourTotal[s.hour] += docTotal;
    byDay[s.day] += docTotal;
    auto add = [&](std::map<std::string, Row>& m, const std::string& key, const std::string& label) {
      Row& r = m[key];
      r.label = label;
      r.count += count;
      r.base += docBase;
      r.total += docTotal;
    };
    add(byMonth, s.day.substr(0, 7), s.day.substr(0, 7));
    auto store = stores.find(s.storeId);
    add(byStore, s.storeId, store == stores.end() ? "" : store->second);
    add(byPerson, s.person, s.person);
    add(byType, s.type, docLabel(s.type));
    for (const auto& [method, paid] : s.payments) {
      Row& r = byPayment[method];
      r.label = method;
      r.count += count;
      // A split payment's base is its share of the document's.
      r.base += s.totalCents == 0 ? 0 : divideHalfUp(static_cast<WideUnits>(docBase) * paid, s.totalCents);
      r.total += s.totalCents == docTotal ? paid : (s.totalCents == 0 ? 0 : docTotal * paid / s.totalCents);
    }
  }

  json productRows = json::array();
  int64_t withCost = 0;
  struct Cat {
    int64_t qty = 0, base = 0, total = 0, margin = 0;
    bool marginKnown = true;
  };
  std::map<std::string, Cat> byCategory;
  for (const auto& key : productOrder) {
    const Product& p = byProduct[key];
    json row{{"key", key},
             {"description", p.description},
             {"categoryId", p.categoryId.empty() ? json(nullptr) : json(p.categoryId)},
             {"qty", fromMilli(p.qty)},
             {"base", fromCents(p.base)},
             {"total", fromCents(p.total)}};
    if (p.productId) row["productId"] = *p.productId;
    Cat& c = byCategory[p.categoryId];
    c.qty += p.qty;
    c.base += p.base;
    c.total += p.total;
    if (p.costKnown) {
      ++withCost;
      cost += p.cost;
      c.margin += p.base - p.cost;
    } else {
      c.marginKnown = false;
    }
    if (seeCost) {
      row["cost"] = p.costKnown ? json(fromCents(p.cost)) : json(nullptr);
      row["margin"] = p.costKnown ? json(fromCents(p.base - p.cost)) : json(nullptr);
      row["marginPct"] = p.costKnown ? pct(p.base - p.cost, p.base) : json(nullptr);
    }
    productRows.push_back(std::move(row));
  }
  json categoryRows = json::array();
  for (const auto& [id, c] : byCategory) {
    auto name = categories.find(id);
    json row{{"key", id},
             {"label", id.empty() || name == categories.end() ? "Sem categoria" : name->second},
             {"qty", fromMilli(c.qty)},
             {"base", fromCents(c.base)},
             {"total", fromCents(c.total)}};
    if (seeCost) row["margin"] = c.marginKnown ? json(fromCents(c.margin)) : json(nullptr);
    categoryRows.push_back(std::move(row));
  }

  json hours = json::array();
  for (int h = 0; h < 24; ++h)
    hours.push_back({{"hour", h}, {"count", hourCount[h]}, {"total", fromCents(hourTotal[h])}});
  json days = json::array();
  for (const auto& [k, v] : byDay) days.push_back({{"key", k}, {"total", fromCents(v)}});
  json months = json::array();
  for (const auto& [k, r] : byMonth)
    months.push_back({{"key", k}, {"count", r.count}, {"base", fromCents(r.base)}, {"total", fromCents(r.total)}});

  json totals{{"total", fromCents(total)},
              {"base", fromCents(base)},
              {"taxes", fromCents(total - base)},
              {"sales", documents},
              {"average", documents ? fromCents(total / documents) : 0.0}};
  if (seeCost) {
    totals["cost"] = fromCents(cost);
    totals["costCoverage"] = productOrder.empty()
                                 ? 0.0
                                 : std::round(withCost * 1000.0 / static_cast<double>(productOrder.size())) / 10.0;
    totals["profit"] = fromCents(base - cost);
    totals["margin"] = fromCents(base - cost);
    totals["profitPct"] = pct(base - cost, base);
  }
  json out{{"period", {{"from", f.from}, {"to", f.to}}},
           {"truncated", read.truncated},
           {"totals", totals},
           {"byHour", hours},
           {"byDay", days},
           {"byMonth", months},
           {"byStore", rowsJson(byStore)},
           {"byPerson", rowsJson(byPerson)},
           {"byPayment", rowsJson(byPayment)},
           {"byType", rowsJson(byType)},
           {"products", productRows},
           {"byCategory", categoryRows}};
  if (f.unsold) {
    const auto stock = stockOf(db_, reach);
    auto lk = db_.lock();
    Stmt q(db_,
           "SELECT id, name, code, IFNULL(category_id, ''), type FROM products WHERE tenant_id = ? AND mock = 0 AND "
           "type IN ('fisico', 'servico') ORDER BY name_key, id");
    q.bindAll(tenantId);
    json unsold = json::array();
    while (q.step()) {
      const std::string id = q.text(0), category = q.text(3);
      if (!f.categoryId.empty() && category != f.categoryId) continue;
      if (auto it = byProduct.find(id); it != byProduct.end() && it->second.qty > 0) continue;
      auto st = stock.find(id);
      unsold.push_back({{"productId", id},
                        {"name", q.text(1)},
                        {"code", q.text(2)},
                        {"categoryId", category.empty() ? json(nullptr) : json(category)},
                        {"type", q.text(4)},
                        {"stock", q.text(4) == "fisico" ? json(st == stock.end() ? 0.0 : st->second) : json(nullptr)}});
    }
    out["unsold"] = unsold;
  }
  return out;
}

Result<json> Reports::product(const Reach& reach, const std::string& productId, const ReportFilters& f) {
  const std::string& tenantId = reach.tenantId();
  const bool seeCost = reach.may("seeCost");
  const auto products = catalogue(db_, tenantId);
  auto pit = products.find(productId);
  if (pit == products.end()) return ApiError::notFound("Produto não encontrado.");
  const ProductInfo& info = pit->second;
  const auto stores = names(db_, kStoreNames, tenantId, reach.storesBind());
  const SalesRead read = readSales(db_, reach, queryOf(f));
  const bool monthly = daysBetween(f.from, f.to) > 31;

  int64_t qty = 0, total = 0, base = 0, documents = 0;
  std::map<std::string, std::pair<int64_t, int64_t>> series;
  if (monthly)
    for (std::string m = f.from.substr(0, 7); m <= f.to.substr(0, 7); m = addMonths(m, 1)) series[m];
  else
    for (std::string d = f.from; d <= f.to; d = addDays(d, 1)) series[d];
  struct Part {
    std::string label;
    int64_t qty = 0, base = 0, total = 0;
  };
  std::map<std::string, Part> byStore, byPerson;
  json recent = json::array();
  std::vector<json> lines;
  for (const auto& s : read.sales) {
    int64_t q = 0, t = 0, b = 0;
    for (const auto& l : s.lines)
      if (l.productId == productId) {
        q += l.qtyMilli;
        t += l.totalCents;
        b += l.baseCents;
      }
    if (q == 0 && t == 0) continue;
    qty += q;
    total += t;
    base += b;
    if (s.sign > 0) ++documents;
    auto& pt = series[monthly ? s.day.substr(0, 7) : s.day];
    pt.first += q;
    pt.second += t;
    auto store = stores.find(s.storeId);
    const std::string storeName = store == stores.end() ? "" : store->second;
    for (auto [m, key, label] :
         {std::tuple{&byStore, s.storeId, storeName}, std::tuple{&byPerson, s.person, s.person}}) {
      Part& p = (*m)[key];
      p.label = label;
      p.qty += q;
      p.base += b;
      p.total += t;
    }
    lines.push_back({{"invoiceType", s.type},
                     {"invoiceNumber", s.number},
                     {"issuedAt", s.issuedAt},
                     {"person", s.person},
                     {"store", storeName},
                     {"qty", fromMilli(q)},
                     {"total", fromCents(t)}});
  }
  for (size_t i = lines.size(); i > 0 && recent.size() < 20; --i) recent.push_back(lines[i - 1]);
  auto parts = [](const std::map<std::string, Part>& m) {
    json out = json::array();
    for (const auto& [k, p] : m)
      out.push_back({{"key", k},
                     {"label", p.label},
                     {"qty", fromMilli(p.qty)},
                     {"base", fromCents(p.base)},
                     {"total", fromCents(p.total)}});
    return out;
  };
  json seriesRows = json::array();
  for (const auto& [k, v] : series)
    seriesRows.push_back({{"key", k}, {"qty", fromMilli(v.first)}, {"total", fromCents(v.second)}});

  json stock = json::array();
  std::optional<int64_t> stockSum;
  {
    auto lk = db_.lock();
    Stmt q(db_,
           "SELECT w.id, w.name, IFNULL(l.qty_milli, 0), p.stock_alert_milli FROM warehouses w JOIN products p ON "
           "p.tenant_id = w.tenant_id AND p.id = ? LEFT JOIN stock_levels l ON l.tenant_id = w.tenant_id AND "
           "l.warehouse_id = w.id AND l.product_id = p.id WHERE w.tenant_id = ? AND w.active = 1 ORDER BY w.name");
    q.bindAll(productId, tenantId);
    while (q.step()) {
      if (info.type != "fisico") break;
      const int64_t level = q.integer(2);
      stockSum = stockSum.value_or(0) + level;
      json alert = q.isNull(3) ? json(nullptr) : json(fromMilli(q.integer(3)));
      stock.push_back({{"warehouseId", q.text(0)},
                       {"name", q.text(1)},
                       {"qty", fromMilli(level)},
                       {"alert", alert},
                       {"low", !q.isNull(3) && level <= q.integer(3)}});
    }
  }
  json product{{"name", info.name},
               {"code", info.code},
               {"type", info.type},
               {"unit", info.unit},
               {"categoryId", info.categoryId.empty() ? json(nullptr) : json(info.categoryId)},
               {"price", fromCents(info.priceCents)},
               {"stock", stockSum ? json(fromMilli(*stockSum)) : json(nullptr)}};
  json totals{
      {"qty", fromMilli(qty)}, {"documents", documents}, {"total", fromCents(total)}, {"base", fromCents(base)}};
  if (seeCost) {
    product["cost"] = info.costCents ? json(fromCents(*info.costCents)) : json(nullptr);
    if (info.costCents) {
      const int64_t c = (qty * *info.costCents + (qty >= 0 ? 500 : -500)) / 1000;
      totals["cost"] = fromCents(c);
      totals["profit"] = fromCents(base - c);
      totals["profitPct"] = pct(base - c, base);
    } else {
      totals["cost"] = nullptr;
      totals["profit"] = nullptr;
      totals["profitPct"] = nullptr;
    }
  }
  return json{{"product", product},
              {"totals", totals},
              {"period", {{"from", f.from}, {"to", f.to}, {"by", monthly ? "month" : "day"}}},
              {"truncated", read.truncated},
              {"series", seriesRows},
              {"byStore", parts(byStore)},
              {"byPerson", parts(byPerson)},
              {"stock", stock},
              {"recent", recent}};
}

}  // namespace zcloud
