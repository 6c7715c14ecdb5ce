#include "domain/sales_figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>
#include <variant>

#include "core/clock.h"
#include "domain/money.h"
#include "domain/document_rules.h"
#include "domain/sales_facts.h"

namespace zcloud {

using nlohmann::json;

namespace {

// A kept table: the columns that name a row, those set when the row is made (and left as they
// are after), and the sums.
struct Table {
  std::string name;
  std::vector<std::string> keys, fixed, sums;
  std::string target;  // the table that holds its rows
  std::string upsert, prune, clear;
};

// The statements of a table stored in `target`, whose columns are those of `columns` (in the
// order of keys, fixed and sums), with `constants` (column, SQL literal) naming its part of it, and
// whose rows are told apart by `conflict`.
Table stored(Table t, const std::string& target, const std::vector<std::string>& columns,
             const std::vector<std::pair<std::string, std::string>>& constants, const std::string& conflict) {
  t.target = target;
  std::string cols, marks, set, keyEq, zero, part;
  for (size_t i = 0; i < columns.size(); ++i) {
    cols += (i ? ", " : "") + columns[i];
    marks += i ? ", ?" : "?";
  }
  for (const auto& [c, v] : constants) {
    cols += ", " + c;
    marks += ", " + v;
    part += " AND " + c + " = " + v;
  }
  for (size_t i = 0; i < t.keys.size(); ++i) keyEq += (i ? " AND " : "") + columns[i] + " = ?" + std::to_string(i + 1);
  for (size_t i = columns.size() - t.sums.size(); i < columns.size(); ++i) {
    set += (set.empty() ? "" : ", ") + columns[i] + " = " + columns[i] + " + excluded." + columns[i];
    zero += " AND " + columns[i] + " = 0";
  }
  t.upsert = "INSERT INTO " + target + " (" + cols + ") VALUES (" + marks + ") ON CONFLICT (" + conflict +
             ") DO UPDATE SET " + set;
  t.prune = "DELETE FROM " + target + " WHERE " + keyEq + part + zero;
  t.clear = "DELETE FROM " + target + (part.empty() ? "" : " WHERE " + part.substr(5));
  return t;
}

Table table(std::string name, std::vector<std::string> keys, std::vector<std::string> fixed,
            std::vector<std::string> sums) {
  Table t{std::move(name), std::move(keys), std::move(fixed), std::move(sums), "", "", "", ""};
  std::vector<std::string> columns;
  for (const auto& group : {t.keys, t.fixed, t.sums}) columns.insert(columns.end(), group.begin(), group.end());
  std::string conflict;
  for (const auto& k : t.keys) conflict += (conflict.empty() ? "" : ", ") + k;
  const std::string target = t.name;
  return stored(std::move(t), target, columns, {}, conflict);
}

// A table of the figures by day ('d') or month ('m') kept in `sale_figures` with the others, so that
// the rows one sale moves lie side by side, on a few pages, not one page a table; the table itself
// is a view of them (schema.cpp). The day's totals by type and rate ('t') lie apart from the day's
// other figures: the accounts read them over a year. Keys: tenant, store, day or month, [pos,] the
// figure's own; then product id and description, then up to three sums.
Table figure(std::string name, char grain, const std::string& dim, std::vector<std::string> keys,
             std::vector<std::string> fixed, std::vector<std::string> sums) {
  Table t{std::move(name), std::move(keys), std::move(fixed), std::move(sums), "", "", "", ""};
  const bool pos = t.keys.size() == 5;
  std::vector<std::string> columns{"tenant_id", "store_id", "period"};
  if (pos) columns.push_back("pos");
  columns.push_back("key");
  columns.insert(columns.end(), t.fixed.begin(), t.fixed.end());
  for (size_t i = 0; i < t.sums.size(); ++i) columns.push_back("n" + std::to_string(i + 1));
  std::vector<std::pair<std::string, std::string>> constants{{"grain", std::string("'") + grain + "'"},
                                                             {"dim", "'" + dim + "'"}};
  if (!pos) constants.emplace_back("pos", "0");
  return stored(std::move(t), kSaleFiguresTable, columns, constants,
                "tenant_id, grain, period, dim, store_id, pos, key");
}

const std::vector<std::string> kDay{"tenant_id", "store_id", "day", "pos"};

std::vector<std::string> dayKeys(const std::string& extra) {
  std::vector<std::string> k = kDay;
  k.push_back(extra);
  return k;
}

const Table& byType() {
  static const Table t = figure("sales_by_day", 't', "type", dayKeys("type"), {},
                                {"count", "total_cents", "taxes_cents"});
  return t;
}
const Table& byHour() {
  static const Table t = figure("sales_by_hour", 'd', "hour", dayKeys("hour"), {},
                                {"count", "total_cents", "taxes_cents"});
  return t;
}
const Table& byPerson() {
  static const Table t = figure("sales_by_person", 'd', "person", dayKeys("person"), {},
                                {"count", "total_cents", "taxes_cents"});
  return t;
}
const Table& byRate() {
  static const Table t = figure("sales_by_rate", 't', "rate", dayKeys("rate"), {}, {"base_cents", "iva_cents"});
  return t;
}
const Table& byPayment() {
  static const Table t = figure("sales_by_payment", 'd', "method", dayKeys("method"), {},
                                {"count", "base_cents", "total_cents"});
  return t;
}
const Table& byProduct() {
  static const Table t = figure("sales_by_product", 'd', "product", dayKeys("product_key"),
                                {"product_id", "description"}, {"qty_milli", "base_cents", "total_cents"});
  return t;
}
// The same by month: a long period reads its whole months from these.
std::vector<std::string> monthKeys(const std::string& extra) {
  return {"tenant_id", "store_id", "month", "pos", extra};
}
const Table& byHourMonth() {
  static const Table t = figure("sales_by_hour_month", 'm', "hour", monthKeys("hour"), {},
                                {"count", "total_cents", "taxes_cents"});
  return t;
}
const Table& byPersonMonth() {
  static const Table t = figure("sales_by_person_month", 'm', "person", monthKeys("person"), {},
                                {"count", "total_cents", "taxes_cents"});
  return t;
}
const Table& byPaymentMonth() {
  static const Table t = figure("sales_by_payment_month", 'm', "method", monthKeys("method"), {},
                                {"count", "base_cents", "total_cents"});
  return t;
}
const Table& byProductMonth() {
  static const Table t = figure("sales_by_product_month", 'm', "product", monthKeys("product_key"),
                                {"product_id", "description"}, {"qty_milli", "base_cents", "total_cents"});
  return t;
}
// Per document, its lines of each product (or description) and its payments, for the reports
// that count only some products' lines (one category, one product) and share a document's payments
// by them. Everything of the document a report groups by is in the key, so a document written again
// moves its rows whatever changed; `lines` keeps a row whose amounts come to zero. A document paid
// one way carries its payment on its lines; the payments of one paid several ways are read apart.
const Table& byLine() {
  static const Table t = table("sales_lines",
                               {"tenant_id", "product_key", "day", "store_id", "person", "issued_at", "seq", "number",
                                "position", "pos", "hour", "type", "sign", "doc_total_cents", "payments", "method",
                                "paid_cents"},
                               {}, {"lines", "qty_milli", "base_cents", "total_cents"});
  return t;
}
const Table& byLinePayment() {
  static const Table t = table("sales_line_payments", {"tenant_id", "number", "position", "method", "doc_total_cents"},
                               {}, {"entries", "paid_cents"});
  return t;
}
// Per category, the part of each document made of the category's products, by day ('d') and by
// month ('m'): by type (days only), hour, person, payment method and product. `docs` counts the
// documents in a row, so that a row stays while a document counts in it, even for nothing.
const Table& byCategory() {
  static const Table t = table("sales_by_category",
                               {"tenant_id", "category_id", "grain", "dim", "period", "store_id", "pos", "key"}, {},
                               {"docs", "count", "qty_milli", "base_cents", "total_cents"});
  return t;
}
// The category each product of a document was filed under ('' for none), the document's part of
// sales_by_category.
const Table& filedCategories() {
  static const Table t = table("sale_categories", {"tenant_id", "number", "product_key", "category_id"}, {},
                               {"products"});
  return t;
}
const Table& owedTotals() {
  static const Table t = table("receivable_totals", {"tenant_id", "store_id"}, {}, {"count", "due_cents"});
  return t;
}
const Table& byCustomer() {
  static const Table t = figure("sales_by_customer", 'm', "customer",
                                {"tenant_id", "store_id", "month", "customer_name"}, {}, {"count", "total_cents"});
  return t;
}

// Where the moves of the figures go: straight into the tables (a document written), or summed in
// memory and written once (a rebuild).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void add(const Table& t, std::vector<DbValue> keys, std::vector<DbValue> fixed, std::vector<int64_t> sums,
                   int dir) = 0;
};

