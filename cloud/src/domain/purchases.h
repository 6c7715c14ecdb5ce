// Purchases from suppliers: drafts numbered per company and year, totals and VAT by rate
// computed here, and the one-way states. Receiving moves the physical products' stock into the
// warehouse (moves of kind purchase), recalculates their average cost and books one expense per
// VAT rate paid (createExpense, which splits base and VAT from the total), all in one transaction and once: a receipt
// asked again answers the received purchase and changes nothing. A draft is drafted from the products in alert, and
// carries the supplier's invoice as an attachment (a picture or a PDF, checked by its bytes).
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
#include "domain/reach.h"
#include "domain/records.h"
#include "domain/stock.h"

namespace zcloud {

inline constexpr size_t kMaxPurchaseAttachmentBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxPurchaseLines = 100;

struct PurchaseQuery {
  std::string status;
  std::string q;
  PageRequest page;
};

// A purchase line's amounts as the editor shows them: per line qty × cost, the sums rounded.
struct PurchaseTotals {
  int64_t subtotalCents = 0;
  int64_t taxesCents = 0;
  int64_t totalCents = 0;
  struct Rate {
    double rate = 0;
    int64_t baseCents = 0;
    int64_t ivaCents = 0;
  };
  std::vector<Rate> rates;  // highest rate first
};
struct PurchaseLineAmount {
  int64_t qtyMilli = 0;
  int64_t unitCostCents = 0;
  double iva = 0;
};
PurchaseTotals purchaseTotals(const std::vector<PurchaseLineAmount>& lines);

// Who asks, for the names written on the purchase and its moves.
struct PurchaseActor {
  std::string name;
  std::string origin;     // where the attachment is read
  bool seesCost = false;  // a draft from the alerts starts at the average costs
};

class Purchases {
 public:
  Purchases(Db& db, Clock& clock, Stock& stock) : db_(db), clock_(clock), stock_(stock) {}

  // The purchases into warehouses the reach uses; the total counts only those.
  nlohmann::json list(const Reach& reach, const PurchaseQuery& query);
  // A purchase into a warehouse of a store the reach does not use answers as absent, to every
  // call below that names one.
  Result<nlohmann::json> get(const Reach& reach, const std::string& id);
  Result<Created> create(const Reach& reach, const nlohmann::json& body, const PurchaseActor& by);
  Result<nlohmann::json> update(const Reach& reach, const std::string& id, const nlohmann::json& body,
                                const std::optional<std::string>& baseUpdatedAt);
  // A draft only; an unknown id is already gone (a repeated delete), one out of reach is absent.
  Result<bool> remove(const Reach& reach, const std::string& id);
  Result<nlohmann::json> cancel(const Reach& reach, const std::string& id);
  // warehouseId empty: the purchase's own.
  Result<nlohmann::json> receive(const Reach& reach, const std::string& id, const std::string& warehouseId,
                                 const PurchaseActor& by);
  // A new draft with one line per product in alert in the warehouse, the first kMaxPurchaseLines by
  // name; inAlert, when given, gets how many are in alert in all.
  Result<nlohmann::json> fromAlerts(const Reach& reach, const std::string& warehouseId, const std::string& supplierId,
                                    const PurchaseActor& by, int64_t* inAlert = nullptr);
  Result<nlohmann::json> attach(const Reach& reach, const std::string& id, const std::string& name,
                                const std::string& bytes, const PurchaseActor& by);
  Result<nlohmann::json> removeAttachment(const Reach& reach, const std::string& id);
  struct File {
    std::string name, contentType, bytes;
  };
  std::optional<File> attachment(const std::string& token);

 private:
  // The company's purchase `id`, when it has one: 404 when the reach does not use its warehouse.
  std::optional<Result<nlohmann::json>> find(const Reach& reach, const std::string& id);
  Result<nlohmann::json> write(const std::string& tenantId, nlohmann::json item);
  Db& db_;
  Clock& clock_;
  Stock& stock_;
};

// The type of a supplier's invoice file by its first bytes: JPEG, PNG, WebP or PDF.
std::optional<std::string> attachmentTypeOf(const std::string& bytes);

}  // namespace zcloud
