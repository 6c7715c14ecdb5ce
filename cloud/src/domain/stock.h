// Stock of a company, per warehouse: every store has its own warehouse, whose id is the store's id
// (the main store's is the main warehouse, also reached by the id "principal"), and the company may
// add central ones. Levels per warehouse and product, the moves that changed them, and the two
// company settings (`allowNegative`, `offlineQueue`).
//
// Other modules (documents, purchases) use `product` and `recordMove` inside their own write
// transaction: both run on the calling thread's connection, so a move recorded in a request's
// transaction (Route::serialised, the default for writes) commits or rolls back with it, and the
// check against going below zero reads the level under the write lock it then writes with. Outside
// a transaction, recordMove opens one of its own. Neither throws for a refusal: it is the answer.
#pragma once
#include <functional>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/reach.h"

namespace zcloud {

inline constexpr const char* kMainWarehouseAlias = "principal";

// What a sale needs of a product.
struct ProductForSale {
  std::string id;
  std::string type;  // fisico, digital or servico
  std::string name;
  std::string code;
  std::string barcode;
  std::string unit;
  double price = 0;    // Kz without VAT, 2 decimals
  double iva = 0;      // rate in percent: 14, 7, 5 or 0
  std::string scheme;  // exemption code when iva is 0, else empty
  std::optional<double> cost;
  bool tracksStock = false;  // type fisico: sales and returns move its stock
};

struct StockMove {
  std::string warehouseId;  // a warehouse of the company, or "principal"
  std::string productId;
  std::string kind;    // opening, sale, return, purchase, transfer_in, transfer_out, adjust, count
  double delta = 0;    // signed change, rounded to 3 decimals
  std::string ref;     // number of the document, purchase, transfer or count behind it; may be empty
  std::string reason;  // may be empty
  std::string byName;  // who made it; may be empty
  std::string id;      // empty: one is made; a move id already recorded is not applied again
};

struct MoveDone {
  double qty = 0;        // the level after the move
  double delta = 0;      // the change applied
  bool applied = false;  // false: the product tracks no stock, or the id was recorded before
};

// A count of one product in one warehouse that replaces its level: `expectedMilli` is the level
// the person saw (absent: the level as it stands now), so a sale made meanwhile is kept.
struct StockAdjust {
  std::string id;  // the client's id of the move
  std::string warehouseId, productId;
  int64_t qtyMilli = 0;
  std::optional<int64_t> expectedMilli;
  std::string reason, byName;
};

struct Warehouse {
  std::string id;
  std::string name;
  bool main = false;
  bool active = true;
  std::optional<std::string> storeId;
  nlohmann::json toJson() const;
};

// A level is in alert at or below its alert level, and below zero with or without one (selling
// without stock promises "negativo e em alerta"). The SQL form takes two column expressions.
inline bool inAlert(int64_t qtyMilli, std::optional<int64_t> alertMilli) {
  return qtyMilli < 0 || (alertMilli && qtyMilli <= *alertMilli);
}
inline std::string inAlertSql(const std::string& qty, const std::string& alert) {
  return "(" + qty + " < 0 OR (" + alert + " IS NOT NULL AND " + qty + " <= " + alert + "))";
}

// The refusal of a switched-off warehouse: a closed store's says so and what did not happen
// (outcome, without its full stop).
ApiError closedWarehouse(const Warehouse& w, const std::string& outcome);

struct StockSettings {
  bool allowNegative = false;
  bool offlineQueue = false;
};

struct LevelQuery {
  std::string warehouseId;
  std::string q;
  bool low = false;
  PageRequest page;
  // The product the page before ended with: the page starts after it (without a search or the
  // alert switch; else, or when it is gone, the page number counts).
  std::string after;
};

class Stock {
 public:
  Stock(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  // ---- used by other modules inside their transaction ----
  std::optional<ProductForSale> product(const std::string& tenantId, const std::string& productId);
  // Refusals: 400 UNKNOWN_WAREHOUSE, 404 for an unknown product, 409 INSUFFICIENT_STOCK when the
  // level would fall below zero while `allowNegative` is off (a move that raises the level, or
  // leaves a level that is already negative no lower, always goes through).
  Result<MoveDone> recordMove(const std::string& tenantId, const StockMove& move);
  // The warehouse of a recorded move (absent: no such move).
  std::optional<std::string> moveWarehouse(const std::string& tenantId, const std::string& moveId);
  StockSettings settings(const std::string& tenantId);
  // The warehouse a store sells from (its own, whose id is the store's).
  std::string warehouseOfStore(const std::string& tenantId, const std::string& storeId);

  // ---- the stock endpoints: within the caller's reach ----
  StockSettings settings(const Reach& reach);
  // The warehouse of a store the reach holds (empty for one it does not).
  std::string warehouseOfStore(const Reach& reach, const std::string& storeId);
  // The warehouse of a recorded move, as reachedWarehouse answers it (absent: no such move).
  std::optional<Result<Warehouse>> moveWarehouse(const Reach& reach, const std::string& moveId);
  // An adjustment by whoever holds `stock`, in a warehouse the reach uses.
  Result<MoveDone> adjust(const Reach& reach, const StockAdjust& a);
  // The quantity of a product in a warehouse (0 when it never had stock there).
  double level(const std::string& tenantId, const std::string& warehouseId, const std::string& productId);
  std::vector<Warehouse> warehouses(const std::string& tenantId);
  // The warehouses the reach uses: those of the stores reached and those of no store.
  std::vector<Warehouse> warehouses(const Reach& reach);
  // A known id (or "principal") as the warehouse it names.
  std::optional<Warehouse> warehouse(const std::string& tenantId, const std::string& id);
  // Warehouses are made and changed by whoever holds `stock`; a store's only within reach.
  Result<Warehouse> createWarehouse(const Reach& reach, const std::string& name);
  Result<Warehouse> updateWarehouse(const Reach& reach, const std::string& id, const nlohmann::json& body);
  // The owner's alone.
  Result<StockSettings> setSettings(const Reach& reach, std::optional<bool> allowNegative,
                                    std::optional<bool> offlineQueue);
  // The warehouse `id` names, when the reach uses it: 400 UNKNOWN_WAREHOUSE, 403 STORE_FORBIDDEN for
  // the warehouse of a store not reached.
  Result<Warehouse> reachedWarehouse(const Reach& reach, const std::string& id);
  // PagedList of StockLevel with `summary`, of a warehouse the reach uses.
  Result<nlohmann::json> levels(const Reach& reach, const LevelQuery& query);
  // One product's row of the levels list, as levels answers it; nothing for a product that is
  // gone or has no stock (not physical).
  std::optional<nlohmann::json> levelOf(const Reach& reach, const std::string& warehouseId,
                                        const std::string& productId);
  // PagedList of StockMove, newest first; an empty warehouse id: every warehouse the reach uses.
  nlohmann::json moves(const Reach& reach, const std::string& warehouseId, const PageRequest& page);
  // One level per warehouse holding the product, of the warehouses the reach uses.
  nlohmann::json productLevels(const Reach& reach, const std::string& productId);
  // Every level of a warehouse the reach uses, for the export, as `{"items":[...]}` written in
  // pieces of at most `piece` rows, each read on its own after the product the one before ended
  // with (name order); costs only with `seeCost`. Refusals come before the first piece; `send`
  // answers false to stop (the client gone).
  using ExportWriter = std::function<void(const std::function<bool(const std::string&)>& send)>;
  Result<ExportWriter> exportRows(const Reach& reach, const std::string& warehouseId, int64_t piece = 1000);

 private:
  Result<MoveDone> recordMoveIn(const std::string& tenantId, const StockMove& move);
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