class Direct : public Sink {
 public:
  explicit Direct(Db& db) : db_(db) {}
  void add(const Table& t, std::vector<DbValue> keys, std::vector<DbValue> fixed, std::vector<int64_t> sums,
           int dir) override {
    Stmt up(db_, t.upsert);
    int i = 1;
    for (const auto& v : keys) up.bind(i++, v);
    for (const auto& v : fixed) up.bind(i++, v);
    for (int64_t v : sums) up.bind(i++, v * dir);
    up.run();
    // Whatever the order of the writes, the rows left are those whose sums are not all zero.
    Stmt prune(db_, t.prune);
    i = 1;
    for (const auto& v : keys) prune.bind(i++, v);
    prune.run();
  }

 private:
  Db& db_;
};

class Summed : public Sink {
 public:
  explicit Summed(const std::vector<std::string>& tables) : tables_(tables) {}
  void add(const Table& t, std::vector<DbValue> keys, std::vector<DbValue> fixed, std::vector<int64_t> sums,
           int dir) override {
    if (std::find(tables_.begin(), tables_.end(), t.name) == tables_.end()) return;
    std::string id;
    for (const auto& k : keys) {
      id += static_cast<char>('0' + k.index());
      if (auto* text = std::get_if<std::string>(&k)) id += *text;
      if (auto* n = std::get_if<int64_t>(&k)) id += std::to_string(*n);
      id += '\x1f';
    }
    auto [it, fresh] = rows_[&t].try_emplace(id);
    Row& r = it->second;
    if (fresh) {
      r.keys = std::move(keys);
      r.fixed = std::move(fixed);
      r.sums.assign(sums.size(), 0);
    }
    for (size_t i = 0; i < sums.size(); ++i) r.sums[i] += sums[i] * dir;
  }
  void write(Db& db) {
    for (const auto& [t, rows] : rows_) {
      Direct direct(db);
      for (const auto& [id, r] : rows)
        if (std::any_of(r.sums.begin(), r.sums.end(), [](int64_t v) { return v != 0; }))
          direct.add(*t, r.keys, r.fixed, r.sums, 1);
    }
  }

