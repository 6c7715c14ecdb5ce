/*
 * Stores each purchase as a JSON document in a table row, with a search row beside it, and turns a
 * received one into stock moves, average costs and expenses. Calls that change a purchase open a
 * transaction, load it through find or get, check what its status allows, and save it through
 * write; commit comes last, so an early error return never reaches it. Quantities are held in
 * thousandths and money in cents, multiplied in WideUnits, and purchaseTotals rounds sums rather
 * than lines. The same totals code serves the saved draft and the expenses booked on receipt.
 */
#include "domain/purchases.h"

#include <algorithm>
#include <cstring>

#include "core/crypto.h"
#include "core/fields.h"
#include "core/text.h"
#include "domain/money.h"
#include "domain/detail/search_sql.h"
#include "domain/expenses.h"
#include "domain/period.h"
#include "domain/stock_series.h"

namespace zcloud {

using nlohmann::json;

namespace {

// With a quantity up to 10^12 thousandths and a cost up to 10^14 cents, one line's product can
// reach 10^26. That is far past int64_t (about 9.2 × 10^18), so products must be taken in
// WideUnits.
constexpr int64_t kMaxQtyMilli = 1'000'000'000LL * 1000;
constexpr int64_t kMaxCostCents = 1'000'000'000'000LL * 100;
// 10^17 cents before VAT. Even with 14% on top the total is 1.14 × 10^17, so the rounded totals
// still fit in int64_t.
constexpr WideUnits kMaxTotalCents = static_cast<WideUnits>(1'000'000'000'000'000LL) * 100;
const char* kPaymentMethods[] = {"TPA", "Multicaixa Express", "Dinheiro", "Transferência Bancária"};

ApiError valueError(const std::string& text) { return ApiError::badRequest(text, "INVALID_VALUE"); }
ApiError stateError(const std::string& text) { return ApiError(ErrorCode("PURCHASE_STATE"), text); }

// Milli-cents to cents.
int64_t roundMilliCents(WideUnits v) { return divideHalfUp(v, 1000); }
// Milli-cents times a percent rate to cents, rounded once.
int64_t percentOfMilliCents(WideUnits v) { return divideHalfUp(v, 100'000); }

// Trims first, so surrounding blanks do not count towards the limit, and measures with utf8Length
// rather than in bytes. Control characters are refused with the same message as excess length.
Result<std::string> boundedText(const Fields& f, const char* key, size_t max, const std::string& label,
                                bool multiline = false) {
  auto raw = ZUV_TRY(f.text(key));
  std::string t = trimText(raw);
  // The copy exists only for the control character check: in multiline text its line breaks and
  // tabs become spaces, while the returned text keeps them.
  std::string probe = t;
  if (multiline)
    for (char& c : probe)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (utf8Length(t) > max || hasControlChars(probe))
    return valueError(label + " pode ter no máximo " + std::to_string(max) + " caracteres.");
  return t;
}

int64_t intOf(const json& j, const char* key, int decimals) {
  auto v = scaledHalfUp(j.value(key, 0.0), decimals);
  return v.value_or(0);
}

// The keys match those of the purchase document, so merging the result with update replaces the
// earlier totals as a set.
json totalsJson(const PurchaseTotals& t) {
  json rates = json::array();
  for (const auto& r : t.rates)
    rates.push_back({{"rate", r.rate}, {"base", fromCents(r.baseCents)}, {"iva", fromCents(r.ivaCents)}});
  return {{"subtotal", fromCents(t.subtotalCents)},
          {"taxes", fromCents(t.taxesCents)},
          {"total", fromCents(t.totalCents)},
          {"rates", rates}};
}

// Works from lines in their stored form, so the totals of a draft and those recomputed on receipt
// start from the same numbers.
std::vector<PurchaseLineAmount> amountsOf(const json& items) {
  std::vector<PurchaseLineAmount> out;
  for (const auto& it : items)
    out.push_back({intOf(it, "quantity", 3), intOf(it, "unitCost", 2), it.value("iva", 0.0)});
  return out;
}

// Copies the supplier's name and NIF into the purchase, which keeps them as they were when it was
// last saved, whatever later happens to the supplier's row.
Result<json> supplierOf(Db& db, const std::string& tenantId, const std::string& id) {
  Stmt q(db, "SELECT name, nif FROM suppliers WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, id);
  if (!q.step()) return ApiError::badRequest("Fornecedor desconhecido: escolha um da lista.", "INVALID_VALUE");
  return json{{"supplierId", id}, {"supplierName", q.text(0)}, {"supplierNif", q.text(1)}};
}

// An active warehouse the reach uses.
Result<Warehouse> usableWarehouse(Stock& stock, const Reach& reach, const std::string& id) {
  // A failed lookup skips the active check and goes back to the caller with its own error.
  auto w = stock.reachedWarehouse(reach, id);
  if (w && !w->active) return closedWarehouse(*w, "a compra não entra no seu armazém");
  return w;
}

// The fields a create or an update sets, checked; the state and bookkeeping are the caller's.
Result<json> checkedPurchase(Db& db, Stock& stock, const Clock& clock, const Reach& reach, const json& body) {
  const std::string& tenantId = reach.tenantId();
  Fields f(body);
  // p holds only what the body decides and the values derived from it. That lets update merge it
  // over a stored purchase without touching its id, number, status or attachment.
  json p = json::object();
  auto supplierId = ZUV_TRY(f.text("supplierId"));
  if (supplierId.empty()) return ApiError::badRequest("Escolha o fornecedor.", "MISSING_FIELDS");
  auto supplier = ZUV_TRY(supplierOf(db, tenantId, supplierId));
  p.update(supplier);
  auto warehouseId = ZUV_TRY(f.text("warehouseId"));
  if (warehouseId.empty()) return ApiError::badRequest("Escolha o armazém que recebe.", "MISSING_FIELDS");
  auto w = ZUV_TRY(usableWarehouse(stock, reach, warehouseId));
  p["warehouseId"] = w.id;
  p["warehouseName"] = w.name;
  auto doc = ZUV_TRY(boundedText(f, "documentNumber", 60, "O número da factura do fornecedor"));
  p["documentNumber"] = doc;
  auto date = ZUV_TRY(f.text("date"));
  if (!isCalendarDate(date)) return valueError("Indique a data da compra (AAAA-MM-DD).");
  // Both sides are year-month-day text, so comparing strings compares dates. This relies on
  // isCalendarDate having passed first.
  if (date > luandaDate(clock.nowMs())) return valueError("A data da compra não pode ser depois de hoje.");
  p["date"] = date;
  auto method = ZUV_TRY(f.optText("paymentMethod"));
  // A missing or empty method leaves the key out of p altogether; update reads that absence as a
  // request to erase the stored one.
  if (method && !method->empty()) {
    const bool known = std::any_of(std::begin(kPaymentMethods), std::end(kPaymentMethods),
                                   [&](const char* m) { return *method == m; });
    if (!known) return valueError("Forma de pagamento desconhecida.");
    p["paymentMethod"] = *method;
  }
  auto notes = ZUV_TRY(boundedText(f, "notes", 500, "As notas", true));
  p["notes"] = notes;

  auto rawItems = body.find("items");
  if (rawItems == body.end() || !rawItems->is_array() || rawItems->empty())
    return ApiError::badRequest("Adicione pelo menos uma linha.", "MISSING_FIELDS");
  if (rawItems->size() > kMaxPurchaseLines) return valueError("Uma compra tem no máximo 100 linhas.");
  json items = json::array();
  for (const auto& raw : *rawItems) {
    if (!raw.is_object()) return ApiError::badRequest("Linha inválida.", "INVALID_FIELD");
    Fields lf(raw);
    // items grows only at the end of each pass, so its size plus one is the number of the line
    // being checked, counted from 1.
    const std::string at = "Linha " + std::to_string(items.size() + 1) + ": ";
    auto description = ZUV_TRY(boundedText(lf, "description", 200, at + "a descrição"));
    if (description.empty()) return ApiError::badRequest(at + "indique o produto ou a descrição.", "MISSING_FIELDS");
    auto qty = ZUV_TRY(lf.optNumber("quantity"));
    // The limits apply to the scaled value, so a quantity that comes to 0 thousandths is refused
    // just as 0 is. A missing one fails the same test.
    auto qtyMilli = qty ? milliOf(*qty) : std::nullopt;
    if (!qtyMilli || *qtyMilli <= 0 || *qtyMilli > kMaxQtyMilli)
      return valueError(at + "a quantidade tem de estar acima de 0 e até 1 000 000 000.");
    auto cost = ZUV_TRY(lf.optNumber("unitCost"));
    // A missing cost counts as 0, which is allowed: the line can still bring stock in, but adds
    // nothing to the expenses.
    auto costCents = centsOf(cost.value_or(0));
    if (!costCents || *costCents < 0 || *costCents > kMaxCostCents)
      return valueError(at + "o custo tem de estar entre 0 e 1 000 000 000 000 Kz.");
    auto iva = ZUV_TRY(lf.optNumber("iva"));
    // A missing rate means 14. Letting only these four whole rates through is what allows
    // purchaseTotals to turn the rate into an integer and to compare rates for equality.
    const double rate = iva.value_or(14);
    if (rate != 14 && rate != 7 && rate != 5 && rate != 0)
      return valueError(at + "taxa de IVA inválida: 14, 7, 5 ou 0.");
    // Numbers are rebuilt from the checked integers, not copied from the body, so digits beyond
    // the kept decimals are not stored.
    json line{{"description", description},
              {"quantity", fromMilli(*qtyMilli)},
              {"unitCost", fromCents(*costCents)},
              {"iva", rate}};
    auto productId = ZUV_TRY(lf.optText("productId"));
    // Only a physical product of the catalogue enters stock; any other line is a cost alone.
    if (productId && !productId->empty()) {
      auto product = stock.product(tenantId, *productId);
      // An unknown product refuses the whole purchase, whereas a known one that does not track
      // stock just leaves the line without a productId.
      if (!product) return valueError(at + "o produto já não existe no catálogo.");
      if (product->tracksStock) line["productId"] = product->id;
    }
    items.push_back(std::move(line));
  }
  WideUnits sum = 0;
  // Must run before purchaseTotals, which narrows its results to int64_t. Dividing by 1000 turns
  // milli-cents into cents: 2.5 units at 100.00 is 2500 × 10000 = 25 000 000 milli-cents, or 25
  // 000 cents. VAT is not part of the sum tested.
  for (const auto& l : amountsOf(items)) sum += static_cast<WideUnits>(l.qtyMilli) * l.unitCostCents;
  if (sum / 1000 > kMaxTotalCents) return valueError("O total da compra é demasiado grande.");
  // items is empty after the move, so the totals have to be read from p.
  p["items"] = std::move(items);
  p.update(totalsJson(purchaseTotals(amountsOf(p["items"]))));
  return p;
}

// A purchase is found by these four values; a field added here reaches a stored purchase's search
// row the next time write saves it.
std::string searchText(const json& p) {
  return detail::searchDocument(
      {p.value("number", ""), p.value("supplierName", ""), p.value("documentNumber", ""), p.value("supplierNif", "")});
}

}  // namespace

// Sums exact products and rounds once per figure. Two lines of 0.5 units at 0.01 are 500
// milli-cents each: together 1000, or 1 cent, where rounding each line half up would give 2.
PurchaseTotals purchaseTotals(const std::vector<PurchaseLineAmount>& lines) {
  WideUnits base = 0, tax = 0;  // milli-cents; tax times 100 (the rate is in percent)
  std::vector<std::pair<double, std::pair<WideUnits, WideUnits>>> byRate;
  for (const auto& l : lines) {
    const WideUnits b = static_cast<WideUnits>(l.qtyMilli) * l.unitCostCents;
    // The cast keeps only the whole part of the rate, which is exact for 14, 7, 5 and 0.
    const WideUnits t = b * static_cast<int64_t>(l.iva);
    base += b;
    tax += t;
    // Lines group by exact equality of the rate, so each distinct rate gets one entry.
    auto it = std::find_if(byRate.begin(), byRate.end(), [&](const auto& e) { return e.first == l.iva; });
    if (it == byRate.end()) {
      byRate.push_back({l.iva, {b, t}});
    } else {
      it->second.first += b;
      it->second.second += t;
    }
  }
  PurchaseTotals out;
  out.subtotalCents = roundMilliCents(base);
  out.taxesCents = percentOfMilliCents(tax);
  // Base times 100 puts both sums on one scale, and the total is rounded from them rather than
  // from the two figures above. For 1.4 units at 0.01 with 14%, the subtotal is 1 cent (1.4), the
  // taxes 0 (0.196) and the total 2 (1.596).
  out.totalCents = percentOfMilliCents(base * 100 + tax);
  std::sort(byRate.begin(), byRate.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Each rate is rounded from its own sums, so the rates added together can differ from the
  // overall figures by a cent or so.
  for (const auto& [rate, sums] : byRate)
    out.rates.push_back({rate, roundMilliCents(sums.first), percentOfMilliCents(sums.second)});
  return out;
}

// Judges by leading bytes alone, with no regard to a file name or a declared type. Each size test
// comes before the comparison it guards, and content that matches no signature gives nullopt.
std::optional<std::string> attachmentTypeOf(const std::string& b) {
  if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
  if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
  // Bytes 4 to 7 of a RIFF file hold its length and vary, so the test skips them.
  if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) return "image/webp";
  if (b.size() >= 5 && b.compare(0, 5, "%PDF-") == 0) return "application/pdf";
  return std::nullopt;
}

Result<json> Purchases::write(const std::string& tenantId, json item) {
  // Inserts or updates by company and id. The number and created_at columns are left out of the
  // update part, so they keep their first values, while data is replaced whole. RETURNING gives
  // the rowid in both cases.
  Stmt up(db_,
          "INSERT INTO purchases (tenant_id, id, number, status, supplier_id, date, data, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(tenant_id, id) DO UPDATE SET status = excluded.status, "
          "supplier_id = excluded.supplier_id, date = excluded.date, data = excluded.data, "
          "updated_at = excluded.updated_at RETURNING rowid");
  up.bindAll(tenantId, item["id"].get<std::string>(), item["number"].get<std::string>(),
             item["status"].get<std::string>(), item.value("supplierId", ""), item["date"].get<std::string>(),
             item.dump(), item["createdAt"].get<std::string>(), item["updatedAt"].get<std::string>());
  up.step();
  const int64_t rowid = up.integer(0);
  up.run();
  // The search row shares the purchase's rowid and is replaced by a delete and an insert; for a
  // new purchase the delete finds nothing. Callers hold a transaction, so the purchase and its
  // search text change together.
  Stmt del(db_, "DELETE FROM purchases_search WHERE rowid = ?");
  del.bind(1, rowid).run();
  Stmt ins(db_, "INSERT INTO purchases_search (rowid, text) VALUES (?, ?)");
  ins.bind(1, rowid).bind(2, searchText(item)).run();
  return item;
}

json Purchases::list(const Reach& reach, const PurchaseQuery& query) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  const auto search = detail::textSearch(query.q, tenantId, "purchases", "p", "purchases_search",
                                         {"p.number = ? COLLATE NOCASE"}, "");
  // ?1 the company, ?2 the stores reached; the other conditions bind from ?3.
  const std::string inReach = " AND " + Reach::warehouseIn("json_extract(p.data, '$.warehouseId')", "?1", "?2");
  // The unary plus keeps SQLite from using an index on tenant_id, leaving the search condition to
  // lead the plan. Without a search the plain column is used instead, so that such an index can
  // serve.
  std::string where = " WHERE +p.tenant_id = ?1" + inReach;
  // SQLite numbers a plain ? one above the highest number used so far, so the first after ?1 and
  // ?2 is 3. Values must therefore be pushed in the order their conditions are appended.
  std::vector<std::string> binds;
  if (search.sql.empty()) where = " WHERE p.tenant_id = ?1" + inReach;
  if (!query.status.empty()) {
    where += " AND p.status = ?";
    binds.push_back(query.status);
  }
  if (!search.sql.empty()) {
    where += " AND " + search.sql;
    binds.insert(binds.end(), search.binds.begin(), search.binds.end());
  }
  // Shares its conditions and values with the page query below, so the total covers the whole
  // filtered list and not just one page.
  Stmt count(db_, "SELECT COUNT(*) FROM purchases p" + where);
  count.bindAll(tenantId, reach.storesBind());
  detail::bindAllValues(count, binds, 3);
  count.step();
  const int64_t total = count.integer(0);
  // The id settles ties between equal creation times; without it, pages could repeat or skip a
  // purchase.
  Stmt rows(db_, "SELECT p.data FROM purchases p" + where + " ORDER BY p.created_at DESC, p.id LIMIT ? OFFSET ?");
  rows.bindAll(tenantId, reach.storesBind());
  detail::bindAllValues(rows, binds, 3);
  // With a status and no search there is one value, at 3, so LIMIT takes 4 and OFFSET 5.
  const int next = static_cast<int>(binds.size()) + 3;
  rows.bind(next, query.page.pageSize).bind(next + 1, query.page.offset());
  json items = json::array();
  while (rows.step()) items.push_back(json::parse(rows.text(0), nullptr, false));
  return pagedList(std::move(items), query.page, total);
}

// Has three outcomes: nullopt when the company has no such row, an error when the row is out of
// reach or its data is not an object, and otherwise the purchase. create and remove need the
// difference; get answers the first two alike.
std::optional<Result<json>> Purchases::find(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  json j;
  {
    auto conn = db_.connection();
    Stmt q(db_, "SELECT data FROM purchases WHERE tenant_id = ? AND id = ?");
    q.bindAll(tenantId, id);
    if (!q.step()) return std::nullopt;
    j = json::parse(q.text(0), nullptr, false);
  }
  // A warehouse that is not found, or that belongs to no store, restricts nobody; only one tied to
  // a store is tested against the reach.
  const auto w = stock_.warehouse(tenantId, j.is_object() ? j.value("warehouseId", "") : "");
  if (!j.is_object() || (w && w->storeId && !reach.reachesStore(*w->storeId)))
    return Result<json>(ApiError::notFound("Compra não encontrada."));
  return Result<json>(std::move(j));
}

Result<json> Purchases::get(const Reach& reach, const std::string& id) {
  auto found = find(reach, id);
  if (!found) return ApiError::notFound("Compra não encontrada.");
  return *found;
}

Result<Created> Purchases::create(const Reach& reach, const json& body, const PurchaseActor& by) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "pc"));
  Transaction tx(db_);
  // A repeated request with an id already stored gets that purchase back, marked true, before the
  // body is checked or a number drawn.
  if (auto known = find(reach, id)) {
    // An id held by a purchase out of reach must stop here, because the upsert in write would
    // otherwise overwrite that purchase.
    if (!*known) return known->error();
    return Created{**known, true};
  }
  auto p = ZUV_TRY(checkedPurchase(db_, stock_, clock_, reach, body));
  const std::string now = clock_.nowIso();
  json item = p;
  item["id"] = id;
  // Drawn after the checks, so a refused body does not ask for a number, and inside the
  // transaction that stores the purchase.
  item["number"] = nextStockNumber(db_, clock_, tenantId, kPurchaseSeries);
  item["status"] = "DRAFT";
  item["expenseIds"] = json::array();
  item["name"] = by.name;
  item["createdAt"] = now;
  item["updatedAt"] = now;
  auto written = ZUV_TRY(write(tenantId, std::move(item)));
  tx.commit();
  return Created{written, false};
}

Result<json> Purchases::update(const Reach& reach, const std::string& id, const json& body,
                               const std::optional<std::string>& baseUpdatedAt) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  json& cur = current;
  // Tested before the status, so a caller holding an old copy receives the current purchase even
  // if it has since left the draft state.
  if (isStaleBase(baseUpdatedAt, cur.value("updatedAt", ""))) return ApiError::conflict(cur);
  if (cur.value("status", "") != "DRAFT") return stateError("Só se edita uma compra em rascunho.");
  auto p = ZUV_TRY(checkedPurchase(db_, stock_, clock_, reach, body));
  // Merging can add or replace keys but not remove them, so a method dropped from the body is
  // erased here. The other fields are always present in p.
  if (!p.contains("paymentMethod")) cur.erase("paymentMethod");
  cur.update(p);
  cur["updatedAt"] = nextUpdatedAt(clock_, cur.value("updatedAt", ""));
  auto written = write(tenantId, cur);
  if (!written) return written.error();
  tx.commit();
  return written;
}

