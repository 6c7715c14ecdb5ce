#include "domain/products.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/crypto.h"
#include "core/fields.h"
#include "core/text.h"
#include "domain/money.h"
#include "domain/detail/search_sql.h"
#include "domain/name_order.h"
#include "domain/sales_figures.h"

namespace zcloud {

using nlohmann::json;

namespace {

constexpr int64_t kMaxPriceCents = 1'000'000'000'000LL * 100;
constexpr int64_t kMaxStockMilli = 999'999'999LL * 1000;

struct ProductInput {
  std::string name, type, code, barcode, unit, description, scheme;
  int64_t priceCents = 0;
  double iva = 14;
  std::optional<int64_t> costCents, stockMilli, alertMilli;
  std::optional<std::string> categoryId, digitalType;
  bool mock = false;
};

ApiError valueError(const std::string& text) { return ApiError::badRequest(text, "INVALID_VALUE"); }

// A trimmed text of at most max characters; line breaks only where multiline.
Result<std::string> shortText(const Fields& f, const char* key, size_t max, const char* label, bool multiline = false) {
  auto raw = ZUV_TRY(f.text(key));
  std::string t = trimText(raw);
  if (utf8Length(t) > max)
    return valueError(std::string(label) + " pode ter no máximo " + std::to_string(max) + " caracteres.");
  std::string probe = t;
  if (multiline)
    for (char& c : probe)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (hasControlChars(probe)) return valueError(std::string(label) + " tem caracteres de controlo.");
  return t;
}

// A number within [0, max] in the given decimals, or absent.
Result<std::optional<int64_t>> scaled(const Fields& f, const char* key, int decimals, int64_t max,
                                      const std::string& outOfRange) {
  auto n = ZUV_TRY(f.optNumber(key));
  if (!n) return std::optional<int64_t>();
  auto v = scaledHalfUp(*n, decimals);
  if (!v || *v < 0 || *v > max) return valueError(outOfRange);
  return std::optional<int64_t>(*v);
}

// creating: a new product's `stock` is its opening stock; an update never reads it.
Result<ProductInput> checkedProduct(const json& body, bool creating) {
  Fields f(body);
  ProductInput p;
  auto name = ZUV_TRY(shortText(f, "name", 200, "O nome do produto"));
  if (name.empty()) return ApiError::badRequest("Indique o nome do produto.", "INVALID_NAME");
  p.name = name;
  auto type = ZUV_TRY(f.optText("type"));
  p.type = type.value_or("fisico");
  if (p.type != "fisico" && p.type != "digital" && p.type != "servico")
    return valueError("Tipo de produto desconhecido: use fisico, digital ou servico.");
  for (auto [key, max, label, out] :
       {std::tuple{"code", 40, "O SKU (código)", &p.code}, std::tuple{"barcode", 32, "O código de barras", &p.barcode},
        std::tuple{"unit", 20, "A unidade", &p.unit}}) {
    auto t = ZUV_TRY(shortText(f, key, max, label));
    // A zero-width space or a control character makes a code that looks like another one.
    if (out != &p.unit && hasInvisibleChars(t))
      return valueError(std::string(label) + " não pode ter espaços invisíveis nem caracteres de controlo.");
    *out = t;
  }
  auto description = ZUV_TRY(shortText(f, "description", 2000, "A descrição", true));
  p.description = description;
  auto price = ZUV_TRY(scaled(f, "price", 2, kMaxPriceCents, "O preço tem de estar entre 0 e 1 000 000 000 000 Kz."));
  if (!price) return valueError("Indique o preço.");
  p.priceCents = *price;
  auto iva = ZUV_TRY(f.optNumber("iva"));
  p.iva = iva.value_or(14);
  if (p.iva != 14 && p.iva != 7 && p.iva != 5 && p.iva != 0) return valueError("Taxa de IVA inválida: 14, 7, 5 ou 0.");
  auto scheme = ZUV_TRY(shortText(f, "scheme", 10, "O motivo de isenção"));
  p.scheme = p.iva == 0 ? scheme : "";
  if (p.iva == 0 && p.scheme.empty()) return valueError("Com IVA 0% indique o motivo de isenção.");
  auto cost = ZUV_TRY(scaled(f, "cost", 2, kMaxPriceCents, "O custo tem de estar entre 0 e 1 000 000 000 000 Kz."));
  p.costCents = cost;
  Result<std::optional<int64_t>> stock = std::optional<int64_t>();
  if (creating) stock = scaled(f, "stock", 3, kMaxStockMilli, "O stock inicial tem de estar entre 0 e 999 999 999.");
  if (!stock) return stock.error();
  auto alert = ZUV_TRY(
      scaled(f, "stockAlert", 3, kMaxStockMilli, "O alerta de stock tem de estar entre 0 e 999 999 999."));
  if (p.type == "fisico") {
    p.stockMilli = *stock;
    p.alertMilli = alert;
  }
  auto category = ZUV_TRY(f.optText("categoryId"));
  if (category && !category.value().empty()) p.categoryId = category;
  if (p.type == "digital") p.digitalType = "download";
  auto mock = ZUV_TRY(f.boolean("mock"));
  p.mock = mock;
  return p;
}

// The stock sums the warehouses of the stores reached: the named parameter :stores comes first
// (index 1), so the conditions after it bind from 2.
const std::string kColumns =
    "SELECT p.id, p.name, p.type, p.code, p.barcode, p.unit, p.description, p.price_cents, p.iva, p.scheme, "
    "p.cost_cents, p.stock_alert_milli, p.category_id, p.digital_type, p.image_version, p.file, p.mock, "
    "p.created_at, p.updated_at, (SELECT SUM(l.qty_milli) FROM stock_levels l WHERE l.tenant_id = p.tenant_id "
    "AND l.product_id = p.id AND " +
    Reach::warehouseIn("l.warehouse_id", "p.tenant_id", ":stores") + "), p.tenant_id FROM products p";

// A code and a barcode, each in its folded form (code_key, barcode_key: foldCode), through their
// partial indexes (which SQLite uses only when the query too says the column is not empty).
const std::vector<detail::ExactMatch> kExactCodes{{"p.code_key <> '' AND p.code_key = ?", foldCode},
                                                  {"p.barcode_key <> '' AND p.barcode_key = ?", foldCode}};

auto optText = [](const std::optional<std::string>& s) { return s; };

}  // namespace

static json productJson(Stmt& q, ProductView view, const std::string& origin) {
  const std::string type = q.text(2);
  std::optional<int64_t> cost, alert, stock;
  if (!q.isNull(10)) cost = q.integer(10);
  if (!q.isNull(11)) alert = q.integer(11);
  if (!q.isNull(19)) stock = q.integer(19);
  json p{{"id", q.text(0)},
         {"name", q.text(1)},
         {"type", type},
         {"code", q.text(3)},
         {"barcode", q.text(4)},
         {"unit", q.text(5)},
         {"description", q.text(6)},
         {"price", fromCents(q.integer(7))},
         {"iva", q.real(8)},
         {"scheme", q.text(9)},
         {"cost", view.seeCost ? centsJson(cost) : json(nullptr)},
         {"stock", type == "fisico" ? milliJson(stock.value_or(0)) : json(nullptr)},
         {"stockAlert", milliJson(alert)},
         {"categoryId", q.isNull(12) ? json(nullptr) : json(q.text(12))},
         {"digitalType", q.isNull(13) ? json(nullptr) : json(q.text(13))},
         {"mock", q.integer(16) != 0},
         {"createdAt", q.text(17)},
         {"updatedAt", q.text(18)}};
  if (!q.isNull(14))
    p["image"] = {{"url", origin + "/api/public/product-images/" + q.text(20) + "/" + q.text(0) +
                              "?v=" + std::to_string(q.integer(14))}};
  if (!q.isNull(15)) {
    json f = json::parse(q.text(15), nullptr, false);
    if (f.is_object() && f.contains("key"))
      p["file"] = {{"name", f.value("name", "")},
                   {"size", f.value("size", 0)},
                   {"url", origin + "/api/public/files/" + f.value("key", "")},
                   {"mock", false}};
  }
  return p;
}

// The same matches, found faster: a long phrase is also asked for its last five characters,
// which the index reads first. Its first ones are often shared by the whole catalogue ("SKU-00"),
// and the index walks every row that holds them all before it tells which hold them in order.
static std::string leadByTail(const std::string& rawQuery, const std::string& phrase) {
  const std::string q = foldForSearch(trimText(rawQuery));
  if (utf8Length(q) < 7) return phrase;
  size_t at = q.size();
  for (int chars = 0; chars < 5 && at > 0;) {
    --at;
    if ((static_cast<unsigned char>(q[at]) & 0xC0) != 0x80) ++chars;
  }
  std::string tail = "\"";
  for (char c : q.substr(at)) tail += c == '"' ? std::string("\"\"") : std::string(1, c);
  return tail + "\" AND " + phrase;
}

json Products::list(const Reach& reach, const ProductQuery& query, ProductView view) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  const auto search = detail::textSearch(query.q, tenantId, "products", "p", "products_search", kExactCodes, "name_key",
                                         "name_pos");
  // The filters, with a unary plus where the matches are to drive the query (see textSearch).
  std::vector<std::string> binds{tenantId};
  auto filters = [&](const std::string& plus) {
    std::string w = " WHERE " + plus + "p.tenant_id = ?";
    if (!query.type.empty()) w += " AND " + plus + "p.type = ?";
    if (!query.categoryId.empty()) w += " AND " + plus + "p.category_id = ?";
    return w;
  };
  if (!query.type.empty()) binds.push_back(query.type);
  if (!query.categoryId.empty()) binds.push_back(query.categoryId);
  const std::string columns = kColumns.substr(0, kColumns.rfind(" FROM products p"));
  const std::string origin = origin_();
  json items = json::array();
  const bool trigram = search.binds.size() == 1 && search.sql.find(" MATCH ?") != std::string::npos;
  if (trigram) return searchByPlace(tenantId, query, view, leadByTail(query.q, search.binds[0]));
  if (!search.sql.empty()) return searchByPrefix(tenantId, query, view);