 private:
  struct Row {
    std::vector<DbValue> keys, fixed;
    std::vector<int64_t> sums;
  };
  const std::vector<std::string>& tables_;
  std::map<const Table*, std::map<std::string, Row>> rows_;
};

// What the kept figures read of a record: when none of these changes (a tax-authority answer, a
// print), the figures stay as they are.
json counted(const json& r) {
  json out = json::object();
  for (const char* k :
       {"invoiceType", "status", "mock", "issuedAt", "issuedByName", "customerName", "cashSessionId", "total", "taxes",
        "payments", "change", "paymentMethod", "items", "discount", "creditedFrom", "creditedTotal", "convertedFrom"})
    if (auto it = r.find(k); it != r.end()) out[k] = *it;
  return out;
}

std::vector<int64_t> paidOf(const SaleFact& s) {
  std::vector<int64_t> out;
  for (const auto& p : s.payments) out.push_back(p.second);
  return out;
}

void applyFact(Sink& sink, const std::string& tenantId, const std::string& storeId, int64_t seq, const SaleFact& s,
               int dir) {
  const int64_t count = s.sign > 0 ? 1 : 0;
  auto at = [&](DbValue extra) {
    return std::vector<DbValue>{tenantId, storeId, s.day, int64_t(s.pos ? 1 : 0), std::move(extra)};
  };
  sink.add(byType(), at(s.type), {}, {count, s.totalCents, s.taxesCents}, dir);
  auto atMonth = [&](DbValue extra) {
    return std::vector<DbValue>{tenantId, storeId, s.day.substr(0, 7), int64_t(s.pos ? 1 : 0), std::move(extra)};
  };
  sink.add(byHour(), at(int64_t(s.hour)), {}, {count, s.totalCents, s.taxesCents}, dir);
  sink.add(byHourMonth(), atMonth(int64_t(s.hour)), {}, {count, s.totalCents, s.taxesCents}, dir);
  sink.add(byPerson(), at(s.person), {}, {count, s.totalCents, s.taxesCents}, dir);
  sink.add(byPersonMonth(), atMonth(s.person), {}, {count, s.totalCents, s.taxesCents}, dir);
  for (const auto& r : s.rates) sink.add(byRate(), at(int64_t(r.rate)), {}, {r.baseCents, r.ivaCents}, dir);
  // A split payment's base is its share of the document's.
  const std::vector<PaymentShare> shares = paymentShares(s.totalCents - s.taxesCents, s.totalCents, paidOf(s),
                                                         s.totalCents);
  for (size_t i = 0; i < s.payments.size(); ++i) {
    const auto& [method, paid] = s.payments[i];
    sink.add(byPayment(), at(method), {}, {count, shares[i].baseCents, paid}, dir);
    sink.add(byPaymentMonth(), atMonth(method), {}, {count, shares[i].baseCents, paid}, dir);
  }
  for (const auto& l : s.lines) {
    const std::string key = l.productId ? *l.productId : "d:" + l.description;
    const DbValue productId = l.productId ? DbValue(*l.productId) : DbValue(nullptr);
    sink.add(byProduct(), at(key), {productId, l.description}, {l.qtyMilli, l.baseCents, l.totalCents}, dir);
    sink.add(byProductMonth(), atMonth(key), {productId, l.description}, {l.qtyMilli, l.baseCents, l.totalCents}, dir);
  }
  sink.add(byCustomer(), {tenantId, storeId, s.day.substr(0, 7), s.customerName}, {}, {count, s.totalCents}, dir);
  // A product's lines of one document in one row, placed where the first of them is.
  std::map<std::string, int64_t> first;
  for (size_t i = 0; i < s.lines.size(); ++i) {
    const SaleLine& l = s.lines[i];
    const std::string key = l.productId ? *l.productId : "d:" + l.description;
    const int64_t position = first.try_emplace(key, int64_t(i)).first->second;
    const bool once = s.payments.size() == 1;
    sink.add(byLine(),
             {tenantId, key, s.day, storeId, s.person, s.issuedAt, seq, s.number, position, int64_t(s.pos ? 1 : 0),
              int64_t(s.hour), s.type, int64_t(s.sign), s.totalCents, int64_t(s.payments.size()),
              once ? s.payments[0].first : "", once ? s.payments[0].second : 0},
             {}, {1, l.qtyMilli, l.baseCents, l.totalCents}, dir);
  }
  // Only a document paid several ways: the lines of one paid one way carry its payment.
  if (s.payments.size() > 1)
    for (size_t i = 0; i < s.payments.size(); ++i)
      sink.add(byLinePayment(), {tenantId, s.number, int64_t(i), s.payments[i].first, s.totalCents}, {},
               {1, s.payments[i].second}, dir);
}

