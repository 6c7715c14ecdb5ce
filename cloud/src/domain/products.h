// The products and services of a company: checked fields, code and barcode unique within the
// company, lists by type and category with a search on name, code and barcode, the look-up of the
// counter's reader, and the product's stock figure (the sum of its levels in every warehouse). The
// picture and the digital file are ProductFiles'.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/records.h"
#include "domain/stock.h"

namespace zcloud {

struct ProductQuery {
  std::string q;
  std::string type;
  std::string categoryId;
  PageRequest page;
  // The product the page before ended with: without a search the page starts after it.
  std::string after;
};

// One record written since a cursor: kind "product", "customer" or "stock" (a level of
// warehouseId), ref its id (the product's, for a level). Whether it still exists is for the reader.
struct RecordChange {
  int64_t seq = 0;
  std::string kind;
  std::string warehouseId;
  std::string ref;
};

// What the caller may see and change: without the permission seeCost the cost is neither answered
// nor changed by a write; a product's stock sums the warehouses of the stores reached.
struct ProductView {
  bool seeCost = false;
  std::optional<std::string> stores;  // as Reach::storesBind: null for every store
  static ProductView of(const Reach& reach) { return {reach.may("seeCost"), reach.storesBind()}; }
};

class Products {
 public:
  // origin: where browsers reach this service, for the addresses of pictures and files.
  Products(Db& db, Clock& clock, Stock& stock, std::function<std::string()> origin)
      : db_(db), clock_(clock), stock_(stock), origin_(std::move(origin)) {}

  nlohmann::json list(const Reach& reach, const ProductQuery& query, ProductView view);
  Result<nlohmann::json> get(const Reach& reach, const std::string& id, ProductView view);
  // The product whose barcode is the code, else the one whose code (SKU) it is.
  Result<nlohmann::json> byCode(const Reach& reach, const std::string& code, ProductView view);
  bool exists(const Reach& reach, const std::string& id);
  // A new physical product's `stock` enters warehouseId as its opening stock, made by byName.
  Result<Created> create(const Reach& reach, const nlohmann::json& body, ProductView view,
                         const std::string& warehouseId, const std::string& byName);
  // `stock` is not changed by an update (moves change it).
  Result<nlohmann::json> update(const Reach& reach, const std::string& id, const nlohmann::json& body,
                                const std::optional<std::string>& baseUpdatedAt, ProductView view);
  // Removes the product with its levels and picture; answers the keys of its stored files, for
  // the caller to delete from disk after the commit.
  // byName: who deleted it, for the stock moves that take its stock out.
  // Refused while the product has stock in a warehouse of a store the reach does not hold.
  Result<std::vector<std::string>> remove(const Reach& reach, const std::string& id, const std::string& byName);
  // Marks the picture's version (nullopt: none) or the digital file (null: none).
  void setImageVersion(const Reach& reach, const std::string& id, std::optional<int64_t> version);
  void setFile(const Reach& reach, const std::string& id, const nlohmann::json& file);
  std::string type(const Reach& reach, const std::string& id);
  // The company's last change number (0 before any), and its changes after `since`, oldest first.
  int64_t changeCursor(const std::string& tenantId);
  std::vector<RecordChange> changesSince(const std::string& tenantId, int64_t since, int64_t limit);

 private:
  nlohmann::json searchByPrefix(const std::string& tenantId, const ProductQuery& query, ProductView view);
  nlohmann::json searchByPlace(const std::string& tenantId, const ProductQuery& query, ProductView view,
                               const std::string& phrase);
  Result<nlohmann::json> one(const std::string& where, const std::string& tenantId, const std::string& key,
                             ProductView view);
  void touch(const std::string& tenantId, const std::string& id);
  Db& db_;
  Clock& clock_;
  Stock& stock_;
  std::function<std::string()> origin_;
};

// Gives the product of that rowid its place in name order (`name_pos`, domain/name_order.h) and
// its row of the search index (products_search, keyed by the place) with this text. A product
// whose new name keeps it between the same neighbours keeps its place.
void placeProduct(Db& db, int64_t rowid, const std::string& searchText);
// Takes the product's row out of the search index (before the product goes).
void unplaceProduct(Db& db, int64_t rowid);
// Every product placed again, evenly apart, with the search index made anew (the migration).
void spreadProductPlaces(Db& db);

}  // namespace zcloud