  // The count under the filters is kept with every write (product_totals).
  int64_t total = 0;
  {
    std::string sql = "SELECT COALESCE(SUM(count), 0) FROM product_totals WHERE tenant_id = ?";
    if (!query.type.empty()) sql += " AND type = ?";
    if (!query.categoryId.empty()) sql += " AND category_id = ?";
    Stmt count(db_, sql);
    detail::bindAllValues(count, binds);
    count.step();
    total = count.integer(0);
  }
  std::string where = filters("");
  // After the product the page before ended with (keyset), the page starts right after it in name
  // order and skips nothing; a product gone since counts the page number instead.
  bool keyset = false;
  if (!query.after.empty()) {
    Stmt last(db_, "SELECT name_key, id FROM products WHERE tenant_id = ? AND id = ?");
    last.bindAll(tenantId, query.after);
    if (last.step()) {
      binds.push_back(last.text(0));
      binds.push_back(last.text(1));
      where += " AND (p.name_key, p.id) > (?, ?)";
      keyset = true;
    }
  }
  // The page's rows as a table of their own, which SQLite keeps apart: the outer query reads
  // those rows alone by their rowid, with the stock they hold, never the catalogue in name order.
  Stmt q(db_, columns + " FROM (SELECT p.rowid AS picked FROM products p" + where +
                  " ORDER BY p.name_key, p.id LIMIT ? OFFSET ?) page JOIN products p ON p.rowid = page.picked "
                  "ORDER BY p.name_key, p.id");
  q.bindAll(view.stores);
  detail::bindAllValues(q, binds, 2);
  const int next = static_cast<int>(binds.size()) + 2;
  q.bind(next, query.page.pageSize).bind(next + 1, keyset ? int64_t{0} : query.page.offset());
  while (q.step()) items.push_back(productJson(q, view, origin));
  return pagedList(std::move(items), query.page, total);
}