// The category of each product of a document ('' for none), by its product id.
using CategoryOf = std::function<std::string(const std::string& productId)>;

// A document's parts per category: its lines of each category's products, filed under
// `sale_categories` by the category each product had.
void applyCategoryFact(Sink& sink, const std::string& tenantId, const std::string& storeId, const SaleFact& s,
                       const CategoryOf& categoryOf, int dir) {
  struct Part {
    int64_t base = 0, total = 0;
    std::map<std::string, std::array<int64_t, 3>> products;  // qty, base, total
  };
  std::map<std::string, Part> parts;
  std::map<std::string, std::string> filed;
  for (const SaleLine& l : s.lines) {
    if (!l.productId) continue;
    auto [it, fresh] = filed.try_emplace(*l.productId);
    if (fresh) it->second = categoryOf(*l.productId);
    if (it->second.empty()) continue;
    Part& p = parts[it->second];
    p.base += l.baseCents;
    p.total += l.totalCents;
    auto& sums = p.products[*l.productId];
    sums[0] += l.qtyMilli;
    sums[1] += l.baseCents;
    sums[2] += l.totalCents;
  }
  for (const auto& [product, category] : filed)
    sink.add(filedCategories(), {tenantId, s.number, product, category}, {}, {1}, dir);
  const int64_t count = s.sign > 0 ? 1 : 0, pos = s.pos ? 1 : 0;
  const std::string month = s.day.substr(0, 7);
  for (const auto& [category, p] : parts) {
    auto add = [&](const char* grain, const char* dim, const std::string& key, std::vector<int64_t> v) {
      sink.add(
          byCategory(),
          {tenantId, category, std::string(grain), std::string(dim), *grain == 'd' ? s.day : month, storeId, pos, key},
          {}, std::move(v), dir);
    };
    add("d", "type", s.type, {1, count, 0, p.base, p.total});
    for (const char* grain : {"d", "m"}) {
      add(grain, "hour", std::to_string(s.hour), {1, count, 0, p.base, p.total});
      add(grain, "person", s.person, {1, count, 0, p.base, p.total});
      const std::vector<PaymentShare> shares = paymentShares(p.base, p.total, paidOf(s), s.totalCents);
      for (size_t i = 0; i < s.payments.size(); ++i)
        add(grain, "method", s.payments[i].first, {1, count, 0, shares[i].baseCents, shares[i].paidCents});
      for (const auto& [product, sums] : p.products) add(grain, "product", product, {1, 0, sums[0], sums[1], sums[2]});
    }
  }
}

