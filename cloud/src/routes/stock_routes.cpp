// Stock: warehouses with the settings, levels, moves, the levels of one product, adjustments,
// the export, and what changed in the catalogue, the customers and a warehouse since a cursor. Reading is for stock and
// reports; adjusting and warehouses for stock; the settings for the owner. A store's warehouse is reached only by
// members of that store.
#include <charconv>
#include <cstdio>
#include <set>

#include "core/fields.h"
#include "core/text.h"
#include "domain/money.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// Serves stock reads and writes over HTTP and feeds clients the changes they need to keep a local
// copy current. Handlers check the shape of the request, settle which warehouse is meant through
// warehouseOf, and leave the work to the stock module, which gets the caller's reach. A syncing
// client first takes a cursor, then reads its whole copy, then calls the change feed again and
// again with the cursor of the last answer. The feed walks a log of writes and looks each named
// record up in its present state, so it sends records and not single edits. An adjustment is
// checked in full before its one write, and its replay checks the warehouse again.
static const std::vector<std::string> kStockReaders{"stock", "reports"};

// The warehouse asked for (absent: the one of the store in use), within the caller's stores.
static Result<Warehouse> warehouseOf(Ctx& ctx, const std::string& asked) {
  // The store's own warehouse goes through reachedWarehouse as well, so both paths end in the same
  // check and the same errors.
  const std::string id = asked.empty() ? ctx.mods.stock.warehouseOfStore(ctx.reach(), ctx.storeId) : asked;
  return ctx.mods.stock.reachedWarehouse(ctx.reach(), id);
}