// A search of one or two characters: the names that begin with it, walked in name order through
// the name index (of the company, of its type or of its category), and the one or two products
// whose whole code or barcode it is, set among them where their names fall.
json Products::searchByPrefix(const std::string& tenantId, const ProductQuery& query, ProductView view) {
  const std::string q = foldForSearch(trimText(query.q)), code = trimText(query.q);
  const std::string filter = std::string(query.type.empty() ? " AND ?5 IS NULL" : " AND p.type = ?5") +
                             (query.categoryId.empty() ? " AND ?6 IS NULL" : " AND p.category_id = ?6");
  // Valid UTF-8 has no byte above 0xF4: every text that begins with q sorts below q + 0xF5.
  const std::string prefix = " WHERE p.tenant_id = ?1 AND p.name_key >= ?2 AND p.name_key < ?3" + filter;
  auto bindPrefix = [&](Stmt& st) {
    st.bind(1, tenantId).bind(2, q).bind(3, q + "\xf5");
    st.bind(5, query.type.empty() ? DbValue(nullptr) : DbValue(query.type));
    st.bind(6, query.categoryId.empty() ? DbValue(nullptr) : DbValue(query.categoryId));
  };
  struct Row {
    int64_t rowid;
    std::string nameKey, id;
    bool operator<(const Row& o) const { return std::tie(nameKey, id) < std::tie(o.nameKey, o.id); }
  };
  std::vector<Row> exact;  // by code or barcode, with a name that does not begin with q
  // One statement per partial index: SQLite reads neither for the two conditions joined by OR.
  for (const auto& condition : kExactCodes) {
    const std::string& sql = condition.sql;
    Stmt e(db_, "SELECT p.rowid, p.name_key, p.id FROM products p WHERE p.tenant_id = ?1 AND " +
                    sql.substr(0, sql.find('?')) + "?4" + sql.substr(sql.find('?') + 1) +
                    " AND NOT (p.name_key >= ?2 AND p.name_key < ?3)" + filter);
    bindPrefix(e);
    e.bind(4, condition.fold ? condition.fold(code) : code);
    while (e.step())
      if (std::none_of(exact.begin(), exact.end(), [&](const Row& r) { return r.rowid == e.integer(0); }))
        exact.push_back({e.integer(0), e.text(1), e.text(2)});
  }
  std::sort(exact.begin(), exact.end());
  Stmt count(db_, "SELECT COUNT(*) FROM products p" + prefix + " AND ?4 IS ?4");
  bindPrefix(count);
  count.bind(4, DbValue(nullptr));
  count.step();
  const int64_t begun = count.integer(0);
  // A name row's place in the whole list is its place among the names plus the exact rows before
  // it: the page's name rows are among the pageSize + exact.size() from offset - exact.size().
  const int64_t offset = query.page.offset(), size = query.page.pageSize;
  const auto extra = static_cast<int64_t>(exact.size());
  const int64_t from = std::max<int64_t>(0, offset - extra);
  std::vector<std::pair<int64_t, Row>> placed;  // place in the whole list, row
  {
    Stmt names(db_, "SELECT p.rowid, p.name_key, p.id FROM products p" + prefix +
                        " AND ?4 IS ?4 ORDER BY p.name_key, p.id LIMIT ?7 OFFSET ?8");
    bindPrefix(names);
    names.bind(4, DbValue(nullptr)).bind(7, size + extra).bind(8, from);
    for (int64_t i = from; names.step(); ++i) {
      Row r{names.integer(0), names.text(1), names.text(2)};
      const auto before = std::lower_bound(exact.begin(), exact.end(), r) - exact.begin();
      placed.emplace_back(i + before, std::move(r));
    }
  }
  for (size_t k = 0; k < exact.size(); ++k) {
    Stmt under(db_, "SELECT COUNT(*) FROM products p" + prefix + " AND (p.name_key, p.id) < (?4, ?7)");
    bindPrefix(under);
    under.bind(4, exact[k].nameKey).bind(7, exact[k].id);
    under.step();
    placed.emplace_back(under.integer(0) + static_cast<int64_t>(k), exact[k]);
  }
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json items = json::array();
  const std::string origin = origin_();
  for (const auto& [at, row] : placed) {
    if (at < offset || at >= offset + size) continue;
    Stmt one(db_, kColumns + " WHERE p.rowid = ?2");
    one.bind(1, view.stores ? DbValue(*view.stores) : DbValue(nullptr)).bind(2, row.rowid);
    if (one.step()) items.push_back(productJson(one, view, origin));
  }
  return pagedList(std::move(items), query.page, begun + extra);
}