std::string categoryNow(Db& db, const std::string& tenantId, const std::string& productId) {
  Stmt q(db, "SELECT IFNULL(category_id, '') FROM products WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, productId);
  return q.step() ? q.text(0) : std::string();
}

CategoryOf categoriesNow(Db& db, const std::string& tenantId) {
  return [&db, tenantId](const std::string& productId) { return categoryNow(db, tenantId, productId); };
}

// The categories a document's products were filed under.
std::map<std::string, std::string> filedOf(Db& db, const std::string& tenantId, const std::string& number) {
  Stmt q(db, "SELECT product_key, category_id FROM sale_categories WHERE tenant_id = ? AND number = ?");
  q.bindAll(tenantId, number);
  std::map<std::string, std::string> out;
  while (q.step()) out[q.text(0)] = q.text(1);
  return out;
}

CategoryOf asFiled(const std::map<std::string, std::string>& filed) {
  return [&filed](const std::string& productId) {
    auto it = filed.find(productId);
    return it == filed.end() ? std::string() : it->second;
  };
}

// Files one document's parts again under its products' categories now.
void refile(Db& db, const std::string& tenantId, const std::string& number) {
  const auto filed = filedOf(db, tenantId, number);
  Stmt q(db, "SELECT COALESCE(store_id, ''), data FROM documents WHERE tenant_id = ? AND number = ?");
  q.bindAll(tenantId, number);
  std::optional<SaleFact> fact;
  std::string storeId;
  if (q.step()) {
    storeId = q.text(0);
    const json r = json::parse(q.text(1), nullptr, false);
    if (r.is_object()) fact = saleFact(r);
  }
  if (!fact) {
    // Nothing counts of it: nothing of it stays filed.
    Stmt del(db, "DELETE FROM sale_categories WHERE tenant_id = ? AND number = ?");
    del.bindAll(tenantId, number).run();
    return;
  }
  Direct sink(db);
  applyCategoryFact(sink, tenantId, storeId, *fact, asFiled(filed), -1);
  applyCategoryFact(sink, tenantId, storeId, *fact, categoriesNow(db, tenantId), 1);
}

// An invoice still to be received: not a test, not converted, something left after its credits.
void keepReceivable(Db& db, Sink& sink, const std::string& tenantId, const std::string& storeId, const json& r,
                    bool fresh) {
  const std::string number = textField(r, "invoiceNumber");
  if (!fresh) {
    Stmt del(db, "DELETE FROM receivables WHERE tenant_id = ? AND number = ? RETURNING due_cents");
    del.bindAll(tenantId, number);
    if (del.step()) {
      const int64_t was = del.integer(0);
      del.run();
      sink.add(owedTotals(), {tenantId, storeId}, {}, {1, was}, -1);
    }
  }
  if (textField(r, "invoiceType") != "FT" || r.value("mock", false) || textField(r, "status") == "CONVERTED") return;
  const int64_t due = centsOf(remainingTotal(r)).value_or(0);
  if (due <= 0) return;
  const std::string issuedAt = textField(r, "issuedAt");
  Stmt ins(db,
           "INSERT INTO receivables (tenant_id, store_id, number, customer_name, issued_at, issued_ms, due_cents) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, storeId, number, textField(r, "customerName"), issuedAt, msFromIso(issuedAt).value_or(0), due)
      .run();
  sink.add(owedTotals(), {tenantId, storeId}, {}, {1, due}, 1);
}

}  // namespace

void keepSaleFigures(Db& db, const std::string& tenantId, const std::string& storeId, int64_t seq, const json* before,
                     const json& after) {
  if (before && counted(*before) == counted(after)) return;
  Direct sink(db);
  if (before)
    if (auto f = saleFact(*before)) {
      applyFact(sink, tenantId, storeId, seq, *f, -1);
      const auto filed = filedOf(db, tenantId, f->number);
      applyCategoryFact(sink, tenantId, storeId, *f, asFiled(filed), -1);
    }
  if (auto f = saleFact(after)) {
    applyFact(sink, tenantId, storeId, seq, *f, 1);
    applyCategoryFact(sink, tenantId, storeId, *f, categoriesNow(db, tenantId), 1);
  }
  keepReceivable(db, sink, tenantId, storeId, after, before == nullptr);
}

namespace {

const std::vector<const Table*>& allTables() {
  static const std::vector<const Table*> all{&byType(),         &byHour(),        &byPerson(),      &byRate(),
                                             &byPayment(),      &byProduct(),     &byCustomer(),    &owedTotals(),
                                             &byProductMonth(), &byHourMonth(),   &byPersonMonth(), &byPaymentMonth(),
                                             &byLine(),         &byLinePayment(), &byCategory(),    &filedCategories()};
  return all;
}

}  // namespace

const std::vector<std::string>& saleFigureViews() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> names;
    for (const Table* t : allTables())
      if (t->target == kSaleFiguresTable) names.push_back(t->name);
    return names;
  }();
  return all;
}