static Result<Reply> adjust(Ctx& ctx) {
  Fields f(ctx.body);
  // replayAdjust finds the move again by the `id` of the same body.
  auto id = ZUV_TRY(clientId(ctx.body, "ad"));
  auto warehouseId = ZUV_TRY(f.text("warehouseId"));
  auto productId = ZUV_TRY(f.text("productId"));
  // An absent quantity stays empty and is refused below, apart from 0, which is a valid quantity.
  auto qty = ZUV_TRY(f.optNumber("qty"));
  auto expected = ZUV_TRY(f.optNumber("expectedQty"));
  auto rawReason = ZUV_TRY(f.text("reason"));
  if (warehouseId.empty() || productId.empty())
    return ApiError::badRequest("Indique o armazém e o produto.", "MISSING_FIELDS");
  if (!qty) return ApiError::badRequest("Indique a quantidade.", "INVALID_VALUE");
  auto qtyMilli = milliOf(*qty);
  // Quantities are whole thousandths from here on: 2.5 becomes 2500 and the upper limit is 1 000
  // 000 000 000. The empty test comes first because milliOf can fail, and the value may not be
  // read then.
  if (!qtyMilli || *qtyMilli < 0 || *qtyMilli > 1'000'000'000LL * 1000)
    return ApiError::badRequest("A quantidade tem de estar entre 0 e 1 000 000 000.", "INVALID_VALUE");
  std::optional<int64_t> expectedMilli;
  if (expected) {
    // Only the conversion is checked, not the range, so a negative expected quantity passes. With
    // none sent, expectedMilli stays empty and adjust is told so.
    expectedMilli = milliOf(*expected);
    if (!expectedMilli) return ApiError::badRequest("Quantidade esperada inválida.", "INVALID_VALUE");
  }
  // Trimmed before it is measured, so a reason of spaces alone has length 0 and is refused; the
  // trimmed text is the one stored.
  const std::string reason = trimText(rawReason);
  if (utf8Length(reason) < 2 || utf8Length(reason) > 200 || hasControlChars(reason))
    return ApiError::badRequest("Indique o motivo (ex.: partido, oferta, contagem).", "INVALID_VALUE");
  // The fields are filled by position and the first three are all strings: swapping two of them
  // would still compile.
  auto done = ZUV_TRY(ctx.mods.stock.adjust(
      ctx.reach(), {id, warehouseId, productId, *qtyMilli, expectedMilli, reason, personName(ctx.me())}));
  return Reply{200, {{"qty", done.qty}, {"delta", done.delta}}};
}

// A replay answers the stored adjustment only while the caller still reaches the warehouse of
// its move (or, for a move not found, the warehouse the request names).
static Result<Reply> replayAdjust(Ctx& ctx, Reply stored) {
  Fields f(ctx.body);
  auto moveId = ZUV_TRY(f.text("id"));
  // Two layers: an empty optional means no such move, and the request's warehouse decides below; a
  // move that is found but holds an error ends the replay with that error.
  if (!moveId.empty())
    if (auto w = ctx.mods.stock.moveWarehouse(ctx.reach(), moveId)) {
      if (!*w) return w->error();
      return stored;
    }
  auto named = ZUV_TRY(f.text("warehouseId"));
  // Refused here because warehouseOf would turn an empty name into the warehouse of the store in
  // use and check a warehouse nobody named.
  if (named.empty()) return ApiError::badRequest("Indique o armazém e o produto.", "MISSING_FIELDS");
  if (auto w = warehouseOf(ctx, named); !w) return w.error();
  return stored;
}

// Who reads what in the feed of changes: each part as its own list's readers.
static const std::vector<std::string> kProductReaders{"sell", "catalog", "stock", "purchases", "reports"};
static const std::vector<std::string> kCustomerReaders{"sell", "catalog", "credit", "reports", "accounting"};
// Has to hold each permission of the product, customer and stock lists, or a reader of one part
// would be stopped at the route. A caller with only "accounting" gets in and receives customers
// alone.
static const std::vector<std::string> kChangeReaders{"sell",    "catalog", "stock",     "purchases",
                                                     "reports", "credit",  "accounting"};
// Counts log rows, not records: 1000 rows about one product fill a page and send that product
// once.
static constexpr int64_t kChangesPage = 1000;

// The records written after the cursor `since`, as the lists answer them, and those gone: the
// products, the customers and, with warehouseId, that warehouse's levels. `cursor` is where the
// next call starts; `more` says the next call has more at once. A record written twice comes once.
static Result<Reply> changes(Ctx& ctx) {
  const Reach& reach = ctx.reach();
  const std::string sinceText = ctx.query("since");
  // No cursor counts as 0.
  int64_t since = 0;
  if (!sinceText.empty()) {
    // The whole text must be the number: "12abc" stops at the "a" and is refused, as are a value
    // too large for 64 bits and a leading "+". "-5" parses, so the sign needs its own test.
    auto [end, ec] = std::from_chars(sinceText.data(), sinceText.data() + sinceText.size(), since);
    if (ec != std::errc() || end != sinceText.data() + sinceText.size() || since < 0)
      return ApiError::badRequest("O cursor das alterações não é válido.", "INVALID_VALUE");
  }
  const std::string asked = ctx.query("warehouseId");
  std::string warehouse;  // the stored id of the warehouse asked, when its levels may be read
  // Without permission to read stock the warehouse stays empty and levels are left out without an
  // error. With it, a warehouse out of reach fails the whole call.
  if (!asked.empty() && reach.may(kStockReaders)) warehouse = ZUV_TRY(warehouseOf(ctx, asked)).id;
  const bool seeProducts = reach.may(kProductReaders), seeCustomers = reach.may(kCustomerReaders);
  const ProductView view = ProductView::of(reach);
  const auto log = ctx.mods.products.changesSince(reach.tenantId(), since, kChangesPage);
  json products = json::array(), customers = json::array(), levels = json::array();
  json goneProducts = json::array(), goneCustomers = json::array(), goneLevels = json::array();
  // Two sets, because one row can settle the product and leave its level open, as a row of another
  // warehouse does.
  std::set<std::string> productsDone, levelsDone;
  for (const auto& c : log) {
    if (c.kind == "customer") {
      if (!seeCustomers) continue;
      if (auto one = ctx.mods.customers.get(reach, c.ref))
        customers.push_back(*one);
      else
        goneCustomers.push_back(c.ref);
      // A customer row must stop here: its ref is a customer's id and would be looked up as a
      // product below.
      continue;
    }
    // A level of any warehouse changes the product's stock figure too.
    if (seeProducts && productsDone.insert(c.ref).second) {
      // The lookup sees the present state, so a product written and then deleted within the page
      // comes only under removedProducts.
      if (auto one = ctx.mods.products.get(reach, c.ref, view))
        products.push_back(*one);
      else
        goneProducts.push_back(c.ref);
    }
    // A product row concerns its level in whichever warehouse was asked; other rows count only
    // when they carry this warehouse's stored id.
    const bool ofWarehouse = c.kind == "product" || c.warehouseId == warehouse;
    // The insert must stay last. If it ran first, a row of another warehouse would mark the
    // product as done, and a later row of this warehouse would be skipped.
    if (warehouse.empty() || !ofWarehouse || !levelsDone.insert(c.ref).second) continue;
    // Looked up by the id the caller sent, not the stored one, and a level that is gone is named
    // the same way: "w1:p7" for product p7 in w1.
    if (auto row = ctx.mods.stock.levelOf(reach, asked, c.ref))
      levels.push_back(*row);
    else
      goneLevels.push_back(asked + ":" + c.ref);
  }
  // The cursor moves past rows the caller may not see too, and stays put when the log is empty.
  // With 2500 rows waiting, calls take 1000, 1000 and 500, and `more` is true, true, false;
  // exactly 1000 rows cost one extra, empty call.
  return Reply{200,
               {{"cursor", log.empty() ? since : log.back().seq},
                {"more", static_cast<int64_t>(log.size()) == kChangesPage},
                {"products", products},
                {"removedProducts", goneProducts},
                {"customers", customers},
                {"removedCustomers", goneCustomers},
                {"stock", levels},
                {"removedStock", goneLevels}}};
}

// Handlers that read ctx.storeId, directly or through warehouseOf's fallback, sit on storeScoped
// routes; a new one needs the flag too.
void addStockRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/changes",
         .auth = AuthMode::Tenant,
         .perms = kChangeReaders,
         .storeScoped = true,
         .handler = changes});
  // Where a whole copy read from now on starts its changes.
  r.add({.method = "GET",
         .pattern = "/api/changes/cursor",
         .auth = AuthMode::Tenant,
         .perms = kChangeReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Must be fetched before the copy is read. Taken afterwards, a write that fell between
           // the two would be in neither the copy nor the changes.
           return Reply{200, {{"cursor", ctx.mods.products.changeCursor(ctx.reach().tenantId())}}};
         }});
  r.add({.method = "GET",
         .pattern = "/api/stock",
         .auth = AuthMode::Tenant,
         .perms = kStockReaders,
         .storeScoped = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto w = ZUV_TRY(warehouseOf(ctx, ctx.query("warehouseId")));
           // The levels are asked for under the id the caller sent, once warehouseOf has accepted
           // it. Any non-empty `low` turns that filter on, even "0" or "false".
           LevelQuery q{ctx.query("warehouseId").empty() ? w.id : ctx.query("warehouseId"), ctx.query("q"),
                        !ctx.query("low").empty(), parsePage(ctx.query("page"), ctx.query("pageSize")),
                        ctx.query("after")};
           auto levels = ZUV_TRY(ctx.mods.stock.levels(ctx.reach(), q));
           return Reply{200, levels};
         }});
  r.add({.method = "GET",
         .pattern = "/api/stock/warehouses",
         .auth = AuthMode::Tenant,
         .storeScoped = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           json list = json::array();
           for (const auto& w : ctx.mods.stock.warehouses(ctx.reach())) list.push_back(w.toJson());
           const auto s = ctx.mods.stock.settings(ctx.reach());
           // `current` is the id warehouseOf falls back on when a request names no warehouse.
           return Reply{200,
                        {{"warehouses", list},
                         {"current", ctx.mods.stock.warehouseOfStore(ctx.reach(), ctx.storeId)},
                         {"settings", {{"allowNegative", s.allowNegative}, {"offlineQueue", s.offlineQueue}}}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/stock/warehouses",
         .auth = AuthMode::Tenant,
         .perms = {"stock"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto name = ZUV_TRY(Fields(ctx.body).text("name"));
           auto w = ZUV_TRY(ctx.mods.stock.createWarehouse(ctx.reach(), name));
           return Reply{201, {{"warehouse", w.toJson()}}};
         },
         .activity = logs("stock", "warehouse.create", "Criou o armazém")});
  r.add({.method = "PUT",
         .pattern = "/api/stock/warehouses/:id",
         .auth = AuthMode::Tenant,
         .perms = {"stock"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto w = ZUV_TRY(ctx.mods.stock.updateWarehouse(ctx.reach(), ctx.params["id"], ctx.body));
           return Reply{200, {{"warehouse", w.toJson()}}};
         },
         .activity = logs("stock", "warehouse.update", "Alterou o armazém")});
  r.add({.method = "PATCH",
         .pattern = "/api/stock/settings",
         .auth = AuthMode::Tenant,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           // A flag that was not sent stays empty, apart from false, so one setting can be sent
           // without the other.
           auto allowNegative = ZUV_TRY(f.optBoolean("allowNegative"));
           auto offlineQueue = ZUV_TRY(f.optBoolean("offlineQueue"));
           // The route lists no permission; the reach goes along here, and a refusal by
           // setSettings becomes the answer.
           auto s = ZUV_TRY(ctx.mods.stock.setSettings(ctx.reach(), allowNegative, offlineQueue));
           return Reply{200, {{"settings", {{"allowNegative", s.allowNegative}, {"offlineQueue", s.offlineQueue}}}}};
         },
         .activity = logs("settings", "stock.settings", "Mudou as definições de stock", nullptr)});
  r.add({.method = "GET",
         .pattern = "/api/stock/moves",
         .auth = AuthMode::Tenant,
         .perms = kStockReaders,
         .storeScoped = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Stays empty when no warehouse is named: unlike the levels and the export, the moves
           // do not fall back on the store's warehouse.
           std::string id;
           if (!ctx.query("warehouseId").empty()) {
             auto w = ZUV_TRY(warehouseOf(ctx, ctx.query("warehouseId")));
             id = w.id;
           }
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"));
           return Reply{200, ctx.mods.stock.moves(ctx.reach(), id, page)};
         }});
  r.add({.method = "GET",
         .pattern = "/api/stock/product/:id",
         .auth = AuthMode::Tenant,
         .perms = {"sell", "stock", "reports", "purchases", "catalog"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, ctx.mods.stock.productLevels(ctx.reach(), ctx.params["id"])};
         }});
  r.add({.method = "POST",
         .pattern = "/api/stock/adjust",
         .auth = AuthMode::Tenant,
         .perms = {"stock"},
         .storeScoped = true,
         .idempotent = true,
         .handler = adjust,
         .replay = replayAdjust,
         .activity = logs("stock", "stock.adjust", "Acertou o stock de", "productName")});
  r.add({.method = "GET",
         .pattern = "/api/stock/export",
         .auth = AuthMode::Tenant,
         .perms = kStockReaders,
         .storeScoped = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto w = ZUV_TRY(warehouseOf(ctx, ctx.query("warehouseId")));
           const std::string asked = ctx.query("warehouseId").empty() ? w.id : ctx.query("warehouseId");
           // A refusal here is still an ordinary error answer; once the stream runs, the status
           // can no longer change.
           auto rows = ZUV_TRY(ctx.mods.stock.exportRows(ctx.reach(), asked));
           Reply out;
           out.rawType = "application/json; charset=utf-8";
           // The writer is moved into the closure because it runs after this handler has returned,
           // when its locals are gone.
           out.stream = [write = std::move(rows)](const std::function<bool(const std::string&)>& send) {
             try {
               write(send);
             } catch (const std::exception& e) {
               // The answer stops short: its JSON does not parse, so no export is taken for whole.
               std::fprintf(stderr, "erro na exportação do stock: %s\n", escapeForLog(e.what()).c_str());
             }
           };
           return out;
         }});
}

}  // namespace zcloud