// A search of three characters or more, through the index keyed by the products' places in name
// order: the company's places are one range of it, its matches come out of the index in the list's
// order, and a page is the index's next matches under the filters, read until the page is full.
json Products::searchByPlace(const std::string& tenantId, const ProductQuery& query, ProductView view,
                             const std::string& phrase) {
  json items = json::array();
  int64_t first = 0, last = -1;
  {
    Stmt ends(db_,
              "SELECT (SELECT name_pos FROM products WHERE tenant_id = ?1 ORDER BY name_key, id LIMIT 1), "
              "(SELECT name_pos FROM products WHERE tenant_id = ?1 ORDER BY name_key DESC, id DESC LIMIT 1)");
    ends.bindAll(tenantId);
    if (ends.step() && !ends.isNull(0) && !ends.isNull(1)) {
      first = ends.integer(0);
      last = ends.integer(1);
    }
  }
  if (last < first) return pagedList(std::move(items), query.page, 0);
  // The matches under the filters (?5 the type, ?6 the category, null for any), in the index's
  // (name) order; without a filter the index alone answers.
  const std::string matches =
      query.type.empty() && query.categoryId.empty()
          ? "SELECT rowid AS pos FROM products_search WHERE products_search MATCH ?2 AND rowid BETWEEN ?3 AND ?4 AND "
            "?5 IS NULL AND ?6 IS NULL"
          : "SELECT products_search.rowid AS pos FROM products_search JOIN products p ON p.name_pos = "
            "products_search.rowid WHERE products_search MATCH ?2 AND products_search.rowid BETWEEN ?3 AND ?4 AND "
            "(?5 IS NULL OR +p.type = ?5) AND (?6 IS NULL OR +p.category_id = ?6)";
  auto bindMatches = [&](Stmt& st) {
    st.bind(2, phrase).bind(3, first).bind(4, last);
    st.bind(5, query.type.empty() ? DbValue(nullptr) : DbValue(query.type));
    st.bind(6, query.categoryId.empty() ? DbValue(nullptr) : DbValue(query.categoryId));
  };
  Stmt count(db_, "SELECT COUNT(*) FROM (" + matches + ")");
  bindMatches(count);
  count.step();
  const int64_t total = count.integer(0);
  const std::string columns = kColumns.substr(0, kColumns.rfind(" FROM products p"));
  Stmt q(db_, columns + " FROM (" + matches +
                  " ORDER BY pos LIMIT ?7 OFFSET ?8) page JOIN products p ON p.name_pos = page.pos ORDER BY page.pos");
  q.bind(1, view.stores ? DbValue(*view.stores) : DbValue(nullptr));
  bindMatches(q);
  q.bind(7, query.page.pageSize).bind(8, query.page.offset());
  const std::string origin = origin_();
  while (q.step()) items.push_back(productJson(q, view, origin));
  return pagedList(std::move(items), query.page, total);
}