const std::vector<std::string>& saleFigureTables() {
  static const std::vector<std::string> all{
      byType().name,      byHour().name,         byPerson().name,       byRate().name,     byPayment().name,
      byProduct().name,   byCustomer().name,     "receivables",         owedTotals().name, byProductMonth().name,
      byHourMonth().name, byPersonMonth().name,  byPaymentMonth().name, byLine().name,     byLinePayment().name,
      byCategory().name,  filedCategories().name};
  return all;
}

void rebuildSaleFigures(Db& db, const std::vector<std::string>& tables) {
  for (const auto& name : tables) {
    auto it = std::find_if(allTables().begin(), allTables().end(), [&](const Table* t) { return t->name == name; });
    db.exec(it != allTables().end() ? (*it)->clear : "DELETE FROM " + name);
  }
  // In the order they were written, so that each row keeps the description it was first made with;
  // summed in memory, then each row written once.
  Summed sink(tables);
  const bool receivables = std::find(tables.begin(), tables.end(), "receivables") != tables.end();
  // Every document filed under the category its products have now.
  std::unordered_map<std::string, std::string> categories;
  if (std::find(tables.begin(), tables.end(), byCategory().name) != tables.end() ||
      std::find(tables.begin(), tables.end(), filedCategories().name) != tables.end()) {
    Stmt p(db, "SELECT tenant_id, id, IFNULL(category_id, '') FROM products");
    while (p.step()) categories[p.text(0) + '\x1f' + p.text(1)] = p.text(2);
  }
  std::string tenantId;
  const CategoryOf categoryOf = [&](const std::string& productId) {
    auto it = categories.find(tenantId + '\x1f' + productId);
    return it == categories.end() ? std::string() : it->second;
  };
  Stmt q(db, "SELECT tenant_id, COALESCE(store_id, ''), data, seq FROM documents ORDER BY rowid");
  while (q.step()) {
    const json r = json::parse(q.text(2), nullptr, false);
    if (!r.is_object()) continue;
    tenantId = q.text(0);
    if (auto f = saleFact(r)) {
      applyFact(sink, tenantId, q.text(1), q.integer(3), *f, 1);
      applyCategoryFact(sink, tenantId, q.text(1), *f, categoryOf, 1);
    }
    if (receivables) keepReceivable(db, sink, tenantId, q.text(1), r, true);
  }
  sink.write(db);
}

