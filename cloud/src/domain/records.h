// Generic company-scoped records kept as JSON: the machinery every business list shares.
// - a create keeps the client's `id`; the same id again answers the stored record (no duplicate);
// - an update carrying the base time it was read at is refused with 409 CONFLICT and `current`
//   when the record changed since;
// - lists come back as a PagedList.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/reach.h"

namespace zcloud {

// The updatedAt an update writes: now, or just after the previous one, so that two updates within
// one millisecond still differ and a stale base time is always seen as stale.
std::string nextUpdatedAt(const Clock& clock, const std::string& previous);
// Whether an update read at `base` (X-Base-Updated-At; absent or empty: no check) is late for a
// record last changed at `current`.
bool isStaleBase(const std::optional<std::string>& base, const std::string& current);

// The record id a create carries (`id`, made on the client), or a new one with the prefix when
// the body has none; 400 INVALID_ID for one that is not an id.
Result<std::string> clientId(const nlohmann::json& body, const std::string& prefix);

struct RecordKind {
  std::string kind;      // table-wide discriminator, e.g. "customer"
  std::string idPrefix;  // for ids the service has to make itself
};

struct Created {
  nlohmann::json item;
  bool replayed = false;  // the id was known: nothing was written
};

// A record of a store the reach does not hold is answered as absent (404), not as forbidden, so
// ids of other stores cannot be probed; a record of no store is the company's.
class Records {
 public:
  Records(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  // storeId: the store the record is kept in; empty: the company's.
  Result<Created> create(const RecordKind& k, const Reach& reach, const std::string& storeId, nlohmann::json body);
  Result<nlohmann::json> update(const RecordKind& k, const Reach& reach, const std::string& id, nlohmann::json body,
                                const std::optional<std::string>& baseUpdatedAt);
  Result<nlohmann::json> get(const RecordKind& k, const Reach& reach, const std::string& id);
  // true: removed; false: there was none (a repeated delete); 404 for one out of reach.
  Result<bool> remove(const RecordKind& k, const Reach& reach, const std::string& id);
  // storeId empty: every store the reach holds.
  nlohmann::json list(const RecordKind& k, const Reach& reach, const std::string& storeId, const PageRequest& page);

 private:
  // The stored record whatever the reach, for the checks that tell out of reach from absent.
  std::optional<nlohmann::json> anyStore(const RecordKind& k, const std::string& tenantId, const std::string& id);

  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