Result<json> Products::one(const std::string& where, const std::string& tenantId, const std::string& key,
                           ProductView view) {
  auto conn = db_.connection();
  Stmt q(db_, kColumns + " WHERE p.tenant_id = ? AND " + where);
  q.bindAll(view.stores, tenantId, key);
  if (!q.step()) return ApiError::notFound("Produto não encontrado.");
  return productJson(q, view, origin_());
}

Result<json> Products::get(const Reach& reach, const std::string& id, ProductView view) {
  const std::string& tenantId = reach.tenantId();
  return one("p.id = ?", tenantId, id, view);
}

Result<json> Products::byCode(const Reach& reach, const std::string& rawCode, ProductView view) {
  const std::string& tenantId = reach.tenantId();
  const std::string code = trimText(rawCode);
  if (code.empty()) return ApiError::notFound("Produto não encontrado.");
  // Codes and barcodes are one name space: at most one product holds the folded text.
  const std::string key = foldCode(code);
  if (key.empty()) return ApiError::notFound("Produto não encontrado.");
  auto found = one(kExactCodes[1].sql, tenantId, key, view);
  if (found) return found;
  return one(kExactCodes[0].sql, tenantId, key, view);
}

bool Products::exists(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  Stmt q(db_, "SELECT 1 FROM products WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, id);
  return q.step();
}

std::string Products::type(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  Stmt q(db_, "SELECT type FROM products WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, id);
  return q.step() ? q.text(0) : "";
}

// The refusals a product's fields meet against the company's other records.
static std::optional<ApiError> clashes(Db& db, const std::string& tenantId, const std::string& id,
                                       const ProductInput& p) {
  // Codes and barcodes are one name space: what a scanner reads finds one product only.
  const std::string codeKey = foldCode(p.code), barcodeKey = foldCode(p.barcode);
  auto heldBy = [&](const std::string& key) -> std::optional<std::pair<std::string, bool>> {
    if (key.empty()) return std::nullopt;
    Stmt q(db,
           "SELECT p.code, p.code_key = ?2 FROM products p WHERE p.tenant_id = ?1 AND p.id <> ?3 AND "
           "((p.code_key <> '' AND p.code_key = ?2) OR (p.barcode_key <> '' AND p.barcode_key = ?2)) LIMIT 1");
    q.bindAll(tenantId, key, id);
    if (!q.step()) return std::nullopt;
    return std::pair{q.text(0), q.integer(1) != 0};
  };
  if (auto other = heldBy(codeKey)) {
    if (other->second) return ApiError(ErrorCode("CODE_TAKEN"), "Já existe um produto com o código " + p.code + ".");
    return ApiError(ErrorCode("CODE_TAKEN"), "O código " + p.code +
                                                 " é o código de barras de outro produto: um código lido no balcão "
                                                 "tem de dar um só produto.");
  }
  if (auto other = heldBy(barcodeKey)) {
    if (!other->second)
      return ApiError(ErrorCode("BARCODE_TAKEN"), "Já existe um produto com o código de barras " + p.barcode + ".");
    return ApiError(ErrorCode("BARCODE_TAKEN"), "O código de barras " + p.barcode + " é o código de outro produto" +
                                                    (other->first.empty() ? "" : " (" + other->first + ")") +
                                                    ": um código lido no balcão tem de dar um só produto.");
  }
  if (p.categoryId) {
    Stmt q(db, "SELECT 1 FROM categories WHERE tenant_id = ? AND id = ?");
    q.bindAll(tenantId, *p.categoryId);
    if (!q.step()) return ApiError(ErrorCode("UNKNOWN_CATEGORY"));
  }
  return std::nullopt;
}

static void writeSearch(Db& db, int64_t rowid, const ProductInput& p) {
  placeProduct(db, rowid, detail::searchDocument({p.name, p.code, p.barcode, p.description}));
}

namespace {

// The least room a spread leaves between two neighbours.
constexpr int64_t kLeastRoom = int64_t{1} << 16;

struct Placed {
  int64_t rowid, pos;
};

// Up to n placed products next to (tenant, name key, id) in name order, the nearest first.
std::vector<Placed> beside(Db& db, const std::string& tenant, const std::string& nameKey, const std::string& id,
                           bool after, int64_t n) {
  Stmt q(db, after ? "SELECT rowid, name_pos FROM products WHERE (tenant_id, name_key, id) > (?1, ?2, ?3) AND "
                     "name_pos IS NOT NULL ORDER BY tenant_id, name_key, id LIMIT ?4"
                   : "SELECT rowid, name_pos FROM products WHERE (tenant_id, name_key, id) < (?1, ?2, ?3) AND "
                     "name_pos IS NOT NULL ORDER BY tenant_id DESC, name_key DESC, id DESC LIMIT ?4");
  q.bindAll(tenant, nameKey, id, n);
  std::vector<Placed> out;
  while (q.step()) out.push_back({q.integer(0), q.integer(1)});
  return out;
}

std::string searchText(Db& db, int64_t pos) {
  Stmt q(db, "SELECT text FROM products_search WHERE rowid = ?");
  q.bind(1, pos);
  return q.step() ? q.text(0) : std::string();
}

void setPlace(Db& db, int64_t rowid, std::optional<int64_t> pos) {
  Stmt up(db, "UPDATE products SET name_pos = ? WHERE rowid = ?");
  up.bind(1, pos ? DbValue(*pos) : DbValue(nullptr)).bind(2, rowid).run();
}

void indexAt(Db& db, int64_t pos, const std::string& text) {
  Stmt ins(db, "INSERT INTO products_search (rowid, text) VALUES (?, ?)");
  ins.bind(1, pos).bind(2, text).run();
}

void unindex(Db& db, int64_t pos) {
  Stmt del(db, "DELETE FROM products_search WHERE rowid = ?");
  del.bind(1, pos).run();
}

// The product (not placed yet) among its neighbours where they touch: a window around it, twice as
// wide each time, until its products spread between the window's bounds leave room enough. The
// window of the whole catalogue always does.
void spreadAround(Db& db, int64_t rowid, const std::string& tenant, const std::string& nameKey, const std::string& id,
                  const std::string& text) {
  for (int64_t n = 8;; n *= 2) {
    const auto before = beside(db, tenant, nameKey, id, false, n + 1);
    const auto after = beside(db, tenant, nameKey, id, true, n + 1);
    const int64_t lo = static_cast<int64_t>(before.size()) > n ? before[n].pos : 0;
    const int64_t hi = static_cast<int64_t>(after.size()) > n ? after[n].pos : kNameLast;
    std::vector<std::pair<int64_t, std::string>> window;  // rowid, search text, in name order
    for (size_t i = std::min(before.size(), static_cast<size_t>(n)); i > 0; --i)
      window.emplace_back(before[i - 1].rowid, searchText(db, before[i - 1].pos));
    window.emplace_back(rowid, text);
    for (size_t i = 0; i < std::min(after.size(), static_cast<size_t>(n)); ++i)
      window.emplace_back(after[i].rowid, searchText(db, after[i].pos));
    const auto count = static_cast<int64_t>(window.size());
    if (!spreadPosition(lo, hi, count, 0, kLeastRoom)) continue;
    // Out first, then in: no two rows hold one position on the way.
    for (size_t i = std::min(before.size(), static_cast<size_t>(n)); i > 0; --i) unindex(db, before[i - 1].pos);
    for (size_t i = 0; i < std::min(after.size(), static_cast<size_t>(n)); ++i) unindex(db, after[i].pos);
    for (const auto& [row, unused] : window) setPlace(db, row, std::nullopt);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t pos = *spreadPosition(lo, hi, count, i, kLeastRoom);
      setPlace(db, window[static_cast<size_t>(i)].first, pos);
      indexAt(db, pos, window[static_cast<size_t>(i)].second);
    }
    return;
  }
}

}  // namespace

void placeProduct(Db& db, int64_t rowid, const std::string& text) {
  std::string tenant, nameKey, id;
  std::optional<int64_t> was;
  {
    Stmt q(db, "SELECT tenant_id, name_key, id, name_pos FROM products WHERE rowid = ?");
    q.bind(1, rowid);
    if (!q.step()) return;
    tenant = q.text(0);
    nameKey = q.text(1);
    id = q.text(2);
    if (!q.isNull(3)) was = q.integer(3);
  }
  const auto before = beside(db, tenant, nameKey, id, false, 1);
  const auto after = beside(db, tenant, nameKey, id, true, 1);
  const std::optional<int64_t> lo = before.empty() ? std::nullopt : std::optional(before[0].pos);
  const std::optional<int64_t> hi = after.empty() ? std::nullopt : std::optional(after[0].pos);
  if (was) {
    unindex(db, *was);
    // A name that keeps its place between the same neighbours keeps its position.
    if ((!lo || *lo < *was) && (!hi || *was < *hi)) {
      indexAt(db, *was, text);
      return;
    }
    setPlace(db, rowid, std::nullopt);
  }
  if (auto pos = namePositionBetween(lo, hi)) {
    setPlace(db, rowid, *pos);
    indexAt(db, *pos, text);
    return;
  }
  spreadAround(db, rowid, tenant, nameKey, id, text);
}

void unplaceProduct(Db& db, int64_t rowid) {
  Stmt q(db, "SELECT name_pos FROM products WHERE rowid = ? AND name_pos IS NOT NULL");
  q.bind(1, rowid);
  if (q.step()) unindex(db, q.integer(0));
}

void spreadProductPlaces(Db& db) {
  db.exec("UPDATE products SET name_pos = NULL; DELETE FROM products_search;");
  Stmt q(db, "SELECT rowid, name, code, barcode, description FROM products ORDER BY tenant_id, name_key, id");
  int64_t pos = 0;
  while (q.step()) {
    pos += kNameRoom;
    setPlace(db, q.integer(0), pos);
    indexAt(db, pos, detail::searchDocument({q.text(1), q.text(2), q.text(3), q.text(4)}));
  }
}

Result<Created> Products::create(const Reach& reach, const json& body, ProductView view, const std::string& warehouseId,
                                 const std::string& byName) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "pd"));
  Transaction tx(db_);
  if (auto known = get(reach, id, view)) return Created{*known, true};
  auto p = ZUV_TRY(checkedProduct(body, true));
  if (!view.seeCost) p.costCents.reset();
  if (auto refusal = clashes(db_, tenantId, id, p)) return *refusal;
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO products (tenant_id, id, name, name_key, type, code, code_key, barcode, barcode_key, unit, "
           "description, price_cents, iva, scheme, cost_cents, stock_alert_milli, category_id, digital_type, mock, "
           "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, id, p.name, foldForSearch(p.name), p.type, p.code, foldCode(p.code), p.barcode,
              foldCode(p.barcode), p.unit, p.description, p.priceCents, p.iva, p.scheme,
              p.costCents ? DbValue(*p.costCents) : DbValue(nullptr),
              p.alertMilli ? DbValue(*p.alertMilli) : DbValue(nullptr), optText(p.categoryId), optText(p.digitalType),
              p.mock, now, now);
  ins.run();
  writeSearch(db_, sqlite3_last_insert_rowid(db_.raw()), p);
  if (p.categoryId) {
    // Sales of this id from before it was in the catalogue are filed under no category.
    Stmt sold(db_, "SELECT 1 FROM sales_lines WHERE tenant_id = ? AND product_key = ? LIMIT 1");
    sold.bindAll(tenantId, id);
    if (sold.step()) noteCategoryMove(db_, tenantId, id, "");
  }
  if (p.stockMilli && *p.stockMilli > 0) {
    ZUV_TRY(stock_.recordMove(tenantId,
                              {warehouseId, id, "opening", fromMilli(*p.stockMilli), "", "Stock inicial", byName, ""}));
  }
  auto item = get(reach, id, view);
  tx.commit();
  return Created{*item, false};
}