void noteCategoryMove(Db& db, const std::string& tenantId, const std::string& productId,
                      const std::string& fromCategory) {
  // Its documents are read again from the first: those already filed again are under the
  // category it left now.
  Stmt restart(db, "UPDATE category_moves SET cursor = NULL WHERE tenant_id = ? AND product_id = ?");
  restart.bindAll(tenantId, productId).run();
  Stmt q(db, "INSERT INTO category_moves (tenant_id, product_id, category_id) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
  q.bindAll(tenantId, productId, fromCategory).run();
}

bool foldCategoryMoves(Db& db, int batches) {
  // Few enough documents a transaction that a sale waiting for the write lock hardly notices, and
  // few enough of the product's lines read for them where most are filed already.
  constexpr size_t kDocuments = 64;
  constexpr int64_t kLines = 2048;
  // The product's kept lines in their order (one a document), each with the category its document
  // filed it under, from after the document where the last step stopped.
  const std::string lines =
      "SELECT l.day, l.store_id, l.person, l.issued_at, l.seq, l.number, IFNULL(c.category_id, '') FROM sales_lines l "
      "LEFT JOIN sale_categories c ON c.tenant_id = l.tenant_id AND c.number = l.number AND c.product_key = "
      "l.product_key WHERE l.tenant_id = ?1 AND l.product_key = ?2";
  const std::string order = " ORDER BY l.day, l.store_id, l.person, l.issued_at, l.seq, l.number LIMIT ?9";
  const std::string after =
      " AND (l.day, l.store_id, l.person, l.issued_at, l.seq, l.number) > (?3, ?4, ?5, ?6, ?7, ?8)";
  for (int b = 0; b < batches; ++b) {
    const bool more = db.write([&] {
      std::string tenantId, productId;
      json cursor;
      {
        Stmt pick(db, "SELECT tenant_id, product_id, cursor FROM category_moves LIMIT 1");
        if (!pick.step()) return false;
        tenantId = pick.text(0);
        productId = pick.text(1);
        if (!pick.isNull(2)) cursor = json::parse(pick.text(2), nullptr, false);
      }
      const bool from = cursor.is_array() && cursor.size() == 6;
      const std::string now = categoryNow(db, tenantId, productId);
      std::vector<std::string> numbers;
      bool end = true;
      {
        Stmt q(db, lines + (from ? after : "") + order);
        q.bindAll(tenantId, productId);
        if (from) {
          for (int i = 0; i < 6; ++i)
            if (cursor[i].is_number_integer())
              q.bind(3 + i, cursor[i].get<int64_t>());
            else
              q.bind(3 + i, cursor[i].is_string() ? cursor[i].get<std::string>() : std::string());
        }
        q.bind(9, kLines);
        int64_t read = 0;
        while (q.step()) {
          ++read;
          cursor = json::array({q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.text(5)});
          if (q.text(6) != now && (numbers.empty() || numbers.back() != q.text(5))) numbers.push_back(q.text(5));
          if (numbers.size() == kDocuments) break;
        }
        end = read < kLines && numbers.size() < kDocuments;
      }
      for (const auto& number : numbers) refile(db, tenantId, number);
      if (end) {
        Stmt done(db, "DELETE FROM category_moves WHERE tenant_id = ? AND product_id = ?");
        done.bindAll(tenantId, productId).run();
      } else {
        Stmt step(db, "UPDATE category_moves SET cursor = ? WHERE tenant_id = ? AND product_id = ?");
        step.bindAll(cursor.dump(), tenantId, productId).run();
      }
      return true;
    });
    if (!more) return false;
  }
  Stmt left(db, "SELECT 1 FROM category_moves LIMIT 1");
  return left.step();
}

bool categoryFiguresCurrent(Db& db, const std::string& tenantId, const std::string& categoryId) {
  Stmt q(db,
         "SELECT 1 FROM category_moves m WHERE m.tenant_id = ?1 AND (m.category_id = ?2 OR EXISTS (SELECT 1 FROM "
         "products p WHERE p.tenant_id = ?1 AND p.id = m.product_id AND p.category_id = ?2)) LIMIT 1");
  q.bindAll(tenantId, categoryId);
  return !q.step();
}

namespace {

// `amount` placed over the parts in proportion to `weights` (of `whole`), by the largest
// remainder: the shares add up to amount × the weights' sum ÷ whole, rounded half up.
std::vector<int64_t> apportion(int64_t amount, const std::vector<int64_t>& weights, int64_t whole) {
  std::vector<int64_t> out(weights.size(), 0);
  if (whole == 0 || weights.empty()) return out;
  WideUnits sum = 0;
  for (int64_t w : weights) sum += w;
  const bool oneSign = std::all_of(weights.begin(), weights.end(),
                                   [&](int64_t w) { return w == 0 || (w < 0) == (sum < 0); });
  // Mixed signs have no remainder to place: each share rounded on its own.
  const int flip = whole < 0 ? -1 : 1;
  if (!oneSign) {
    for (size_t i = 0; i < weights.size(); ++i)
      out[i] = divideHalfUp(static_cast<WideUnits>(amount) * weights[i] * flip, static_cast<WideUnits>(whole) * flip);
    return out;
  }
  // On magnitudes, the sign put back at the end.
  const int sign = ((amount < 0) != (sum * flip < 0)) ? -1 : 1;
  const WideUnits a = amount < 0 ? -static_cast<WideUnits>(amount) : amount;
  const WideUnits d = static_cast<WideUnits>(whole) * flip;
  const WideUnits target = divideHalfUp(a * (sum < 0 ? -sum : sum), d);
  std::vector<std::pair<WideUnits, size_t>> rest;
  WideUnits placed = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const WideUnits exact = a * (weights[i] < 0 ? -static_cast<WideUnits>(weights[i]) : weights[i]);
    out[i] = static_cast<int64_t>(exact / d);
    placed += out[i];
    rest.push_back({exact % d, i});
  }
  // The largest remainders first; among equal ones, the earlier part.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  for (size_t k = 0; placed < target && k < rest.size(); ++k, ++placed) ++out[rest[k].second];
  for (auto& v : out) v *= sign;
  return out;
}

}  // namespace

