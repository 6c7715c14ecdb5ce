/*
 * Builds two reports as JSON, the sales of a period and the sheet of one product, by summing kept
 * sales figures within the caller's reach. Both work on filters as readReportFilters gives them:
 * valid dates in order, both ends included, which the queries turn into a range ending before the
 * day after `to`. The sales report fills one Tally by one of three routes, and all that follows
 * (costs, categories, unsold products) is derived from that tally, so the routes must fill it
 * alike. The product sheet reads the sales lines directly. Sums stay in whole cents and
 * thousandths of a unit, and are converted for the JSON.
 */
#include "domain/reports.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "domain/stock.h"
#include "core/fields.h"
#include "domain/money.h"
#include "domain/document_rules.h"
#include "domain/period.h"
#include "domain/sales_figures.h"

namespace zcloud {

using nlohmann::json;

namespace {

// A member of a query object (all texts), "" when absent.
std::string queryText(const json& query, const char* key) {
  auto it = query.find(key);
  // A member that is not text counts as absent too, so the conversion cannot throw.
  return it != query.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A product as the catalogue has it now, not as it was when sold. No costCents means the cost is
// unknown, which the reports keep apart from a cost of zero.
struct ProductInfo {
  std::string name, code, type, unit, categoryId;
  int64_t priceCents = 0;
  std::optional<int64_t> costCents;
};

// Reads every product of the company once, keyed by id, so the reports look names, categories and
// costs up in memory instead of asking the database for each product sold.
std::unordered_map<std::string, ProductInfo> catalogue(Db& db, const std::string& tenantId) {
  auto conn = db.connection();
  Stmt q(db,
         "SELECT id, name, code, type, unit, IFNULL(category_id, ''), price_cents, cost_cents FROM products WHERE "
         "tenant_id = ?");
  q.bindAll(tenantId);
  std::unordered_map<std::string, ProductInfo> out;
  while (q.step()) {
    ProductInfo p{q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.integer(6), std::nullopt};
    // Reading a null as 0 would turn the whole sale of such a product into profit.
    if (!q.isNull(7)) p.costCents = q.integer(7);
    out.emplace(q.text(0), std::move(p));
  }
  return out;
}

// Runs a query that selects an id and a name, in that order, and takes the company as its first
// parameter. Only a query with a second parameter may be given `stores`, the JSON list from
// storesBind.
std::map<std::string, std::string> names(Db& db, const std::string& sql, const std::string& tenantId,
                                         std::optional<std::string> stores = std::nullopt) {
  auto conn = db.connection();
  Stmt q(db, sql);
  q.bind(1, tenantId);
  if (stores) q.bind(2, *stores);  // unbound: null, every store
  std::map<std::string, std::string> out;
  while (q.step()) out[q.text(0)] = q.text(1);
  return out;
}

// The stock of each product summed over the warehouses reached. A product with no stock row there
// is missing from the map, and the caller reads that as 0.
std::map<std::string, double> stockOf(Db& db, const Reach& reach) {
  auto conn = db.connection();
  Stmt q(db, "SELECT product_id, SUM(qty_milli) FROM stock_levels WHERE tenant_id = ?1 AND " +
                 Reach::warehouseIn("warehouse_id", "?1", "?2") + " GROUP BY product_id");
  q.bindAll(reach.tenantId(), reach.storesBind());
  std::map<std::string, double> out;
  while (q.step()) out[q.text(0)] = fromMilli(q.integer(1));
  return out;
}

// A percentage with one decimal: 1 of 3 gives 333.3 thousandths, rounded to 333, so 33.3. A whole
// of zero has no percentage and gives null, which also avoids the division.
json pct(int64_t part, int64_t whole) {
  if (whole == 0) return nullptr;
  return std::round(static_cast<double>(part) * 1000.0 / static_cast<double>(whole)) / 10.0;
}

// One line of a breakdown, in cents; base is the total without its taxes.
struct Row {
  std::string label;
  int64_t count = 0, base = 0, total = 0;
};

// Rows in order of their total, largest first (a stable order for equal ones).
json rowsJson(const std::map<std::string, Row>& m) {
  // The map hands the rows over by key, so after the stable sort rows of equal total stay in key
  // order.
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

// What the sales report sums, from the kept figures or, for one category, from the kept lines.
struct Tally {
  int64_t total = 0, base = 0, documents = 0;
  // Indexed by the hour, 0 to 23; whoever fills them must check the hour first.
  int64_t hourCount[24] = {0}, hourTotal[24] = {0};
  std::map<std::string, int64_t> byDay;
  std::map<std::string, Row> byMonth, byStore, byPerson, byPayment, byType;
  struct Product {
    std::optional<std::string> productId;
    std::string description, categoryId;
    int64_t qty = 0, base = 0, total = 0;
  };
  std::map<std::string, Product> byProduct;
  // The keys of byProduct in the order product() first met them. The report lists products in this
  // order, which the map, sorted by key, cannot keep.
  std::vector<std::string> productOrder;

  // Finds the entry of a product or makes it. Name and category are settled on the first call
  // only: the catalogue's present ones win, and the given description serves just for a product
  // the catalogue does not have. Callers then add to the entry returned.
  Product& product(const std::string& key, const std::optional<std::string>& productId, const std::string& description,
                   const std::unordered_map<std::string, ProductInfo>& products) {
    auto [it, fresh] = byProduct.try_emplace(key);
    if (fresh) {
      productOrder.push_back(key);
      const ProductInfo* p = nullptr;
      if (productId)
        if (auto found = products.find(*productId); found != products.end()) p = &found->second;
      it->second.productId = productId;
      it->second.description = p ? p->name : description;
      it->second.categoryId = p ? p->categoryId : "";
    }
    return it->second;
  }
  // The label is written again on each call, so the last one given for a key stays.
  static void add(Row& r, const std::string& label, int64_t count, int64_t base, int64_t total) {
    r.label = label;
    r.count += count;
    r.base += base;
    r.total += total;
  }
  // Sales of one day, store and document type: the totals and their rows by day, month, store, type.
  void daySales(const std::string& day, const std::string& storeId, const std::string& type, int64_t count, int64_t net,
                int64_t sum, const std::map<std::string, std::string>& stores) {
    // These three are the report's totals, and this method alone adds to them. A route must
    // therefore pass each sale through here exactly once, whatever other breakdowns it fills.
    total += sum;
    base += net;
    documents += count;
    byDay[day] += sum;
    // The first seven characters of a day are its month: 2024-03-15 goes to 2024-03.
    add(byMonth[day.substr(0, 7)], day.substr(0, 7), count, net, sum);
    auto store = stores.find(storeId);
    // A store missing from the names keeps its row under its id, with an empty label, so the rows
    // still add up to the total.
    add(byStore[storeId], store == stores.end() ? "" : store->second, count, net, sum);
    add(byType[type], docLabel(type), count, net, sum);
  }
};

// Where a product first sold in the range, in the order the documents were written: its first day,
// then the first of that day (two short reads of the lines index instead of a sort of them all).
struct FirstSale {
  std::string issuedAt, number;
  int64_t seq = 0, position = 0;
  // The fields are compared in the order of the columns firstSale sorts by; the two must change
  // together, or the products would be ordered by another rule than the one their first line was
  // picked by. An empty FirstSale comes before all dated ones.
  bool operator<(const FirstSale& o) const {
    return std::tie(issuedAt, seq, number, position) < std::tie(o.issuedAt, o.seq, o.number, o.position);
  }
};
// Asks for the earliest day first and then for the earliest line within that day. A product with
// no line in the range gives an empty FirstSale.
FirstSale firstSale(Db& db, const Reach& reach, const FigureRange& range, const std::string& productKey) {
  FirstSale out;
  // The first row of the range in the order of `columns`, which it answers.
  auto first = [&](const FigureRange& r, const std::string& columns, const std::function<void(Stmt&)>& fn) {
    // The same column list is selected and sorted by, so the one row read is the smallest in that
    // order. ?6 is bound here, after the parameters bindFigureRange sets.
    Stmt q(db, "SELECT " + columns + " FROM sales_lines WHERE " + figureRangeSql(r) +
                   " AND product_key = ?6 ORDER BY " + columns + " LIMIT 1");
    bindFigureRange(q, reach, r);
    q.bind(6, productKey);
    if (q.step()) fn(q);
  };
  std::string day;
  first(range, "day", [&](Stmt& q) { day = q.text(0); });
  if (day.empty()) return out;
  FigureRange that = range;
  // Narrows a copy of the range to that single day, the end being excluded; store and origin
  // filters stay as they were.
  that.fromDay = day;
  that.toDay = addDays(day, 1);
  first(that, "issued_at, seq, number, position", [&](Stmt& q) {
    out.issuedAt = q.text(0);
    out.seq = q.integer(1);
    out.number = q.text(2);
    out.position = q.integer(3);
  });
  return out;
}

// The whole months of the report's days from the month tables (monthly), the days before and after
// them from the day tables.
std::vector<std::pair<FigureRange, bool>> periodParts(const ReportFilters& f) {
  // For 2024-01-15 to 2024-03-10 the end is 2024-03-11, the first whole month 2024-02 and the end
  // month 2024-03. That gives 01-15 up to 02-01 by day, February by month, and 03-01 up to 03-11
  // by day, each without its end.
  const std::string end = addDays(f.to, 1);
  const std::string firstMonth = f.from.substr(8) == "01" ? f.from.substr(0, 7) : addMonths(f.from.substr(0, 7), 1);
  const std::string endMonth = end.substr(0, 7);
  std::vector<std::pair<FigureRange, bool>> parts;
  // From 2024-01-15 to 2024-02-20 both months come out as 2024-02, so no month is whole and the
  // days are read as one part.
  if (firstMonth < endMonth) {
    // Empty when the period starts on the first of a month, as the last part is when it ends with
    // a month. Callers skip a part whose start is not before its end.
    parts.push_back({{f.from, firstMonth + "-01", f.storeId, f.posOnly}, false});
    // This range holds months such as 2024-02 in place of days, so it must be compared with a
    // month column; the flag tells callers which.
    parts.push_back({{firstMonth, endMonth, f.storeId, f.posOnly}, true});
    parts.push_back({{endMonth + "-01", end, f.storeId, f.posOnly}, false});
  } else {
    parts.push_back({{f.from, end, f.storeId, f.posOnly}, false});
  }
  return parts;
}

// The products of one category in the order they first sold in the period, as the documents are read.
struct Sold {
  std::string key;
  int64_t qty = 0, base = 0, total = 0;
  FirstSale first;
};
// The sums arrive complete but in no useful order. Each product's first sale is looked up, the
// list is sorted by it, and only then do the products enter the tally, because the tally keeps the
// order of entry.
void tallySold(Tally& t, Db& db, const Reach& reach, const FigureRange& range, std::vector<Sold>& sold,
               const std::unordered_map<std::string, ProductInfo>& products) {
  for (Sold& p : sold) p.first = firstSale(db, reach, range, p.key);
  std::stable_sort(sold.begin(), sold.end(), [](const Sold& a, const Sold& b) { return a.first < b.first; });
  for (const Sold& p : sold) {
    // The key is passed as the product id as well, which lets the tally find name, category and
    // cost in the catalogue.
    Tally::Product& pr = t.product(p.key, p.key, "", products);
    pr.qty += p.qty;
    pr.base += p.base;
    pr.total += p.total;
  }
}

// The category's share of the payments of a document.
void sharePayments(Tally& t, const std::vector<std::pair<std::string, int64_t>>& payments, int64_t count, int64_t base,
                   int64_t total, int64_t docTotal) {
  // paymentShares takes the amounts without their methods, and its answer is matched back by
  // position: share i belongs to payment i. The count is added once for each payment, so a sale
  // paid in two ways counts under both methods and the counts here can exceed the number of
  // documents.
  std::vector<int64_t> paid;
  for (const auto& p : payments) paid.push_back(p.second);
  const std::vector<PaymentShare> shares = paymentShares(base, total, paid, docTotal);
  for (size_t i = 0; i < payments.size(); ++i)
    Tally::add(t.byPayment[payments[i].first], payments[i].first, count, shares[i].baseCents, shares[i].paidCents);
}

// The sales of one category: only their lines count, a document with none of them not at all. Read
// from each document's kept lines of the products that are in the category now, while some of them
// have documents still filed under another category.
void tallyLines(Tally& t, Db& db, const Reach& reach, const ReportFilters& f,
                const std::unordered_map<std::string, ProductInfo>& products,
                const std::map<std::string, std::string>& stores) {
  const FigureRange range{f.from, addDays(f.to, 1), f.storeId, f.posOnly};
  const std::string inRange = "FROM sales_lines WHERE " + figureRangeSql(range);
  // Membership is looked up in the catalogue, so a product moved to another category takes its
  // past sales along. The company in ?1 is bound with the range, the category in ?6 by `read`.
  const std::string lines = inRange +
                            " AND product_key IN (SELECT id FROM products WHERE tenant_id = ?1 AND category_id = ?6)";
  auto conn = db.connection();
  auto read = [&](const std::string& sql, const std::string& six, const std::function<void(Stmt&)>& fn) {
    Stmt q(db, sql);
    bindFigureRange(q, reach, range);
    q.bind(6, six);
    while (q.step()) fn(q);
  };
  std::vector<Sold> sold;
  // The products are summed before the documents because their number decides the form of the next
  // query: with a single product no grouping by document is needed.
  read("SELECT product_key, SUM(qty_milli), SUM(base_cents), SUM(total_cents) " + lines + " GROUP BY product_key",
       f.categoryId, [&](Stmt& q) {
         Sold& p = sold.emplace_back();
         p.key = q.text(0);
         p.qty = q.integer(1);
         p.base = q.integer(2);
         p.total = q.integer(3);
       });
  tallySold(t, db, reach, range, sold, products);
  // The category's part of each document: its lines of the category's products, one row when only
  // one of them sold.
  const std::string part =
      sold.size() == 1
          ? "SELECT number, sign, day, hour, store_id, person, type, base_cents, total_cents, doc_total_cents, "
            "payments, "
            "method, paid_cents " +
                lines
          : "SELECT number, MIN(sign), MIN(day), MIN(hour), MIN(store_id), MIN(person), MIN(type), SUM(base_cents), "
            "SUM(total_cents), MIN(doc_total_cents), MIN(payments), MIN(method), MIN(paid_cents) " +
                lines + " GROUP BY number";
  // What sharePayments needs of a document with several payments, kept until those payments have
  // been read.
  struct Shared {
    std::string number;
    int64_t count, base, total, docTotal;
  };
  std::vector<Shared> paidSeveralWays;
  // Columns are read by position, so both forms of `part` must list them in the same order. The
  // grouped form takes MIN of what is taken to be the same on every line of a document, and SUM
  // only of the line's own amounts.
  read(part, f.categoryId, [&](Stmt& q) {
    // A document whose sign is not above zero adds its amounts to the sums but is not counted as a
    // sale.
    const int64_t count = q.integer(1) > 0 ? 1 : 0, hour = q.integer(3), base = q.integer(7), total = q.integer(8);
    const std::string day = q.text(2), storeId = q.text(4), person = q.text(5), type = q.text(6);
    t.daySales(day, storeId, type, count, base, total, stores);
    // An hour outside the day would write past the arrays. Such a document still counts in the
    // totals, so the hours can add up to less than the report's total.
    if (hour >= 0 && hour < 24) {
      t.hourCount[hour] += count;
      t.hourTotal[hour] += total;
    }
    Tally::add(t.byPerson[person], person, count, base, total);
    // With one payment the method and amount are on the line itself and are shared at once. With
    // several they are in a table of their own and wait for the read below. With none the document
    // has no part in the payment rows.
    const int64_t payments = q.integer(10);
    if (payments == 1) sharePayments(t, {{q.text(11), q.integer(12)}}, count, base, total, q.integer(9));
    if (payments > 1) paidSeveralWays.push_back({q.text(0), count, base, total, q.integer(9)});
  });
  if (paidSeveralWays.empty()) return;
  // The payments of every such document in one read, not one read a document.
  std::unordered_map<std::string, std::vector<std::pair<std::string, int64_t>>> paymentsOf;
  // The inner query picks the documents by the same range and category as before, so `read` binds
  // the same parameters. Sorting by position keeps each document's payments in their own order.
  read("SELECT number, method, paid_cents FROM sales_line_payments WHERE tenant_id = ?1 AND number IN (SELECT number " +
           lines + " AND payments > 1) ORDER BY number, position",
       f.categoryId, [&](Stmt& q) { paymentsOf[q.text(0)].emplace_back(q.text(1), q.integer(2)); });
  for (const Shared& d : paidSeveralWays)
    if (auto it = paymentsOf.find(d.number); it != paymentsOf.end())
      sharePayments(t, it->second, d.count, d.base, d.total, d.docTotal);
}

// Every sale of the period, summed from the kept figures.
void tallyFigures(Tally& t, Db& db, const Reach& reach, const ReportFilters& f,
                  const std::unordered_map<std::string, ProductInfo>& products,
                  const std::map<std::string, std::string>& stores) {
  const FigureRange range{f.from, addDays(f.to, 1), f.storeId, f.posOnly};
  const std::string where = " WHERE " + figureRangeSql(range);
  auto conn = db.connection();
  auto each = [&](const std::string& sql, const std::function<void(Stmt&)>& fn) {
    Stmt q(db, sql);
    bindFigureRange(q, reach, range);
    while (q.step()) fn(q);
  };
  // Read by day for the whole period, even where month tables exist, because the report shows each
  // single day.
  each("SELECT day, store_id, type, SUM(count), SUM(total_cents), SUM(taxes_cents) FROM sales_by_day" + where +
           " GROUP BY day, store_id, type",
       [&](Stmt& q) {
         const std::string day = q.text(0), storeId = q.text(1), type = q.text(2);
         // This table keeps taxes instead of the base, so the base is what remains of the total
         // without them.
         const int64_t count = q.integer(3), total = q.integer(4), base = total - q.integer(5);
         t.daySales(day, storeId, type, count, base, total, stores);
       });
  // The rest: whole months from the month tables, the days around them from the day tables.
  const auto parts = periodParts(f);
  // Runs one query for each part of the period, on sales_by_hour for days and sales_by_hour_month
  // for months, for example. A key that sold in several parts comes back once for each, so the
  // callbacks must add to the tally and never assign.
  auto split = [&](const std::string& select, const std::string& table, const std::string& group,
                   const std::function<void(Stmt&)>& fn) {
    for (const auto& [part, monthly] : parts) {
      if (part.fromDay >= part.toDay) continue;
      Stmt q(db, "SELECT " + select + " FROM " + table + (monthly ? "_month" : "") + " WHERE " +
                     figureRangeSql(part, monthly ? "month" : "day") + " GROUP BY " + group);
      bindFigureRange(q, reach, part);
      while (q.step()) fn(q);
    }
  };
  split("hour, SUM(count), SUM(total_cents)", "sales_by_hour", "hour", [&](Stmt& q) {
    const int64_t h = q.integer(0);
    // Leaves the callback for this row only; the loop goes on with the next.
    if (h < 0 || h > 23) return;
    t.hourCount[h] += q.integer(1);
    t.hourTotal[h] += q.integer(2);
  });
  split("person, SUM(count), SUM(total_cents), SUM(taxes_cents)", "sales_by_person", "person", [&](Stmt& q) {
    Tally::add(t.byPerson[q.text(0)], q.text(0), q.integer(1), q.integer(2) - q.integer(3), q.integer(2));
  });
  split("method, SUM(count), SUM(base_cents), SUM(total_cents)", "sales_by_payment", "method",
        [&](Stmt& q) { Tally::add(t.byPayment[q.text(0)], q.text(0), q.integer(1), q.integer(2), q.integer(3)); });
  // The products enter the tally by key within each part, not by first sale as for a category. MIN
  // passes over nulls, so the id is null only when no row of the group has one.
  split("product_key, MIN(product_id), MIN(description), SUM(qty_milli), SUM(base_cents), SUM(total_cents)",
        "sales_by_product", "product_key ORDER BY product_key", [&](Stmt& q) {
          // Without an id the product has no entry in the catalogue to take a name or cost from,
          // so it keeps the description of the sale and its cost stays unknown.
          const std::optional<std::string> productId = q.isNull(1) ? std::nullopt : std::optional(q.text(1));
          Tally::Product& pr = t.product(q.text(0), productId, q.text(2), products);
          pr.qty += q.integer(3);
          pr.base += q.integer(4);
          pr.total += q.integer(5);
        });
}

// The sales of one category from its own kept figures, once every document of its products is
// filed under the category they have now: the same figures tallyLines reads from the lines.
void tallyCategory(Tally& t, Db& db, const Reach& reach, const ReportFilters& f,
                   const std::unordered_map<std::string, ProductInfo>& products,
                   const std::map<std::string, std::string>& stores) {
  const FigureRange range{f.from, addDays(f.to, 1), f.storeId, f.posOnly};
  auto conn = db.connection();
  // One table holds all the breakdowns: `dim` says what `key` stands for, and `grain` whether
  // `period` is a day or a month. Both must be fixed in each query, or rows of different
  // breakdowns would be summed together.
  auto each = [&](const FigureRange& part, bool monthly, const char* dim, const std::string& select,
                  const std::string& group, const std::function<void(Stmt&)>& fn) {
    if (part.fromDay >= part.toDay) return;
    Stmt q(db, "SELECT " + select + " FROM sales_by_category WHERE " + figureRangeSql(part, "period") +
                   " AND category_id = ?6 AND grain = ?7 AND dim = ?8 GROUP BY " + group);
    bindFigureRange(q, reach, part);
    q.bind(6, f.categoryId);
    q.bind(7, std::string(monthly ? "m" : "d"));
    q.bind(8, std::string(dim));
    while (q.step()) fn(q);
  };
  const std::string sums = "SUM(count), SUM(base_cents), SUM(total_cents)";
  // The breakdown by document type feeds the totals, as it is the one read by day over the whole
  // range; the others only fill their own rows.
  each(range, false, "type", "period, store_id, key, " + sums, "period, store_id, key", [&](Stmt& q) {
    const std::string day = q.text(0), storeId = q.text(1), type = q.text(2);
    t.daySales(day, storeId, type, q.integer(3), q.integer(4), q.integer(5), stores);
  });
  // Gathers each product over all the parts before it enters the tally, since its place depends on
  // its first sale in the whole period and not in one part.
  std::map<std::string, Sold> sold;
  for (const auto& [part, monthly] : periodParts(f)) {
    each(part, monthly, "hour", "key, SUM(count), SUM(total_cents)", "key", [&](Stmt& q) {
      const int64_t h = q.integer(0);
      if (h < 0 || h > 23) return;
      t.hourCount[h] += q.integer(1);
      t.hourTotal[h] += q.integer(2);
    });
    each(part, monthly, "person", "key, " + sums, "key",
         [&](Stmt& q) { Tally::add(t.byPerson[q.text(0)], q.text(0), q.integer(1), q.integer(2), q.integer(3)); });
    each(part, monthly, "method", "key, " + sums, "key",
         [&](Stmt& q) { Tally::add(t.byPayment[q.text(0)], q.text(0), q.integer(1), q.integer(2), q.integer(3)); });
    each(part, monthly, "product", "key, SUM(qty_milli), SUM(base_cents), SUM(total_cents)", "key", [&](Stmt& q) {
      Sold& p = sold[q.text(0)];
      p.key = q.text(0);
      p.qty += q.integer(1);
      p.base += q.integer(2);
      p.total += q.integer(3);
    });
  }
  std::vector<Sold> order;
  for (auto& [key, p] : sold) order.push_back(std::move(p));
  // The whole range is passed, not a part, so the products come out in the order tallyLines would
  // give them.
  tallySold(t, db, reach, range, order, products);
}

}  // namespace

Result<ReportFilters> readReportFilters(const json& query) {
  ReportFilters f;
  f.from = queryText(query, "from");
  f.to = queryText(query, "to");
  if (!isCalendarDate(f.from) || !isCalendarDate(f.to))
    return ApiError::badRequest("Indique o período com from e to em AAAA-MM-DD.", "INVALID_VALUE");
  // Dates written year first sort as text in calendar order, so comparing the strings is enough.
  if (f.from > f.to) return ApiError::badRequest("O início do período é depois do fim.", "INVALID_VALUE");
  // The limit also bounds the work, as the sales report makes an entry for every day of the
  // period.
  if (daysBetween(f.from, f.to) > 3660)
    return ApiError::badRequest("O período pode ter no máximo 10 anos.", "INVALID_VALUE");
  f.storeId = queryText(query, "storeId");
  // Any other origin, or none, leaves the report on all sales.
  f.posOnly = queryText(query, "origin") == "pos";
  f.categoryId = queryText(query, "categoryId");
  f.unsold = queryText(query, "unsold") == "1";
  return f;
}

// `names` binds the stores to ?2, or leaves it null for a reach of every store.
static const std::string kStoreNames = "SELECT id, name FROM stores WHERE tenant_id = ?1 AND " +
                                       Reach::storeIn("id", "?2");

json Reports::sales(const Reach& reach, const ReportFilters& f) {
  const std::string& tenantId = reach.tenantId();
  // Whoever may not see costs gets a report without those members at all; a null, by contrast,
  // means the cost is unknown.
  const bool seeCost = reach.may("seeCost");
  const auto products = catalogue(db_, tenantId);
  const auto stores = names(db_, kStoreNames, tenantId, reach.storesBind());
  const auto categories = names(db_, "SELECT id, name FROM categories WHERE tenant_id = ?", tenantId);

  Tally t;
  // Days and months are entered before anything is summed, so those without sales appear as zero
  // instead of being missing from the lists.
  for (std::string d = f.from; d <= f.to; d = addDays(d, 1)) t.byDay[d] = 0;
  for (std::string m = f.from.substr(0, 7); m <= f.to.substr(0, 7); m = addMonths(m, 1)) t.byMonth[m].label = m;
  // Exactly one route may run, since each adds to the same tally and a second would double the
  // sums.
  if (f.categoryId.empty())
    tallyFigures(t, db_, reach, f, products, stores);
  else if (categoryFiguresCurrent(db_, tenantId, f.categoryId))
    tallyCategory(t, db_, reach, f, products, stores);
  else
    tallyLines(t, db_, reach, f, products, stores);
  const int64_t total = t.total, base = t.base, documents = t.documents;
  const auto& byProduct = t.byProduct;
  const auto& productOrder = t.productOrder;
  // Cost and profit are those of the products whose cost is known: a sale of one without a cost
  // is not profit.
  int64_t cost = 0, costedBase = 0;

  json productRows = json::array();
  int64_t withCost = 0;
  // The margin of a category is known only while every product in it has a cost. One without
  // clears marginKnown, and the report then shows null instead of a margin of just some of its
  // products.
  struct Cat {
    int64_t qty = 0, base = 0, total = 0, margin = 0;
    bool marginKnown = true;
  };
  std::map<std::string, Cat> byCategory;
  for (const auto& key : productOrder) {
    const Tally::Product& p = byProduct.at(key);
    // The cost is the catalogue's present one, also for older sales. In the rounding below, 1500
    // thousandths at 333 cents make 499500, plus 500, divided by 1000: 500 cents. Division cuts
    // towards zero, so a negative quantity takes -500 to give -500 cents and not -499.
    std::optional<int64_t> unitCost;
    if (p.productId)
      if (auto it = products.find(*p.productId); it != products.end()) unitCost = it->second.costCents;
    // Thousandths of a unit times cents, rounded to the cent.
    const int64_t pcost = unitCost ? (p.qty * *unitCost + (p.qty >= 0 ? 500 : -500)) / 1000 : 0;
    json row{{"key", key},
             {"description", p.description},
             {"categoryId", p.categoryId.empty() ? json(nullptr) : json(p.categoryId)},
             {"qty", fromMilli(p.qty)},
             {"base", fromCents(p.base)},
             {"total", fromCents(p.total)}};
    if (p.productId) row["productId"] = *p.productId;
    // Products without a category gather under the empty key.
    Cat& c = byCategory[p.categoryId];
    c.qty += p.qty;
    c.base += p.base;
    c.total += p.total;
    if (unitCost) {
      ++withCost;
      cost += pcost;
      // Only the base of products with a cost is added here, so that the profit sets costs against
      // the sales they belong to.
      costedBase += p.base;
      c.margin += p.base - pcost;
    } else {
      c.marginKnown = false;
    }
    if (seeCost) {
      row["cost"] = unitCost ? json(fromCents(pcost)) : json(nullptr);
      row["margin"] = unitCost ? json(fromCents(p.base - pcost)) : json(nullptr);
      row["marginPct"] = unitCost ? pct(p.base - pcost, p.base) : json(nullptr);
    }
    productRows.push_back(std::move(row));
  }
  json categoryRows = json::array();
  for (const auto& [id, c] : byCategory) {
    auto name = categories.find(id);
    // A category that has no name any more shares the label of the uncategorised products but
    // keeps a row and key of its own.
    json row{{"key", id},
             {"label", id.empty() || name == categories.end() ? "Sem categoria" : name->second},
             {"qty", fromMilli(c.qty)},
             {"base", fromCents(c.base)},
             {"total", fromCents(c.total)}};
    if (seeCost) row["margin"] = c.marginKnown ? json(fromCents(c.margin)) : json(nullptr);
    categoryRows.push_back(std::move(row));
  }

  json hours = json::array();
  // All 24 hours are listed, those without sales as zero.
  for (int h = 0; h < 24; ++h)
    hours.push_back({{"hour", h}, {"count", t.hourCount[h]}, {"total", fromCents(t.hourTotal[h])}});
  json days = json::array();
  for (const auto& [k, v] : t.byDay) days.push_back({{"key", k}, {"total", fromCents(v)}});
  json months = json::array();
  for (const auto& [k, r] : t.byMonth)
    months.push_back({{"key", k}, {"count", r.count}, {"base", fromCents(r.base)}, {"total", fromCents(r.total)}});

  // The average is taken over the counted documents only and is 0 when there are none, which also
  // avoids dividing by zero.
  json totals{{"total", fromCents(total)},
              {"base", fromCents(base)},
              {"taxes", fromCents(total - base)},
              {"sales", documents},
              {"average", documents > 0 ? fromCents(divideHalfUp(total, documents)) : 0.0}};
  if (seeCost) {
    totals["cost"] = fromCents(cost);
    // The share of products sold that have a cost, by number and not by value: 3 of 8 give 375, so
    // 37.5.
    totals["costCoverage"] = productOrder.empty()
                                 ? 0.0
                                 : std::round(withCost * 1000.0 / static_cast<double>(productOrder.size())) / 10.0;
    // With a base of 100.00, of which 60.00 is from products with a known cost of 45.00 in all,
    // the profit is 15.00 and not 55.00. When no product has a cost it is null, not zero.
    const json profit = withCost ? json(fromCents(costedBase - cost)) : json(nullptr);
    totals["profit"] = profit;
    totals["margin"] = profit;
    totals["profitPct"] = withCost ? pct(costedBase - cost, costedBase) : json(nullptr);
  }
  json out{{"period", {{"from", f.from}, {"to", f.to}}},
           {"totals", totals},
           {"byHour", hours},
           {"byDay", days},
           {"byMonth", months},
           {"byStore", rowsJson(t.byStore)},
           {"byPerson", rowsJson(t.byPerson)},
           {"byPayment", rowsJson(t.byPayment)},
           {"byType", rowsJson(t.byType)},
           {"products", productRows},
           {"byCategory", categoryRows}};
  // Built only on request, as it reads the stock and goes through the catalogue once more. It
  // comes after the tally because it needs to know what sold.
  if (f.unsold) {
    const auto stock = stockOf(db_, reach);
    auto conn = db_.connection();
    Stmt q(db_,
           "SELECT id, name, code, IFNULL(category_id, ''), type FROM products WHERE tenant_id = ? AND mock = 0 AND "
           "type IN ('fisico', 'servico') ORDER BY name_key, id");
    q.bindAll(tenantId);
    json unsold = json::array();
    while (q.step()) {
      const std::string id = q.text(0), category = q.text(3);
      if (!f.categoryId.empty() && category != f.categoryId) continue;
      // A product whose quantity in the period comes to zero or less, its returns having cancelled
      // its sales, is listed as unsold.
      if (auto it = byProduct.find(id); it != byProduct.end() && it->second.qty > 0) continue;
      auto st = stock.find(id);
      // Only a product of type fisico has a stock figure, 0 when no warehouse reached holds a row
      // for it; the others get null.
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
  // The product is looked up among all those of the company, so this answers before any sales are
  // read.
  if (pit == products.end()) return ApiError::notFound("Produto não encontrado.");
  const ProductInfo& info = pit->second;
  const auto stores = names(db_, kStoreNames, tenantId, reach.storesBind());
  // Decides the step of the series: a point for each day in a short period, for each month in a
  // longer one. The series keys and the `by` member both follow from it.
  const bool monthly = daysBetween(f.from, f.to) > 31;

  int64_t qty = 0, total = 0, base = 0, documents = 0;
  // For each day or month, the quantity in thousandths and then the total in cents.
  std::map<std::string, std::pair<int64_t, int64_t>> series;
  // Naming a key in the map is enough to create it with zeros, so periods without sales keep their
  // point in the series.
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
  {
    // The documents with the product in the period, one row each; one whose lines of it come to
    // nothing does not count.
    const FigureRange range{f.from, addDays(f.to, 1), f.storeId, f.posOnly};
    // Both queries below are built on this text, so the totals and the recent list leave out the
    // same lines.
    const std::string rows = " FROM sales_lines WHERE " + figureRangeSql(range) +
                             " AND product_key = ?6 AND NOT (qty_milli = 0 AND total_cents = 0)";
    auto conn = db_.connection();
    // The comparison gives 1 or 0, so its sum counts only rows with a sign above zero; the others
    // still change quantity and amounts.
    Stmt q(db_, "SELECT day, store_id, person, SUM(sign > 0), SUM(qty_milli), SUM(base_cents), SUM(total_cents)" +
                    rows + " GROUP BY day, store_id, person");
    bindFigureRange(q, reach, range);
    q.bind(6, productId);
    while (q.step()) {
      const std::string day = q.text(0), storeId = q.text(1), person = q.text(2);
      const int64_t n = q.integer(3), q1 = q.integer(4), b1 = q.integer(5), t1 = q.integer(6);
      qty += q1;
      total += t1;
      base += b1;
      documents += n;
      // The key must have the same form as those created above, or sales would land on points of
      // their own beside the empty ones.
      auto& pt = series[monthly ? day.substr(0, 7) : day];
      pt.first += q1;
      pt.second += t1;
      auto store = stores.find(storeId);
      const std::string storeName = store == stores.end() ? "" : store->second;
      // Adds the same amounts to both breakdowns. The maps go in as pointers because a tuple would
      // otherwise hold copies, and the sums would be lost. A person serves as both key and label.
      for (auto [m, key, label] : {std::tuple{&byStore, storeId, storeName}, std::tuple{&byPerson, person, person}}) {
        Part& p = (*m)[key];
        p.label = label;
        p.qty += q1;
        p.base += b1;
        p.total += t1;
      }
    }
    // The newest 20, the exact reverse of the order firstSale uses, with the day put first. The
    // totals above cover all the rows, not just these.
    Stmt last(db_, "SELECT type, number, issued_at, person, store_id, qty_milli, total_cents" + rows +
                       " ORDER BY day DESC, issued_at DESC, seq DESC, number DESC, position DESC LIMIT 20");
    bindFigureRange(last, reach, range);
    last.bind(6, productId);
    while (last.step()) {
      auto store = stores.find(last.text(4));
      recent.push_back({{"invoiceType", last.text(0)},
                        {"invoiceNumber", last.text(1)},
                        {"issuedAt", last.text(2)},
                        {"person", last.text(3)},
                        {"store", store == stores.end() ? "" : store->second},
                        {"qty", fromMilli(last.integer(5))},
                        {"total", fromCents(last.integer(6))}});
    }
  }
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
  // Stays absent when no warehouse is counted, so the product shows null for its stock and not a 0
  // that reads as sold out.
  std::optional<int64_t> stockSum;
  {
    auto conn = db_.connection();
    // The left join keeps an active warehouse that has no stock row for the product and lists it
    // with 0, so it can still be marked as low.
    Stmt q(db_,
           "SELECT w.id, w.name, IFNULL(l.qty_milli, 0), p.stock_alert_milli FROM warehouses w JOIN products p ON "
           "p.tenant_id = w.tenant_id AND p.id = ? LEFT JOIN stock_levels l ON l.tenant_id = w.tenant_id AND "
           "l.warehouse_id = w.id AND l.product_id = p.id WHERE w.tenant_id = ? AND w.active = 1 ORDER BY w.name");
    q.bindAll(productId, tenantId);
    while (q.step()) {
      // A product that is not of type fisico keeps no stock: leaving at the first row gives an
      // empty list and a null sum.
      if (info.type != "fisico") break;
      const int64_t level = q.integer(2);
      stockSum = stockSum.value_or(0) + level;
      json alert = q.isNull(3) ? json(nullptr) : json(fromMilli(q.integer(3)));
      // The alert level belongs to the product but is held against each warehouse's own quantity,
      // not the sum, so one warehouse can be low while others are full. With no alert level,
      // inAlert is given nothing to compare with.
      stock.push_back({{"warehouseId", q.text(0)},
                       {"name", q.text(1)},
                       {"qty", fromMilli(level)},
                       {"alert", alert},
                       {"low", inAlert(level, q.isNull(3) ? std::nullopt : std::optional<int64_t>(q.integer(3)))}});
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
  // As in the sales report, the cost members are left out for whoever may not see them, and null
  // when the product has no cost.
  if (seeCost) {
    product["cost"] = info.costCents ? json(fromCents(*info.costCents)) : json(nullptr);
    if (info.costCents) {
      // Rounded to the cent by the same rule as the sales report, so the two agree on one product:
      // -2500 thousandths at 101 cents make -252500, less 500, divided by 1000: -253.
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
  // `by` tells the reader whether the keys of the series are days or months.
  return json{{"product", product},
              {"totals", totals},
              {"period", {{"from", f.from}, {"to", f.to}, {"by", monthly ? "month" : "day"}}},
              {"series", seriesRows},
              {"byStore", parts(byStore)},
              {"byPerson", parts(byPerson)},
              {"stock", stock},
              {"recent", recent}};
}

}  // namespace zcloud