Result<json> Products::update(const Reach& reach, const std::string& id, const json& body,
                              const std::optional<std::string>& baseUpdatedAt, ProductView view) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id, view));
  if (isStaleBase(baseUpdatedAt, current["updatedAt"])) return ApiError::conflict(current);
  auto p = ZUV_TRY(checkedProduct(body, false));
  if (auto refusal = clashes(db_, tenantId, id, p)) return *refusal;
  int64_t rowid = 0;
  std::optional<int64_t> storedCost;
  std::string storedCategory;
  {
    Stmt q(db_, "SELECT rowid, cost_cents, IFNULL(category_id, '') FROM products WHERE tenant_id = ? AND id = ?");
    q.bindAll(tenantId, id);
    q.step();
    rowid = q.integer(0);
    if (!q.isNull(1)) storedCost = q.integer(1);
    storedCategory = q.text(2);
  }
  if (p.categoryId.value_or("") != storedCategory) noteCategoryMove(db_, tenantId, id, storedCategory);
  // Without seeCost the cost is kept; with it, an absent cost keeps it too (the field cannot clear it).
  const std::optional<int64_t> cost = view.seeCost && p.costCents ? p.costCents : storedCost;
  Stmt up(db_,
          "UPDATE products SET name = ?, name_key = ?, type = ?, code = ?, code_key = ?, barcode = ?, barcode_key = ?, "
          "unit = ?, "
          "description = ?, price_cents = ?, iva = ?, scheme = ?, cost_cents = ?, stock_alert_milli = ?, "
          "category_id = ?, digital_type = ?, mock = ?, updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(p.name, foldForSearch(p.name), p.type, p.code, foldCode(p.code), p.barcode, foldCode(p.barcode), p.unit,
             p.description, p.priceCents, p.iva, p.scheme, cost ? DbValue(*cost) : DbValue(nullptr),
             p.alertMilli ? DbValue(*p.alertMilli) : DbValue(nullptr), optText(p.categoryId), optText(p.digitalType),
             p.mock, nextUpdatedAt(clock_, current["updatedAt"]), tenantId, id);
  up.run();
  writeSearch(db_, rowid, p);
  auto after = get(reach, id, view);
  tx.commit();
  return after;
}