Result<bool> Purchases::remove(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = find(reach, id);
  if (!current) return false;
  if (!*current) return current->error();
  // A received purchase has already moved stock and booked expenses, and nothing here would undo
  // them.
  if ((**current).value("status", "") != "DRAFT") return stateError("Só se apaga uma compra em rascunho.");
  // The search row goes first because its rowid is looked up through the purchase row, which the
  // last statement deletes. All three use ?1 and ?2, so one way of binding serves them.
  for (const char* sql : {"DELETE FROM purchases_search WHERE rowid = (SELECT rowid FROM purchases WHERE tenant_id = "
                          "?1 AND id = ?2)",
                          "DELETE FROM purchase_attachments WHERE tenant_id = ?1 AND purchase_id = ?2",
                          "DELETE FROM purchases WHERE tenant_id = ?1 AND id = ?2"}) {
    Stmt del(db_, sql);
    del.bindAll(tenantId, id).run();
  }
  tx.commit();
  return true;
}

Result<json> Purchases::cancel(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  json& cur = current;
  const std::string status = cur.value("status", "");
  if (status == "CANCELLED") return cur;  // asked again: already done
  // RECEIVING is refused here too, although receive accepts it.
  if (status != "DRAFT") return stateError("Só se cancela uma compra em rascunho.");
  cur["status"] = "CANCELLED";
  cur["updatedAt"] = nextUpdatedAt(clock_, cur.value("updatedAt", ""));
  auto written = write(tenantId, cur);
  if (!written) return written.error();
  tx.commit();
  return written;
}

