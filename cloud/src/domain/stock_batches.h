// Stock changed in bulk: counts of a warehouse, saved with the quantities the warehouse held and
// applied once, and transfers between two warehouses, numbered and moved in one transaction.
//
// Applying a count books, per line, the difference counted (counted minus what the warehouse held
// when the count was saved) against the level as it stands at apply time: a sale, a receipt or a
// transfer made between saving and applying stays counted, instead of being overwritten by the
// older count; a correction made meanwhile (an adjust, another count) is replaced by it.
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

inline constexpr size_t kMaxBatchLines = 500;

// Who asks, for the names written on the batch and its moves.
struct BatchActor {
  std::string name;
};

class StockCounts {
 public:
  StockCounts(Db& db, Clock& clock, Stock& stock) : db_(db), clock_(clock), stock_(stock) {}
  // Warehouses of no store are everyone's; out of reach is left out of the list and its total.
  nlohmann::json list(const Reach& reach, const PageRequest& page);
  // Out of reach answers as unknown.
  Result<nlohmann::json> get(const Reach& reach, const std::string& id);
  // The count as a write of it finds it (and a replay of that write): 403 when its warehouse is of a
  // store the reach does not hold.
  Result<nlohmann::json> forWrite(const Reach& reach, const std::string& id);
  // A known id answers that count, within the reach as forWrite.
  Result<Created> create(const Reach& reach, const nlohmann::json& body, const BatchActor& by);
  // An open count's lines, counted again against the warehouse's quantities now.
  Result<nlohmann::json> update(const Reach& reach, const std::string& id, const nlohmann::json& body);
  // Once: an applied count answers as it is.
  Result<nlohmann::json> apply(const Reach& reach, const std::string& id, const BatchActor& by);

 private:
  int64_t lastMoveSeq(const std::string& tenantId);
  // The sum of the corrections (count and adjust moves) of one shelf after the move numbered seq.
  int64_t correctedSince(const std::string& tenantId, const std::string& warehouseId, const std::string& productId,
                         int64_t seq);
  Result<nlohmann::json> checkedLines(const std::string& tenantId, const std::string& warehouseId,
                                      const nlohmann::json& body);
  void write(const std::string& tenantId, const nlohmann::json& count);
  Db& db_;
  Clock& clock_;
  Stock& stock_;
};

class StockTransfers {
 public:
  StockTransfers(Db& db, Clock& clock, Stock& stock) : db_(db), clock_(clock), stock_(stock) {}
  // A transfer is read by the stores at either end.
  nlohmann::json list(const Reach& reach, const PageRequest& page);
  Result<nlohmann::json> get(const Reach& reach, const std::string& id);
  // The transfer as a write of it finds it: 403 unless the reach holds both of its warehouses.
  Result<nlohmann::json> forWrite(const Reach& reach, const std::string& id);
  // A known id answers that transfer, within the reach as forWrite.
  Result<Created> create(const Reach& reach, const nlohmann::json& body, const BatchActor& by);

 private:
  Db& db_;
  Clock& clock_;
  Stock& stock_;
};

}  // namespace zcloud