Result<std::vector<std::string>> Products::remove(const Reach& reach, const std::string& id,
                                                  const std::string& byName) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  std::vector<std::string> keys;
  {
    // Its stock is written off in every warehouse that holds some: each must be the caller's.
    Stmt outside(db_,
                 "SELECT 1 FROM stock_levels l WHERE l.tenant_id = ?1 AND l.product_id = ?3 AND "
                 "l.qty_milli <> 0 AND NOT " +
                     Reach::warehouseIn("l.warehouse_id", "?1", "?2") + " LIMIT 1");
    outside.bindAll(tenantId, reach.storesBind(), id);
    if (outside.step())
      return ApiError::forbidden(
          "Este produto tem stock num armazém de uma loja a que não tem acesso: só quem chega a essa loja o pode "
          "apagar.",
          "STORE_FORBIDDEN");
  }
  {
    // The stock leaves through a move of its own, so that the history shows where it went.
    Stmt levels(db_,
                "SELECT l.warehouse_id, l.qty_milli, p.name FROM stock_levels l JOIN products p ON p.tenant_id = "
                "l.tenant_id AND p.id = l.product_id WHERE l.tenant_id = ? AND l.product_id = ? AND l.qty_milli <> 0");
    levels.bindAll(tenantId, id);
    const std::string at = clock_.nowIso();
    while (levels.step()) {
      Stmt move(db_,
                "INSERT INTO stock_moves (tenant_id, id, warehouse_id, product_id, product_name, kind, qty_milli, "
                "balance_milli, reason, by_name, at) VALUES (?, ?, ?, ?, ?, 'adjust', ?, 0, ?, ?, ?)");
      move.bindAll(tenantId, newOrderedId("sm", clock_.nowMs()), levels.text(0), id, levels.text(2), -levels.integer(1),
                   "Produto apagado",
                   byName.empty() ? std::optional<std::string>() : std::optional<std::string>(byName), at)
          .run();
    }
  }
  {
    Stmt q(db_, "SELECT key FROM product_files WHERE tenant_id = ? AND product_id = ?");
    q.bindAll(tenantId, id);
    while (q.step()) keys.push_back(q.text(0));
  }
  {
    Stmt row(db_, "SELECT rowid, IFNULL(category_id, '') FROM products WHERE tenant_id = ? AND id = ?");
    row.bindAll(tenantId, id);
    if (row.step()) {
      unplaceProduct(db_, row.integer(0));
      // Its sales leave its category.
      if (!row.text(1).empty()) noteCategoryMove(db_, tenantId, id, row.text(1));
    }
  }
  for (const char* table : {"product_images", "product_files", "stock_levels", "uploads"}) {
    Stmt del(db_, std::string("DELETE FROM ") + table + " WHERE tenant_id = ? AND product_id = ?");
    del.bindAll(tenantId, id).run();
  }
  Stmt del(db_, "DELETE FROM products WHERE tenant_id = ? AND id = ?");
  del.bindAll(tenantId, id).run();
  tx.commit();
  return keys;
}

