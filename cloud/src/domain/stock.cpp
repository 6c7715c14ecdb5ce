/*
 * Keeps a company's stock in SQL: the level of a product in a warehouse, the moves that changed
 * it, and the lists and export read from both. A change of level goes through recordMoveIn, which
 * checks it, writes the new level and adds the move with its resulting balance, so the caller must
 * hold one transaction around all of it. recordMove and adjust open that transaction and commit
 * only on success. Quantities are stored as integer thousandths and money as integer cents; they
 * become decimals when they leave. Methods taking a Reach apply the caller's rights, while those
 * taking a tenant id see the whole company.
 */
#include "domain/stock.h"

#include "core/crypto.h"
#include "core/text.h"
#include "domain/money.h"
#include "domain/detail/search_sql.h"

namespace zcloud {

using nlohmann::json;

// A central warehouse has no "storeId" key at all, rather than a null one.
json Warehouse::toJson() const {
  json j{{"id", id}, {"name", name}, {"main", main}, {"active", active}};
  if (storeId) j["storeId"] = *storeId;
  return j;
}

// Corrections state what is there: they may leave a level below zero whatever the setting.
static bool mayGoNegative(const std::string& kind) { return kind == "adjust" || kind == "count"; }

// The lookup needs both the company and the id, so a product id of another company answers
// nothing, like an unknown one.
std::optional<ProductForSale> Stock::product(const std::string& tenantId, const std::string& productId) {
  auto conn = db_.connection();
  Stmt q(db_,
         "SELECT id, type, name, code, barcode, unit, price_cents, iva, scheme, cost_cents FROM products "
         "WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, productId);
  if (!q.step()) return std::nullopt;
  ProductForSale p;
  p.id = q.text(0);
  p.type = q.text(1);
  p.name = q.text(2);
  p.code = q.text(3);
  p.barcode = q.text(4);
  p.unit = q.text(5);
  p.price = fromCents(q.integer(6));
  p.iva = q.real(7);
  p.scheme = q.text(8);
  // A missing cost stays absent instead of becoming 0, which would read as a product that costs
  // nothing.
  if (!q.isNull(9)) p.cost = fromCents(q.integer(9));
  // Derived from the type on each read; recordMoveIn and adjust rely on it to tell goods from
  // services and digital products.
  p.tracksStock = p.type == "fisico";
  return p;
}

// A company without a row gets the struct's defaults, both options off, so no row has to exist
// before the first change.
StockSettings Stock::settings(const std::string& tenantId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT allow_negative, offline_queue FROM stock_settings WHERE tenant_id = ?");
  q.bindAll(tenantId);
  StockSettings s;
  if (q.step()) {
    s.allowNegative = q.integer(0) != 0;
    s.offlineQueue = q.integer(1) != 0;
  }
  return s;
}

static ApiError noStockRight() { return ApiError::forbidden("Não tem permissão para esta operação."); }

StockSettings Stock::settings(const Reach& reach) { return settings(reach.tenantId()); }

// An absent option keeps its stored value. Both columns are written each time, so the current
// values are read first, inside the same transaction; otherwise a change of one option could write
// back an old value of the other.
Result<StockSettings> Stock::setSettings(const Reach& reach, std::optional<bool> allowNegative,
                                         std::optional<bool> offlineQueue) {
  if (!reach.owner()) return ApiError::forbidden("Só o dono muda esta opção.");
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  StockSettings s = settings(tenantId);
  if (allowNegative) s.allowNegative = *allowNegative;
  if (offlineQueue) s.offlineQueue = *offlineQueue;
  Stmt up(db_,
          "INSERT INTO stock_settings (tenant_id, allow_negative, offline_queue, updated_at) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(tenant_id) DO UPDATE SET allow_negative = excluded.allow_negative, "
          "offline_queue = excluded.offline_queue, updated_at = excluded.updated_at");
  up.bindAll(tenantId, s.allowNegative, s.offlineQueue, clock_.nowIso()).run();
  tx.commit();
  return s;
}

// A store whose warehouse_id is set sells from that warehouse; with NULL it sells from its own,
// which shares the store's id. An unknown store gets its own id back, so an answer here doesn't
// prove that the store exists.
std::string Stock::warehouseOfStore(const std::string& tenantId, const std::string& storeId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT COALESCE(warehouse_id, id) FROM stores WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, storeId);
  return q.step() ? q.text(0) : storeId;
}

std::string Stock::warehouseOfStore(const Reach& reach, const std::string& storeId) {
  // An empty string means that there is no store or that it is out of reach, and callers have to
  // test for it before using the result as a warehouse id.
  if (storeId.empty() || !reach.reachesStore(storeId)) return "";
  return warehouseOfStore(reach.tenantId(), storeId);
}

// A missing row counts as 0, the same reading recordMoveIn and the level lists give it.
double Stock::level(const std::string& tenantId, const std::string& warehouseId, const std::string& productId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT qty_milli FROM stock_levels WHERE tenant_id = ? AND warehouse_id = ? AND product_id = ?");
  q.bindAll(tenantId, warehouseId, productId);
  return q.step() ? fromMilli(q.integer(0)) : 0;
}

// Passes a reach over the whole company, so lookups by tenant id also find warehouses that a given
// user may not use.
std::vector<Warehouse> Stock::warehouses(const std::string& tenantId) {
  return warehouses(Reach::wholeCompany(tenantId));
}

// Joins two sources: stores that keep their own stock, filtered by reach, then the central
// warehouses, which aren't filtered. Switched-off ones are included, and callers that care must
// look at active.
std::vector<Warehouse> Stock::warehouses(const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  std::vector<Warehouse> out;
  {
    // A store that sells from another warehouse has none of its own.
    Stmt q(db_, "SELECT id, name, main, active FROM stores WHERE tenant_id = ?1 AND warehouse_id IS NULL AND " +
                    Reach::storeIn("id", "?2") + " ORDER BY main DESC, created_at, id");
    // The store's id fills both the warehouse id and storeId; a set storeId is what marks a
    // store's warehouse in the rest of the code.
    q.bindAll(tenantId, reach.storesBind());
    while (q.step()) out.push_back({q.text(0), q.text(1), q.integer(2) != 0, q.integer(3) != 0, q.text(0)});
  }
  // Central warehouses come after the stores' own, are never the main one and carry no storeId.
  Stmt q(db_, "SELECT id, name, active FROM warehouses WHERE tenant_id = ? ORDER BY created_at, id");
  q.bindAll(tenantId);
  while (q.step()) out.push_back({q.text(0), q.text(1), false, q.integer(2) != 0, std::nullopt});
  return out;
}

// Searches the whole company's list, so a store that sells from another warehouse is not found by
// its own id. The alias matches the warehouse flagged main, and the result then carries its real
// id, which later queries must use.
std::optional<Warehouse> Stock::warehouse(const std::string& tenantId, const std::string& id) {
  for (auto& w : warehouses(tenantId))
    if (w.id == id || (id == kMainWarehouseAlias && w.main)) return w;
  return std::nullopt;
}

static Result<std::string> warehouseName(const std::string& raw) {
  const std::string name = trimText(raw);
  const size_t n = utf8Length(name);
  // The length is measured after trimming: "  A  " counts as 1 and is refused.
  if (n < 2 || n > 80 || hasControlChars(name))
    return ApiError::badRequest("O nome do armazém tem de ter 2 a 80 caracteres.", "INVALID_NAME");
  return name;
}

Result<Warehouse> Stock::createWarehouse(const Reach& reach, const std::string& rawName) {
  if (!reach.may("stock")) return noStockRight();
  const std::string& tenantId = reach.tenantId();
  auto name = ZUV_TRY(warehouseName(rawName));
  const std::string now = clock_.nowIso();
  // The fields repeat what the insert below stores, active included, so the answer needs no second
  // read. A warehouse made here is central: no store and not main.
  Warehouse w{newId("wh"), name, false, true, std::nullopt};
  auto conn = db_.connection();
  Stmt ins(db_,
           "INSERT INTO warehouses (tenant_id, id, name, active, created_at, updated_at) VALUES (?, ?, ?, 1, ?, ?)");
  ins.bindAll(tenantId, w.id, w.name, now, now).run();
  return w;
}

Result<Warehouse> Stock::updateWarehouse(const Reach& reach, const std::string& id, const json& body) {
  if (!reach.may("stock")) return noStockRight();
  const std::string& tenantId = reach.tenantId();
  // Opened before the read because the update writes both name and active; the field the body
  // leaves out is written back as read here.
  Transaction tx(db_);
  auto w = warehouse(tenantId, id);
  if (!w) return ApiError::notFound("Armazém não encontrado.");
  // Reach is tested first, so a store out of reach answers 403. A store within reach is still
  // refused just below, which leaves only central warehouses to be changed here.
  if (w->storeId && !reach.reachesStore(*w->storeId))
    return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
  if (w->storeId) return ApiError::badRequest("O armazém de uma loja tem o nome e o estado da loja.");
  // A null field is treated as one left out. Another type is an error, not a silent skip.
  if (body.contains("name") && !body["name"].is_null()) {
    if (!body["name"].is_string()) return ApiError::badRequest("O campo «name» tem de ser um texto.", "INVALID_FIELD");
    auto name = ZUV_TRY(warehouseName(body["name"].get<std::string>()));
    w->name = name;
  }
  if (body.contains("active") && !body["active"].is_null()) {
    if (!body["active"].is_boolean())
      return ApiError::badRequest("O campo «active» tem de ser true ou false.", "INVALID_FIELD");
    w->active = body["active"].get<bool>();
  }
  Stmt up(db_, "UPDATE warehouses SET name = ?, active = ?, updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(w->name, w->active, clock_.nowIso(), tenantId, w->id).run();
  tx.commit();
  return *w;
}

Result<MoveDone> Stock::recordMove(const std::string& tenantId, const StockMove& move) {
  Transaction tx(db_);
  auto done = recordMoveIn(tenantId, move);
  // A refusal leaves the transaction uncommitted. It is still returned as a normal result for the
  // caller to handle.
  if (done) tx.commit();
  return done;
}

// Opens no transaction itself. The level is read, checked and written back as an absolute value,
// so without a transaction held by the caller two moves could start from the same level and one
// would be lost.
Result<MoveDone> Stock::recordMoveIn(const std::string& tenantId, const StockMove& move) {
  auto w = warehouse(tenantId, move.warehouseId);
  if (!w) return ApiError::badRequest("Armazém desconhecido.", "UNKNOWN_WAREHOUSE");
  auto p = product(tenantId, move.productId);
  if (!p) return ApiError::notFound("Produto não encontrado.");
  // Works in whole thousandths from here on: a delta of -1.5 becomes -1500. A value that can't be
  // converted is refused before anything is written.
  auto delta = milliOf(move.delta);
  if (!delta) return ApiError::badRequest("Quantidade inválida.", "INVALID_VALUE");
  const std::string id = move.id.empty() ? newOrderedId("sm", clock_.nowMs()) : move.id;
  int64_t current = 0;
  {
    Stmt q(db_, "SELECT qty_milli FROM stock_levels WHERE tenant_id = ? AND warehouse_id = ? AND product_id = ?");
    q.bindAll(tenantId, w->id, p->id);
    if (q.step()) current = q.integer(0);
  }
  // Not an error: a sale may mix services with goods, and the lines without stock simply change
  // nothing. It returns before the id check and the writes, so no move is recorded for them.
  if (!p->tracksStock) return MoveDone{0, 0, false};
  // Makes a repeated request harmless. The answer holds the level as it stands now, which later
  // moves may have changed, and not the balance of the first recording. A generated id is new, so
  // it skips this query.
  if (!move.id.empty()) {
    Stmt seen(db_, "SELECT 1 FROM stock_moves WHERE tenant_id = ? AND id = ?");
    seen.bindAll(tenantId, id);
    if (seen.step()) return MoveDone{fromMilli(current), 0, false};
  }
  const int64_t after = current + *delta;
  // Only a move that lowers the level can be refused. With 3000 in stock, a sale of -5000 gives
  // -2000 and is refused unless the company allows it, while a return of +1000 on a level of -4000
  // passes although -3000 is still negative. The setting is queried last, when the other tests
  // haven't decided.
  if (*delta < 0 && after < 0 && !mayGoNegative(move.kind) && !settings(tenantId).allowNegative)
    return ApiError(ErrorCode("INSUFFICIENT_STOCK"),
                    current > 0 ? "Só há " + formatMilli(current) + " de " + p->name + " em " + w->name + "."
                                : p->name + " está esgotado em " + w->name + ".");
  // Stores the computed level, not an increment, so the row and the balance written with the move
  // below are the same number. The insert covers a product's first move in this warehouse.
  Stmt up(db_,
          "INSERT INTO stock_levels (tenant_id, warehouse_id, product_id, qty_milli) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(tenant_id, warehouse_id, product_id) DO UPDATE SET qty_milli = excluded.qty_milli");
  up.bindAll(tenantId, w->id, p->id, after).run();
  // Empty texts are stored as NULL, which is what moves tests to leave those keys out of its
  // answer.
  auto opt = [](const std::string& s) { return s.empty() ? std::optional<std::string>() : s; };
  Stmt ins(db_,
           "INSERT INTO stock_moves (tenant_id, id, warehouse_id, product_id, product_name, kind, qty_milli, "
           "balance_milli, ref_number, reason, by_name, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The product's name is copied into the move, so the history keeps the name it had at that time
  // even after a rename.
  ins.bindAll(tenantId, id, w->id, p->id, p->name, move.kind, *delta, after, opt(move.ref), opt(move.reason),
              opt(move.byName), clock_.nowIso())
      .run();
  return MoveDone{fromMilli(after), fromMilli(*delta), true};
}

std::optional<std::string> Stock::moveWarehouse(const std::string& tenantId, const std::string& moveId) {
  Stmt q(db_, "SELECT warehouse_id FROM stock_moves WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, moveId);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

namespace {

// The columns of a level row: product fields and the quantity in one warehouse. searching: the
// matches drive the query (see textSearch).
std::string levelSelect(bool searching = false) {
  // In SQLite a unary plus stops a column from being used to pick an index, so the planner starts
  // from the search matches instead of walking the company's products.
  const std::string plus = searching ? "+" : "";
  return "SELECT p.id, p.name, p.code, p.barcode, p.unit, p.stock_alert_milli, p.cost_cents, p.price_cents, "
         "COALESCE(l.qty_milli, 0) FROM products p LEFT JOIN stock_levels l ON l.tenant_id = p.tenant_id "
         "AND l.warehouse_id = ?2 AND l.product_id = p.id WHERE " +
         plus + "p.tenant_id = ?1 AND " + plus + "p.type = 'fisico'";
}

// Reads columns by position, so its numbers must follow the column order of levelSelect and of the
// paged query in levels. The given warehouse id goes into the row unchanged, and into the row's id
// as "warehouse:product".
json levelRow(Stmt& q, const std::string& warehouseId, bool seeCost) {
  const int64_t qty = q.integer(8);
  std::optional<int64_t> alert, cost;
  if (!q.isNull(5)) alert = q.integer(5);
  if (!q.isNull(6)) cost = q.integer(6);
  json row{{"id", warehouseId + ":" + q.text(0)},
           {"productId", q.text(0)},
           {"productName", q.text(1)},
           {"code", q.text(2)},
           {"barcode", q.text(3)},
           {"unit", q.text(4)},
           {"qty", fromMilli(qty)},
           {"alert", milliJson(alert)},
           {"low", inAlert(qty, alert)},
           {"warehouseId", warehouseId},
           {"cost", nullptr},
           {"margin", nullptr},
           {"value", nullptr}};
  // Cost, margin and value stay null both for a caller without the right and for a product without
  // a cost.
  if (seeCost && cost) {
    row["cost"] = fromCents(*cost);
    row["margin"] = fromCents(q.integer(7) - *cost);
    // Thousandths times cents are divided by 1000, with half added away from zero first because
    // integer division truncates. A quantity of 1500 at 333 cents is 499500, plus 500 is 500000,
    // so 500 cents; a quantity of -1500 gives -500 the same way.
    row["value"] = fromCents((qty * *cost + (qty >= 0 ? 500 : -500)) / 1000);
  }
  return row;
}

}  // namespace

ApiError closedWarehouse(const Warehouse& w, const std::string& outcome) {
  // A central warehouse has no store to name as closed, so it answers with the same code as an
  // unknown id.
  if (w.storeId) return ApiError(ErrorCode("STORE_CLOSED"), "Esta loja está fechada: " + outcome + ".");
  return ApiError(ErrorCode("UNKNOWN_WAREHOUSE"));
}

// A store's warehouse that the reach does not use is refused; any other id is read as it is.
static std::optional<ApiError> outOfReach(const std::optional<Warehouse>& w, const Reach& reach) {
  // An id that names no warehouse passes, so callers that need an existing one must check that
  // themselves, as reachedWarehouse does.
  if (w && w->storeId && !reach.reachesStore(*w->storeId))
    return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
  return std::nullopt;
}

Result<Warehouse> Stock::reachedWarehouse(const Reach& reach, const std::string& id) {
  auto w = warehouse(reach.tenantId(), id);
  if (!w) return ApiError(ErrorCode("UNKNOWN_WAREHOUSE"));
  if (auto refused = outOfReach(w, reach)) return *refused;
  return *w;
}

// Three outcomes: absent when the move doesn't exist, a refusal when its warehouse is unknown or
// out of reach, or the warehouse.
std::optional<Result<Warehouse>> Stock::moveWarehouse(const Reach& reach, const std::string& moveId) {
  auto conn = db_.connection();
  auto id = moveWarehouse(reach.tenantId(), moveId);
  if (!id) return std::nullopt;
  return reachedWarehouse(reach, *id);
}

Result<MoveDone> Stock::adjust(const Reach& reach, const StockAdjust& a) {
  if (!reach.may("stock")) return noStockRight();
  const std::string& tenantId = reach.tenantId();
  // Covers the level read for the base as well as the move, so no other write can fall between
  // them.
  Transaction tx(db_);
  auto w = ZUV_TRY(reachedWarehouse(reach, a.warehouseId));
  auto p = product(tenantId, a.productId);
  if (!p) return ApiError::notFound("Produto não encontrado.");
  // Needed because recordMoveIn would answer such a product with a success that applied nothing.
  if (!p->tracksStock) return ApiError::badRequest("Só um produto físico tem stock.", "INVALID_VALUE");
  // Without the quantity seen, the count replaces the level as it stands now.
  const int64_t base = a.expectedMilli ? *a.expectedMilli : *milliOf(level(tenantId, w.id, p->id));
  // The kind "adjust" is exempt from the check against going below zero. A client id, when given,
  // keeps a retry from being applied twice.
  auto done = recordMoveIn(tenantId,
                           {w.id, p->id, "adjust", fromMilli(a.qtyMilli - base), "", a.reason, a.byName, a.id});
  if (done) tx.commit();
  return done;
}

// Builds the list in three steps: the summary from the kept totals, the total for paging, then one
// page of rows. Products without a level row in the warehouse are listed with quantity 0.
Result<json> Stock::levels(const Reach& reach, const LevelQuery& query) {
  if (auto refused = outOfReach(warehouse(reach.tenantId(), query.warehouseId), reach)) return *refused;
  const std::string& tenantId = reach.tenantId();
  const bool seeCost = reach.may("seeCost");
  auto conn = db_.connection();
  // The code and barcode conditions exclude empty keys, so products without a code can't match as
  // if theirs had been typed.
  const auto search = detail::textSearch(
      query.q, tenantId, "products", "p", "products_search",
      {{"p.code_key <> '' AND p.code_key = ?", foldCode}, {"p.barcode_key <> '' AND p.barcode_key = ?", foldCode}},
      "name_key", "name_pos");
  std::string where;
  if (!search.sql.empty()) where += " AND " + search.sql;
  if (query.low) where += " AND " + inAlertSql("COALESCE(l.qty_milli, 0)", "p.stock_alert_milli");
  // Texts the query answers with: the id it was asked by ("principal" stays "principal").
  const std::string wid = query.warehouseId;
  auto w = warehouse(tenantId, wid);
  const std::string realId = w ? w->id : wid;

  // The summary is kept with every write (stock_totals): no request adds up the catalogue.
  int64_t products = 0, low = 0, valueMilliCents = 0;
  {
    // low_at_zero counts the products in alert if their level were 0, and low_delta corrects that
    // for this warehouse: 12 with a delta of -5 gives 7. A warehouse without a totals row has no
    // correction, which fits its levels all being read as 0.
    Stmt sum(db_,
             "SELECT t.products, t.low_at_zero + IFNULL(w.low_delta, 0), IFNULL(w.value_milli_cents, 0) "
             "FROM stock_totals t LEFT JOIN stock_warehouse_totals w ON w.tenant_id = t.tenant_id "
             "AND w.warehouse_id = ?2 WHERE t.tenant_id = ?1");
    sum.bindAll(tenantId, realId);
    if (sum.step()) {
      products = sum.integer(0);
      low = sum.integer(1);
      valueMilliCents = sum.integer(2);
    }
  }
  // Without a search the count is the summary's; a search counts its matches.
  int64_t total = query.low ? low : products;
  if (!search.sql.empty()) {
    // Only the alert filter needs the level, so the plain count skips the join. Its "?2 = ?2" is
    // always true and keeps number 2 taken; without it the search's unnumbered parameters would
    // start at 2 instead of 3.
    Stmt count(db_, query.low ? "SELECT COUNT(*) FROM (" + levelSelect(true) + where + ")"
                              : "SELECT COUNT(*) FROM products p WHERE +p.tenant_id = ?1 AND p.type = 'fisico' AND "
                                "?2 = ?2" +
                                    where);
    count.bindAll(tenantId, realId);
    detail::bindAllValues(count, search.binds, 3);
    count.step();
    total = count.integer(0);
  }

  json items = json::array();
  // Position by key works only in plain catalogue order. A search or the alert filter goes to the
  // other branch, which pages by offset and ignores query.after.
  if (search.sql.empty() && !query.low) {
    // The page's products are picked in the catalogue's index alone, after the product the page
    // before ended with (keyset) or, for a page reached by its number, by skipping index entries:
    // no level is read for a skipped row.
    // Every id is longer than "": without a product to start after, every row is after ("", "").
    std::string afterName, afterId;
    if (!query.after.empty()) {
      // The sort key is looked up from the id, under the same company and type as the list. If the
      // product is gone, afterId stays empty and the page falls back to its number.
      Stmt last(db_, "SELECT name_key, id FROM products WHERE tenant_id = ? AND id = ? AND type = 'fisico'");
      last.bindAll(tenantId, query.after);
      if (last.step()) {
        afterName = last.text(0);
        afterId = last.text(1);
      }
    }
    // The page's products as a table of their own, which SQLite keeps apart: the outer query
    // reads those rows alone, never the catalogue in name order; then their levels.
    Stmt q(db_,
           "SELECT p.id, p.name, p.code, p.barcode, p.unit, p.stock_alert_milli, p.cost_cents, p.price_cents, "
           "COALESCE(l.qty_milli, 0) FROM (SELECT rowid AS picked FROM products WHERE tenant_id = ?1 AND type = "
           "'fisico' AND (name_key > ?3 OR (name_key = ?3 AND id > ?4)) ORDER BY name_key, id LIMIT ?5 OFFSET ?6) page "
           "JOIN products p ON p.rowid = page.picked LEFT JOIN stock_levels l ON l.tenant_id = p.tenant_id "
           "AND l.warehouse_id = ?2 AND l.product_id = p.id ORDER BY p.name_key, p.id");
    // The offset is 0 once a starting product is known, since the key comparison already skips the
    // earlier rows; using both would skip them twice.
    q.bindAll(tenantId, realId, afterName, afterId, query.page.pageSize,
              afterId.empty() ? query.page.offset() : int64_t{0});
    while (q.step()) items.push_back(levelRow(q, wid, seeCost));
  } else {
    Stmt q(db_, levelSelect(!search.sql.empty()) + where + " ORDER BY p.name_key, p.id LIMIT ? OFFSET ?");
    q.bindAll(tenantId, realId);
    detail::bindAllValues(q, search.binds, 3);
    // The page limits follow the search values: with two of those at 3 and 4, LIMIT is bound at 5
    // and OFFSET at 6.
    const int next = 3 + static_cast<int>(search.binds.size());
    q.bind(next, query.page.pageSize).bind(next + 1, query.page.offset());
    while (q.step()) items.push_back(levelRow(q, wid, seeCost));
  }

  json out = pagedList(std::move(items), query.page, total);
  // Describes the whole warehouse even when a search or the alert filter narrows the items; the
  // paging total is what follows the filter.
  out["summary"] = {{"products", products},
                    {"low", low},
                    {"value", seeCost ? json(fromCents((valueMilliCents + 500) / 1000)) : json(nullptr)}};
  return out;
}

std::optional<json> Stock::levelOf(const Reach& reach, const std::string& warehouseId, const std::string& productId) {
  auto conn = db_.connection();
  auto w = warehouse(reach.tenantId(), warehouseId);
  // The added condition continues the WHERE clause that levelSelect ends with, and its type filter
  // is why a product that isn't physical gives no row.
  Stmt q(db_, levelSelect() + " AND p.id = ?3");
  q.bindAll(reach.tenantId(), w ? w->id : warehouseId, productId);
  if (!q.step()) return std::nullopt;
  // Passes the id as asked, so the row gets the same id as in levels for the same request,
  // "principal" included.
  return levelRow(q, warehouseId, reach.may("seeCost"));
}

Result<Stock::ExportWriter> Stock::exportRows(const Reach& reach, const std::string& warehouseId, int64_t piece) {
  if (auto refused = outOfReach(warehouse(reach.tenantId(), warehouseId), reach)) return *refused;
  const auto w = warehouse(reach.tenantId(), warehouseId);
  // The writer may run after this method has returned, so it holds copies of the ids and of the
  // cost right instead of the reach. It also holds this, so the Stock object must outlive it.
  return ExportWriter([this, tenantId = reach.tenantId(), realId = w ? w->id : warehouseId,
                       seeCost = reach.may("seeCost"), piece](const std::function<bool(const std::string&)>& send) {
    if (!send("{\"items\":[")) return;
    // Every id is longer than "": the first piece starts after ("", "").
    std::string afterName, afterId;
    bool first = true;
    for (;;) {
      std::string text;
      int64_t rows = 0;
      {
        // The inner block ends the statement and conn before send is called, so neither is held
        // while a slow client receives the piece.
        auto conn = db_.connection();
        // The piece's products in the catalogue's index alone, then their levels.
        Stmt q(db_,
               "SELECT p.id, p.name, p.code, p.barcode, p.unit, p.stock_alert_milli, p.cost_cents, p.name_key, "
               "COALESCE(l.qty_milli, 0) FROM (SELECT rowid AS picked FROM products WHERE tenant_id = ?1 AND type = "
               "'fisico' AND (name_key, id) > (?3, ?4) ORDER BY name_key, id LIMIT ?5) page "
               "JOIN products p ON p.rowid = page.picked LEFT JOIN stock_levels l ON l.tenant_id = p.tenant_id "
               "AND l.warehouse_id = ?2 AND l.product_id = p.id ORDER BY p.name_key, p.id");
        q.bindAll(tenantId, realId, afterName, afterId, piece);
        while (q.step()) {
          const int64_t qty = q.integer(8);
          // Written as text: a JSON object per row costs more than the row's reading.
          if (!first) text += ',';
          // Lives outside the piece loop: from the second piece on, the text starts with the comma
          // that joins it to the piece before.
          first = false;
          // Each text goes through dump, which adds the quotes and escapes; joining the raw values
          // would break the JSON on a name containing a quote.
          text += "{\"productName\":" + json(q.text(1)).dump() + ",\"code\":" + json(q.text(2)).dump() +
                  ",\"barcode\":" + json(q.text(3)).dump() + ",\"unit\":" + json(q.text(4)).dump() +
                  ",\"qty\":" + json(fromMilli(qty)).dump() +
                  ",\"alert\":" + (q.isNull(5) ? "null" : json(fromMilli(q.integer(5))).dump());
          if (seeCost && !q.isNull(6)) {
            const int64_t cost = q.integer(6);
            text += ",\"cost\":" + json(fromCents(cost)).dump() +
                    ",\"value\":" + json(fromCents((qty * cost + (qty >= 0 ? 500 : -500)) / 1000)).dump() + "}";
          } else {
            text += ",\"cost\":null,\"value\":null}";
          }
          // After the last row these two hold the key the next piece starts from, so they must be
          // the columns the query sorts by.
          afterId = q.text(0);
          afterName = q.text(7);
          ++rows;
        }
      }
      // Text is empty when the previous piece ended exactly on the last product. A false from send
      // ends the writer at once, leaving the JSON unclosed.
      if (!text.empty() && !send(text)) return;
      // A short piece is the last: 2500 products in pieces of 1000 read 1000, 1000 and 500. With
      // exactly 2000, a third read finds no rows and ends the loop.
      if (rows < piece) break;
    }
    send("]}");
  });
}

// Gives no refusal: the reach is a condition of the query, so moves outside it are left out of
// both the total and the items.
json Stock::moves(const Reach& reach, const std::string& warehouseId, const PageRequest& page) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  std::string realId;
  if (!warehouseId.empty()) {
    auto w = warehouse(tenantId, warehouseId);
    realId = w ? w->id : warehouseId;
  }
  // The numbered parameters keep their places when the warehouse condition is left out, so the
  // same binds serve both forms of the query.
  const std::string where = "WHERE tenant_id = ?1" + std::string(realId.empty() ? "" : " AND warehouse_id = ?2") +
                            " AND " + Reach::warehouseIn("warehouse_id", "?1", "?3");
  Stmt count(db_, "SELECT COUNT(*) FROM stock_moves " + where);
  count.bindAll(tenantId, realId, reach.storesBind());
  count.step();
  const int64_t total = count.integer(0);
  Stmt q(db_,
         "SELECT id, at, product_name, kind, ref_number, reason, qty_milli, balance_milli, by_name, warehouse_id, "
         "product_id FROM stock_moves " +
             where + " ORDER BY seq DESC LIMIT ?4 OFFSET ?5");
  q.bindAll(tenantId, realId, reach.storesBind(), page.pageSize, page.offset());
  json items = json::array();
  while (q.step()) {
    json m{{"id", q.text(0)},
           {"at", q.text(1)},
           {"productName", q.text(2)},
           {"productId", q.text(10)},
           {"kind", q.text(3)},
           {"qty", fromMilli(q.integer(6))},
           {"balance", fromMilli(q.integer(7))},
           {"warehouseId", q.text(9)}};
    // Optional fields are left out when NULL, not sent as null, and the reference is wrapped in an
    // object with its number.
    if (!q.isNull(4)) m["ref"] = {{"number", q.text(4)}};
    if (!q.isNull(5)) m["reason"] = q.text(5);
    if (!q.isNull(8)) m["name"] = q.text(8);
    items.push_back(std::move(m));
  }
  return pagedList(std::move(items), page, total);
}

// Lists stored level rows only: a warehouse the product never moved in is missing, while one that
// went back to 0 still appears. An unknown product gives an empty list.
json Stock::productLevels(const Reach& reach, const std::string& productId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT warehouse_id, qty_milli FROM stock_levels WHERE tenant_id = ?1 AND product_id = ?2 AND " +
                  Reach::warehouseIn("warehouse_id", "?1", "?3") + " ORDER BY warehouse_id");
  q.bindAll(reach.tenantId(), productId, reach.storesBind());
  json levels = json::array();
  while (q.step())
    levels.push_back({{"warehouseId", q.text(0)}, {"productId", productId}, {"qty", fromMilli(q.integer(1))}});
  return {{"levels", levels}};
}

}  // namespace zcloud