std::vector<PaymentShare> paymentShares(int64_t base, int64_t total, const std::vector<int64_t>& paid,
                                        int64_t docTotal) {
  std::vector<PaymentShare> out(paid.size());
  if (docTotal == 0) {
    if (docTotal == total)
      for (size_t i = 0; i < paid.size(); ++i) out[i].paidCents = paid[i];
    return out;
  }
  const std::vector<int64_t> bases = apportion(base, paid, docTotal);
  const std::vector<int64_t> paids = docTotal == total ? paid : apportion(total, paid, docTotal);
  for (size_t i = 0; i < paid.size(); ++i) out[i] = {bases[i], paids[i]};
  return out;
}

std::string figureRangeSql(const FigureRange& r, const std::string& column) {
  std::string sql = "tenant_id = ?1 AND " + column + " >= ?2 AND " + column + " < ?3 AND " +
                    Reach::storeIn("store_id", "?4");
  if (!r.storeId.empty()) sql += " AND store_id = ?5";
  if (r.posOnly) sql += " AND pos = 1";
  return sql;
}

void bindFigureRange(Stmt& s, const Reach& reach, const FigureRange& r) {
  s.bindAll(reach.tenantId(), r.fromDay, r.toDay, reach.storesBind());
  if (!r.storeId.empty()) s.bind(5, r.storeId);
}

}  // namespace zcloud