int64_t Products::changeCursor(const std::string& tenantId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT COALESCE(MAX(seq), 0) FROM record_changes WHERE tenant_id = ?");
  q.bindAll(tenantId);
  q.step();
  return q.integer(0);
}

std::vector<RecordChange> Products::changesSince(const std::string& tenantId, int64_t since, int64_t limit) {
  auto conn = db_.connection();
  Stmt q(db_,
         "SELECT seq, kind, warehouse_id, ref FROM record_changes WHERE tenant_id = ? AND seq > ? ORDER BY seq "
         "LIMIT ?");
  q.bindAll(tenantId, since, limit);
  std::vector<RecordChange> out;
  while (q.step()) out.push_back({q.integer(0), q.text(1), q.text(2), q.text(3)});
  return out;
}

void Products::touch(const std::string& tenantId, const std::string& id) {
  Stmt q(db_, "SELECT updated_at FROM products WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, id);
  if (!q.step()) return;
  Stmt up(db_, "UPDATE products SET updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(nextUpdatedAt(clock_, q.text(0)), tenantId, id).run();
}

void Products::setImageVersion(const Reach& reach, const std::string& id, std::optional<int64_t> version) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  Stmt up(db_, "UPDATE products SET image_version = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(version ? DbValue(*version) : DbValue(nullptr), tenantId, id).run();
  touch(tenantId, id);
  tx.commit();
}

void Products::setFile(const Reach& reach, const std::string& id, const json& file) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  Stmt up(db_, "UPDATE products SET file = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(file.is_null() ? std::optional<std::string>() : file.dump(), tenantId, id).run();
  touch(tenantId, id);
  tx.commit();
}

}  // namespace zcloud