Result<json> Purchases::receive(const Reach& reach, const std::string& id, const std::string& warehouseId,
                                const PurchaseActor& by) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  json& cur = current;
  const std::string status = cur.value("status", "");
  if (status == "RECEIVED") return cur;  // a receipt asked again changes nothing
  if (status != "DRAFT" && status != "RECEIVING") return stateError("Uma compra cancelada não se recebe.");
  // create and update insist on a supplier, but a draft from fromAlerts may still have none.
  if (cur.value("supplierName", "").empty())
    return ApiError::badRequest("Escolha o fornecedor antes de receber.", "MISSING_FIELDS");
  // Checked again at receipt, since the warehouse may have closed after the draft was saved. One
  // named in the call takes the place of the purchase's own and is written back below.
  auto w = ZUV_TRY(usableWarehouse(stock_, reach, warehouseId.empty() ? cur.value("warehouseId", "") : warehouseId));
  const std::string number = cur.value("number", "");
  const json& items = cur["items"];
  for (size_t i = 0; i < items.size(); ++i) {
    const json& line = items[i];
    const std::string productId = line.value("productId", "");
    // No stock or cost changes for such a line, but its amount still counts in the expenses, which
    // are computed from all the items.
    if (productId.empty()) continue;
    auto product = stock_.product(tenantId, productId);
    if (!product || !product->tracksStock) continue;  // removed or no longer physical since
    const int64_t qty = intOf(line, "quantity", 3);
    const int64_t cost = intOf(line, "unitCost", 2);
    // Stock is summed over all the company's warehouses, since a product has a single cost. It
    // must be read before recordMove, or the incoming quantity would be weighed twice.
    int64_t before = 0;
    std::string productUpdated;
    {
      Stmt q(db_,
             "SELECT COALESCE((SELECT SUM(qty_milli) FROM stock_levels WHERE tenant_id = ?1 AND product_id = ?2), 0), "
             "updated_at FROM products WHERE tenant_id = ?1 AND id = ?2");
      q.bindAll(tenantId, productId);
      if (q.step()) {
        before = q.integer(0);
        productUpdated = q.text(1);
      }
    }
    // The average cost over what is in stock: stock at or below zero has no cost to weigh.
    int64_t averaged = cost;
    // With 10 units held at 100.00 and 5 bought at 130.00, (10000 × 10000 + 5000 × 13000) / 15000
    // = 11000 cents, or 110.00. A product with no cost yet takes the purchase's, before VAT.
    if (before > 0 && product->cost) {
      const WideUnits weighted = static_cast<WideUnits>(before) * *centsOf(*product->cost) +
                                 static_cast<WideUnits>(qty) * cost;
      averaged = divideHalfUp(weighted, static_cast<WideUnits>(before) + qty);
    }
    // The last value joins the purchase id and the line's index, so two lines of the same product
    // still have different ones.
    ZUV_TRY(stock_.recordMove(
        tenantId, {w.id, productId, "purchase", fromMilli(qty), number, "", by.name, id + "." + std::to_string(i)}));
    Stmt up(db_, "UPDATE products SET cost_cents = ?, updated_at = ? WHERE tenant_id = ? AND id = ?");
    up.bindAll(averaged, nextUpdatedAt(clock_, productUpdated), tenantId, productId).run();
  }
  json expenseIds = json::array();
  const auto totals = purchaseTotals(amountsOf(items));
  for (const auto& rate : totals.rates) {
    ExpenseFields e;
    // Adds the two rounded figures of the rate, so the expense equals what the purchase shows for
    // it.
    e.totalCents = rate.baseCents + rate.ivaCents;
    if (e.totalCents <= 0) continue;  // lines at no cost: nothing was paid at this rate
    e.date = cur.value("date", "");
    e.supplierName = cur.value("supplierName", "");
    e.supplierNif = cur.value("supplierNif", "");
    e.category = "mercadorias";
    // formatMilli takes thousandths, hence a rate of 14 is passed as 14000.
    e.description = "Compra " + number + " (IVA " + formatMilli(static_cast<int64_t>(rate.rate) * 1000) + "%)";
    e.documentNumber = cur.value("documentNumber", "");
    e.iva = static_cast<int>(rate.rate);
    e.paymentMethod = cur.value("paymentMethod", "");
    e.purchaseNumber = number;
    // The expense belongs to the store of the warehouse that actually received, and has an empty
    // store when that warehouse has none.
    e.storeId = w.storeId.value_or("");
    e.createdBy = by.name;
    // Booked within the same transaction as the moves: an error here returns before the commit and
    // before the status changes.
    auto booked = ZUV_TRY(createExpense(db_, clock_, tenantId, e));
    expenseIds.push_back(booked.item["id"]);
  }
  cur["status"] = "RECEIVED";
  cur["warehouseId"] = w.id;
  cur["warehouseName"] = w.name;
  cur["receivedAt"] = clock_.nowIso();
  cur["receivedByName"] = by.name;
  cur["expenseIds"] = expenseIds;
  cur["updatedAt"] = nextUpdatedAt(clock_, cur.value("updatedAt", ""));
  auto written = write(tenantId, cur);
  if (!written) return written.error();
  tx.commit();
  return written;
}

