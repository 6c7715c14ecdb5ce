/*
 * Turns a JSON body into checked product lines and stores a warehouse count or a transfer as one
 * JSON document in its table. Creates and updates run in one Transaction: the stored record is
 * looked up first, then the warehouses and lines are checked, and an error returns before the
 * commit. A count reaches the stock only when apply books its differences through
 * Stock::recordMove, while a transfer books an outgoing and an incoming move per line as it is
 * created. Reads share one SQL filter on the caller's stores; forWrite looks up company-wide and
 * then decides between 404 and 403.
 */
#include "domain/stock_batches.h"

#include <set>

#include "core/fields.h"
#include "core/text.h"
#include "domain/money.h"
#include "domain/stock_series.h"

namespace zcloud {

using nlohmann::json;

namespace {

// In thousandths: 10^9 units at three decimals is 10^12, which fits int64_t but not a 32-bit
// integer.
constexpr int64_t kMaxQtyMilli = 1'000'000'000LL * 1000;

ApiError valueError(const std::string& text) { return ApiError::badRequest(text, "INVALID_VALUE"); }

// A warehouse the reach uses, switched on; `closing` (what would not happen) names the refusal
// of a closed store's warehouse. A closed store's stock may still leave it: see leaving.
Result<Warehouse> usable(Stock& stock, const Reach& reach, const std::string& id, const char* closing) {
  if (id.empty()) return ApiError::badRequest("Escolha o armazém.", "MISSING_FIELDS");
  auto w = stock.reachedWarehouse(reach, id);
  // The active test runs only on a warehouse that was found, so an error from reachedWarehouse
  // passes through unchanged instead of turning into the closed refusal.
  if (w && !w->active) return closedWarehouse(*w, closing);
  return w;
}

// The source of a transfer: any warehouse the reach uses, open or closed, so that a closed
// store's goods can go where they are sold.
Result<Warehouse> leaving(Stock& stock, const Reach& reach, const std::string& id) {
  if (id.empty()) return ApiError::badRequest("Escolha o armazém.", "MISSING_FIELDS");
  return stock.reachedWarehouse(reach, id);
}

// The lines of a count or a transfer: physical products of the catalogue, each once, with a
// quantity in [min, 10^9] (3 decimals). key: "counted" or "qty".
struct BatchLine {
  ProductForSale product;
  int64_t qtyMilli = 0;
};
Result<std::vector<BatchLine>> batchLines(Stock& stock, const std::string& tenantId, const json& body,
                                          const char* listKey, const char* qtyKey, bool zeroAllowed) {
  auto list = body.find(listKey);
  // A missing key, a value that is no array and an empty array get the same answer, so a
  // successful result holds at least one line.
  if (list == body.end() || !list->is_array() || list->empty())
    return ApiError::badRequest("Indique pelo menos um produto.", "MISSING_FIELDS");
  // Tested before the loop, so an oversized list costs no product lookups.
  if (list->size() > kMaxBatchLines) return valueError("No máximo 500 produtos de cada vez.");
  std::vector<BatchLine> out;
  std::set<std::string> seen;
  for (const auto& raw : *list) {
    if (!raw.is_object()) return ApiError::badRequest("Linha inválida.", "INVALID_FIELD");
    Fields f(raw);
    auto productId = ZUV_TRY(f.text("productId"));
    auto product = stock.product(tenantId, productId);
    if (!product) return valueError("Um dos produtos já não existe no catálogo.");
    if (!product->tracksStock) return valueError(product->name + " não é um produto físico: não tem stock.");
    // The set holds the id of the product found, not the text sent. One line per product gives
    // each shelf of a count a single expected quantity and a single difference.
    if (!seen.insert(product->id).second) return valueError(product->name + " aparece duas vezes.");
    auto qty = ZUV_TRY(f.optNumber(qtyKey));
    // No number and a number milliOf cannot convert both end as nullopt and are refused below, so
    // a forgotten quantity is not taken for a count of 0.
    auto milli = qty ? milliOf(*qty) : std::nullopt;
    // The comparison is made in thousandths, after conversion. Zero passes for a count, where an
    // empty shelf is a valid finding, and is refused for a transfer, which has to move something.
    if (!milli || *milli < 0 || (*milli == 0 && !zeroAllowed) || *milli > kMaxQtyMilli)
      return valueError("Quantidade inválida para " + product->name + ": " + (zeroAllowed ? "de 0" : "acima de 0") +
                        " até 1 000 000 000.");
    out.push_back({*product, *milli});
  }
  return out;
}

// The rows of a caller's reach: ?1 the tenant, ?2 null (every store) or a JSON list of the
// caller's stores. A row is in reach when one of its warehouses is no store's or a store's listed.
std::string whereInReach(const std::vector<std::string>& warehouses) {
  // The column texts go into the SQL as they are, so they must be fixed expressions like those of
  // kCountsInReach and kTransfersInReach, not request data.
  std::string any;
  for (const auto& w : warehouses) {
    if (!any.empty()) any += " OR ";
    // Warehouse ids are compared directly with store ids: a store's warehouse carries the id of
    // its store, so an id absent from stores belongs to no store. With two columns the tests are
    // joined by OR, and one reachable end is enough to read a transfer.
    any += w + " NOT IN (SELECT id FROM stores WHERE tenant_id = ?1) OR " + w + " IN (SELECT value FROM json_each(?2))";
  }
  // The parentheses keep the OR chain below the tenant test. Without them a row of another tenant
  // could pass through one of the alternatives.
  return " WHERE tenant_id = ?1 AND (?2 IS NULL OR " + any + ")";
}
// The same filter serves the count and the page, so the total covers just the rows this reach can
// see. ?3 and ?4 continue the numbering of whereInReach, which uses ?1 and ?2.
json pagedRows(Db& db, const std::string& table, const std::string& where, const Reach& reach,
               const PageRequest& page) {
  auto conn = db.connection();
  Stmt count(db, "SELECT COUNT(*) FROM " + table + where);
  count.bindAll(reach.tenantId(), reach.storesBind());
  count.step();
  const int64_t total = count.integer(0);
  // The id settles the order of rows created at the same instant; otherwise such a row could show
  // up on two pages or on none.
  Stmt q(db, "SELECT data FROM " + table + where + " ORDER BY created_at DESC, id LIMIT ?3 OFFSET ?4");
  q.bindAll(reach.tenantId(), reach.storesBind(), page.pageSize, page.offset());
  json items = json::array();
  while (q.step()) items.push_back(json::parse(q.text(0), nullptr, false));
  return pagedList(std::move(items), page, total);
}

// The reach is part of the query, so a row outside it and an id that does not exist give the same
// 404 with the caller's message.
Result<json> oneRow(Db& db, const std::string& table, const std::string& where, const std::string& id,
                    const Reach& reach, const char* missing) {
  auto conn = db.connection();
  Stmt q(db, "SELECT data FROM " + table + where + " AND id = ?3");
  q.bindAll(reach.tenantId(), reach.storesBind(), id);
  if (!q.step()) return ApiError::notFound(missing);
  // With exceptions off, broken text parses to a discarded value, which is no object, so such a
  // row answers as not found instead of throwing.
  json j = json::parse(q.text(0), nullptr, false);
  if (!j.is_object()) return ApiError::notFound(missing);
  return j;
}

// A batch as a write of it finds it: 403 when one of its warehouses is of a store the reach does
// not hold, whichever end a read would be let through by.
Result<json> batchForWrite(Stock& stock, const Reach& reach, Result<json> batch, const std::vector<const char*>& ends) {
  if (!batch) return batch;
  // Each end is tested on its own. For a transfer from store A to store B, a caller holding only A
  // can read it, but is refused here on "to". An end whose warehouse is not found or belongs to no
  // store does not refuse.
  for (const char* end : ends) {
    auto w = stock.warehouse(reach.tenantId(), batch->value(end, ""));
    if (w && w->storeId && !reach.reachesStore(*w->storeId))
      return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
  }
  return batch;
}

const std::string kCountsInReach = whereInReach({"warehouse_id"});
// The transfer insert fills no warehouse column, so both ends are read from the JSON document.
// Renaming "from" or "to" in create without changing this filter would hide new transfers from
// callers limited to some stores.
const std::string kTransfersInReach = whereInReach({"json_extract(data, '$.from')", "json_extract(data, '$.to')"});

}  // namespace

// ---- counts ----

json StockCounts::list(const Reach& reach, const PageRequest& page) {
  return pagedRows(db_, "stock_counts", kCountsInReach, reach, page);
}

Result<json> StockCounts::get(const Reach& reach, const std::string& id) {
  return oneRow(db_, "stock_counts", kCountsInReach, id, reach, "Inventário não encontrado.");
}

// Looks the count up with the reach of the whole company and applies the caller's reach
// afterwards. With the caller's own reach, another store's count would look like a free id, and
// create would overwrite it, since write updates on conflict.
Result<json> StockCounts::forWrite(const Reach& reach, const std::string& id) {
  return batchForWrite(stock_, reach, get(Reach::wholeCompany(reach.tenantId()), id), {"warehouseId"});
}

// Freezes what the warehouse held at saving: 7 counted against a level of 10 is stored as expected
// 10 and difference -3. apply later books that difference, not the counted quantity.
Result<json> StockCounts::checkedLines(const std::string& tenantId, const std::string& warehouseId, const json& body) {
  auto lines = ZUV_TRY(batchLines(stock_, tenantId, body, "lines", "counted", true));
  json out = json::array();
  // One mark serves all lines. create and update hold a Transaction here, so the mark and the
  // levels read below describe the same state; apply treats corrections with a higher seq as later
  // than the count.
  const int64_t seen = lastMoveSeq(tenantId);
  for (const auto& l : lines) {
    // Subtracting in thousandths keeps decimals exact: 2.5 counted against 2.3 is 2500 - 2300 =
    // 200, stored as 0.2.
    const int64_t expected = *milliOf(stock_.level(tenantId, warehouseId, l.product.id));
    out.push_back({{"productId", l.product.id},
                   {"productName", l.product.name},
                   {"unit", l.product.unit},
                   {"counted", fromMilli(l.qtyMilli)},
                   {"expected", fromMilli(expected)},
                   {"difference", fromMilli(l.qtyMilli - expected)},
                   {"seenMoveSeq", seen}});
  }
  return out;
}

// A tenant without moves gets 0, so its first later move already lies after the mark.
int64_t StockCounts::lastMoveSeq(const std::string& tenantId) {
  Stmt q(db_, "SELECT COALESCE(MAX(seq), 0) FROM stock_moves WHERE tenant_id = ?");
  q.bindAll(tenantId);
  return q.step() ? q.integer(0) : 0;
}

// The sum is signed: a correction from 10 to 7 gives -3, and no correction gives 0. Sales,
// receipts and transfers are left out because their effect has to stay in the level. 'count' must
// remain the kind apply books, or a second count would not notice the first.
int64_t StockCounts::correctedSince(const std::string& tenantId, const std::string& warehouseId,
                                    const std::string& productId, int64_t seq) {
  Stmt q(db_,
         "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_moves WHERE tenant_id = ? AND warehouse_id = ? "
         "AND product_id = ? AND kind IN ('count', 'adjust') AND seq > ?");
  q.bindAll(tenantId, warehouseId, productId, seq);
  return q.step() ? q.integer(0) : 0;
}

// Inserts a new count or updates the stored one; on an update warehouse_id and created_at keep
// their first values. The status column and the status in the document both come from c, so they
// agree. c must hold the five keys read here as strings.
void StockCounts::write(const std::string& tenantId, const json& c) {
  Stmt up(db_,
          "INSERT INTO stock_counts (tenant_id, id, warehouse_id, status, data, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(tenant_id, id) DO UPDATE SET status = excluded.status, "
          "data = excluded.data, updated_at = excluded.updated_at");
  up.bindAll(tenantId, c["id"].get<std::string>(), c["warehouseId"].get<std::string>(), c["status"].get<std::string>(),
             c.dump(), c["createdAt"].get<std::string>(), c["updatedAt"].get<std::string>())
      .run();
}

Result<Created> StockCounts::create(const Reach& reach, const json& body, const BatchActor& by) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "sc"));
  Transaction tx(db_);
  // Comes before the body is checked, so a repeated request gets its stored count even if the
  // warehouse has closed since. Only a 404 means the id is free; a 403 for another store's count
  // ends the call.
  if (auto known = forWrite(reach, id))
    return Created{*known, true};
  else if (known.error().status != 404)
    return known.error();
  auto warehouseId = ZUV_TRY(Fields(body).text("warehouseId"));
  auto w = ZUV_TRY(usable(stock_, reach, warehouseId, "o inventário não foi registado"));
  auto lines = ZUV_TRY(checkedLines(tenantId, w.id, body));
  const std::string now = clock_.nowIso();
  json count{{"id", id},       {"warehouseId", w.id}, {"warehouseName", w.name}, {"status", "OPEN"},
             {"lines", lines}, {"name", by.name},     {"createdAt", now},        {"updatedAt", now}};
  // Nothing is booked in the stock here: the count stays OPEN, and can be changed, until apply.
  write(tenantId, count);
  tx.commit();
  return Created{count, false};
}