Result<json> Purchases::fromAlerts(const Reach& reach, const std::string& warehouseId, const std::string& supplierId,
                                   const PurchaseActor& by, int64_t* inAlert) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto w = ZUV_TRY(usableWarehouse(stock_, reach, warehouseId));
  json item = json::object();
  if (!supplierId.empty()) {
    auto supplier = ZUV_TRY(supplierOf(db_, tenantId, supplierId));
    item.update(supplier);
  } else {
    // The keys are written empty rather than left out, and receive refuses the purchase until a
    // supplier is chosen.
    item.update({{"supplierId", ""}, {"supplierName", ""}, {"supplierNif", ""}});
  }
  json lines = json::array();
  {
    // The left join keeps products with no level row in this warehouse, which count as holding 0.
    Stmt q(db_,
           "SELECT p.id, p.name, p.cost_cents, p.iva, p.stock_alert_milli, COALESCE(l.qty_milli, 0) FROM products p "
           "LEFT JOIN stock_levels l ON l.tenant_id = p.tenant_id AND l.warehouse_id = ?2 AND l.product_id = p.id "
           "WHERE p.tenant_id = ?1 AND p.type = 'fisico' AND " +
               inAlertSql("COALESCE(l.qty_milli, 0)", "p.stock_alert_milli") + " ORDER BY p.name_key, p.id LIMIT ?3");
    q.bind(1, tenantId).bind(2, w.id).bind(3, static_cast<int64_t>(kMaxPurchaseLines));
    while (q.step()) {
      // Enough to bring the level to twice its alert (to 0 without one), and at least one.
      const int64_t alert = q.isNull(4) ? 0 : q.integer(4), have = q.integer(5);
      // An alert of 5 with 2.5 in stock gives 10000 − 2500 = 7500, rounded up below to 8000, or 8
      // units. With no alert, a level of −3 gives 3 units and a level of 0 gives the minimum of 1.
      const int64_t want = std::max<int64_t>(2 * alert - have, 1000);
      // The name is cut to the 200 that checkedPurchase accepts, so the draft can be saved again
      // after editing. Someone who may not see costs gets 0, the same as for a product without
      // one.
      lines.push_back({{"productId", q.text(0)},
                       {"description", utf8Prefix(q.text(1), 200)},
                       {"quantity", fromMilli((want + 999) / 1000 * 1000)},
                       {"unitCost", q.isNull(2) || !by.seesCost ? 0.0 : fromCents(q.integer(2))},
                       {"iva", q.real(3)}});
    }
  }
  if (lines.empty()) return valueError("Nenhum produto em alerta neste armazém.");
  // Counts without the line limit: 140 products in alert give 100 lines and 140 here. The
  // conditions must stay equal to those of the query above. On an earlier error the caller's
  // variable is left untouched.
  if (inAlert) {
    Stmt n(db_,
           "SELECT COUNT(*) FROM products p LEFT JOIN stock_levels l ON l.tenant_id = p.tenant_id AND l.warehouse_id = "
           "?2 AND l.product_id = p.id WHERE p.tenant_id = ?1 AND p.type = 'fisico' AND " +
               inAlertSql("COALESCE(l.qty_milli, 0)", "p.stock_alert_milli"));
    n.bind(1, tenantId).bind(2, w.id);
    *inAlert = n.step() ? n.integer(0) : static_cast<int64_t>(lines.size());
  }
  const std::string now = clock_.nowIso();
  item.update({{"id", newId("pc")},
               {"number", nextStockNumber(db_, clock_, tenantId, kPurchaseSeries)},
               {"status", "DRAFT"},
               {"warehouseId", w.id},
               {"warehouseName", w.name},
               {"documentNumber", ""},
               {"date", luandaDate(clock_.nowMs())},
               {"notes", ""},
               {"items", lines},
               {"expenseIds", json::array()},
               {"name", by.name},
               {"createdAt", now},
               {"updatedAt", now}});
  item.update(totalsJson(purchaseTotals(amountsOf(lines))));
  auto written = write(tenantId, item);
  if (!written) return written.error();
  tx.commit();
  return written;
}