Result<json> StockCounts::update(const Reach& reach, const std::string& id, const json& body) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(forWrite(reach, id));
  json& cur = current;
  if (cur.value("status", "") != "OPEN")
    return ApiError(ErrorCode("COUNT_APPLIED"), "Este inventário já foi aplicado: não se altera.");
  // The warehouse comes from the stored count, not from the body, so an update cannot move a count
  // to another warehouse.
  auto w = ZUV_TRY(usable(stock_, reach, cur.value("warehouseId", ""), "o inventário não foi registado"));
  auto lines = ZUV_TRY(checkedLines(tenantId, w.id, body));
  // The list is replaced as a whole: products missing from the body drop out, and every line gets
  // a new expected quantity and a new mark.
  cur["lines"] = lines;
  cur["updatedAt"] = nextUpdatedAt(clock_, cur.value("updatedAt", ""));
  write(tenantId, cur);
  tx.commit();
  return cur;
}

Result<json> StockCounts::apply(const Reach& reach, const std::string& id, const BatchActor& by) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(forWrite(reach, id));
  json& cur = current;
  // Tested inside the transaction and before any move, so a repeated call books nothing and
  // returns without a commit.
  if (cur.value("status", "") == "APPLIED") return cur;
  auto w = ZUV_TRY(usable(stock_, reach, cur.value("warehouseId", ""), "o inventário não foi registado"));
  // A reference into cur: what the loop changes in a line is stored by the write at the end.
  json& lines = cur["lines"];
  for (size_t i = 0; i < lines.size(); ++i) {
    json& line = lines[i];
    auto product = stock_.product(tenantId, line.value("productId", ""));
    if (!product || !product->tracksStock) continue;  // removed or no longer physical since
    // Applying sets the shelf to what was counted plus what sales, receipts and transfers moved
    // since the count was saved. A correction since (an "Acertar", another count) set the shelf
    // meanwhile: its move is taken back out of the difference, so the count is booked against
    // the shelf as it was before that correction (10, count 7 saved, Acertar to 7: 7, not 4).
    const int64_t saved = milliOf(line.value("difference", 0.0)).value_or(0);
    // A line saved before the mark was kept has none: its difference stands as saved.
    const int64_t difference = line.contains("seenMoveSeq")
                                   ? saved - correctedSince(tenantId, w.id, product->id,
                                                            line.value("seenMoveSeq", int64_t{0}))
                                   : saved;
    // The line now shows what is really booked. Example: level 10, counted 7, saved -3; one sold
    // leaves 9, an adjust to 8 is a move of -1. Then -3 - (-1) = -2, and 8 - 2 = 6: the 7 counted
    // less the one sold.
    line["difference"] = fromMilli(difference);
    // A zero difference leaves no move in the stock and no "after" on the line.
    if (difference == 0) continue;
    // The last value is the count's id plus the line index, so each line's move has its own. A
    // failure returns before the commit, and the count stays OPEN.
    auto moved = ZUV_TRY(stock_.recordMove(tenantId, {w.id, product->id, "count", fromMilli(difference), "",
                                                      "Inventário", by.name, id + "." + std::to_string(i)}));
    line["after"] = moved.qty;
  }
  // The status is written in the transaction that holds the moves. Committed separately, a failure
  // between the two would let a retry book the count again.
  cur["status"] = "APPLIED";
  cur["appliedAt"] = clock_.nowIso();
  cur["appliedByName"] = by.name;
  cur["updatedAt"] = nextUpdatedAt(clock_, cur.value("updatedAt", ""));
  write(tenantId, cur);
  tx.commit();
  return cur;
}