Result<json> Purchases::attach(const Reach& reach, const std::string& id, const std::string& rawName,
                               const std::string& bytes, const PurchaseActor& by) {
  const std::string& tenantId = reach.tenantId();
  if (bytes.empty()) return ApiError::badRequest("Escolha o ficheiro da factura.", "MISSING_FILE");
  auto type = attachmentTypeOf(bytes);
  if (!type) return ApiError::badRequest("Use JPEG, PNG, WebP ou PDF.", "INVALID_FILE_TYPE");
  // The name is only a label, so a bad one never fails the upload: invalid UTF-8, control
  // characters or blanks all end as "factura".
  std::string name = isValidUtf8(rawName) ? trimText(rawName) : "";
  if (hasControlChars(name)) name.clear();
  name = utf8Prefix(name, 160);
  if (name.empty()) name = "factura";
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  // Each upload draws a new token and replaces the purchase's single attachment row, so the URL of
  // an earlier file stops finding anything.
  const std::string token = randomHex(16);
  Stmt up(db_,
          "INSERT INTO purchase_attachments (tenant_id, purchase_id, name, content_type, data, token) "
          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(tenant_id, purchase_id) DO UPDATE SET name = excluded.name, "
          "content_type = excluded.content_type, data = excluded.data, token = excluded.token");
  up.bindAll(tenantId, id, name, *type).bindBlob(5, bytes).bind(6, token).run();
  json& cur = current;
  // The URL repeats the token just stored in the attachment row; both are saved in one transaction
  // so that they agree.
  cur["attachment"] = {{"url", by.origin + "/api/public/purchase-files/" + token}, {"name", name}};
  cur["updatedAt"] = nextUpdatedAt(clock_, cur.value("updatedAt", ""));
  auto written = write(tenantId, cur);
  if (!written) return written.error();
  tx.commit();
  return written;
}

Result<json> Purchases::removeAttachment(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  Stmt del(db_, "DELETE FROM purchase_attachments WHERE tenant_id = ? AND purchase_id = ?");
  del.bindAll(tenantId, id).run();
  json& cur = current;
  // With no attachment recorded, the purchase is answered as it stands, with its updatedAt
  // unchanged.
  if (!cur.contains("attachment")) return cur;
  cur.erase("attachment");
  cur["updatedAt"] = nextUpdatedAt(clock_, cur.value("updatedAt", ""));
  auto written = write(tenantId, cur);
  if (!written) return written.error();
  tx.commit();
  return written;
}

std::optional<Purchases::File> Purchases::attachment(const std::string& token) {
  // attach makes tokens of 16 random bytes written as 32 hex digits, so another length cannot
  // match and skips the query.
  if (token.size() != 32) return std::nullopt;
  auto conn = db_.connection();
  Stmt q(db_, "SELECT name, content_type, data FROM purchase_attachments WHERE token = ?");
  q.bindAll(token);
  if (!q.step()) return std::nullopt;
  return File{q.text(0), q.text(1), q.blob(2)};
}

}  // namespace zcloud