// ---- transfers ----

json StockTransfers::list(const Reach& reach, const PageRequest& page) {
  return pagedRows(db_, "stock_transfers", kTransfersInReach, reach, page);
}

Result<json> StockTransfers::get(const Reach& reach, const std::string& id) {
  return oneRow(db_, "stock_transfers", kTransfersInReach, id, reach, "Transferência não encontrada.");
}

Result<json> StockTransfers::forWrite(const Reach& reach, const std::string& id) {
  return batchForWrite(stock_, reach, get(Reach::wholeCompany(reach.tenantId()), id), {"from", "to"});
}

Result<Created> StockTransfers::create(const Reach& reach, const json& body, const BatchActor& by) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "tr"));
  Transaction tx(db_);
  // Answers a repeated request before a number is drawn, so it neither uses up a number nor moves
  // the goods twice.
  if (auto known = forWrite(reach, id))
    return Created{*known, true};
  else if (known.error().status != 404)
    return known.error();
  Fields f(body);
  auto fromId = ZUV_TRY(f.text("from"));
  auto toId = ZUV_TRY(f.text("to"));
  auto from = ZUV_TRY(leaving(stock_, reach, fromId));
  auto to = ZUV_TRY(usable(stock_, reach, toId, "não recebe transferências"));
  // Compares the ids of the warehouses found. Equal ends would only book moves that cancel each
  // other out.
  if (from.id == to.id)
    return ApiError::badRequest("O armazém de destino tem de ser outro que não o de origem.", "SAME_WAREHOUSE");
  auto rawNotes = ZUV_TRY(f.text("notes"));
  const std::string notes = trimText(rawNotes);
  // Line breaks and tabs are allowed in notes but would fail the control character test, so a copy
  // with spaces in their place is tested and the notes are stored with them.
  std::string probe = notes;
  for (char& c : probe)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (utf8Length(notes) > 300 || hasControlChars(probe))
    return valueError("As observações podem ter no máximo 300 caracteres.");
  auto lines = ZUV_TRY(batchLines(stock_, tenantId, body, "items", "qty", false));
  // Drawn after the body has passed its checks and inside the transaction that stores the
  // transfer, which is what keeps the series free of gaps.
  const std::string number = nextStockNumber(db_, clock_, tenantId, kTransferSeries);
  json items = json::array();
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    // Shared by both moves of a line and told apart by the ending: the first line gives ".0.out"
    // and ".0.in" after the transfer's id.
    const std::string moveId = id + "." + std::to_string(i);
    // Both moves carry the same quantity with opposite signs, 5 units being -5 here and +5 below,
    // so the company's total stays the same. If either fails, the return before the commit keeps
    // goods from leaving without arriving.
    ZUV_TRY(stock_.recordMove(tenantId, {from.id, l.product.id, "transfer_out", -fromMilli(l.qtyMilli), number,
                                         "Para " + to.name, by.name, moveId + ".out"}));
    ZUV_TRY(stock_.recordMove(tenantId, {to.id, l.product.id, "transfer_in", fromMilli(l.qtyMilli), number,
                                         "De " + from.name, by.name, moveId + ".in"}));
    // Name and unit are copied into the document, so a later change in the catalogue does not
    // alter this record.
    items.push_back({{"productId", l.product.id},
                     {"productName", l.product.name},
                     {"qty", fromMilli(l.qtyMilli)},
                     {"unit", l.product.unit}});
  }
  const std::string now = clock_.nowIso();
  json transfer{{"id", id},          {"number", number}, {"from", from.id}, {"to", to.id},      {"fromName", from.name},
                {"toName", to.name}, {"notes", notes},   {"name", by.name}, {"createdAt", now}, {"items", items}};
  // A plain insert: a transfer is not rewritten after creation, unlike a count.
  Stmt ins(db_, "INSERT INTO stock_transfers (tenant_id, id, number, data, created_at) VALUES (?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, id, number, transfer.dump(), now).run();
  tx.commit();
  return Created{transfer, false};
}

}  // namespace zcloud
