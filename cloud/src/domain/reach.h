// What one caller reaches in one request: the company, the stores, the permissions and the limits,
// built once from the caller's access record. Reads and writes take it, so none runs without it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "domain/access.h"

namespace zcloud {

class Reach {
 public:
  // Whoever holds every store and permission of the company (its owner; tests and tools).
  static Reach wholeCompany(const std::string& tenantId);
  static Reach of(const std::string& tenantId, const Access& access);

  const std::string& tenantId() const { return tenantId_; }
  bool owner() const { return access_.owner; }
  // The stores reached; nullopt: every store of the company.
  const std::optional<std::vector<std::string>>& stores() const { return stores_; }
  bool everyStore() const { return !stores_; }
  bool reachesStore(const std::string& storeId) const;
  // Any one of the keys; an empty list: anyone.
  bool may(const std::vector<std::string>& perms) const { return access_.hasAny(perms); }
  bool may(const std::string& perm) const { return access_.hasAny({perm}); }
  // 403 for whoever holds none of the keys (the router's refusal); nullopt when he holds one.
  std::optional<ApiError> refusalWithout(const std::vector<std::string>& perms) const;
  double discountLimit() const { return access_.owner ? 100 : access_.discountLimit; }
  const std::optional<std::string>& memberId() const { return access_.memberId; }
  const Access& access() const { return access_; }

  // The stores as SQL takes them: null for every store, else a JSON list (for json_each).
  std::optional<std::string> storesBind() const;
  // An SQL condition on `column` (a store id) for this reach with the stores bound at `param`
  // ("?2"): true for every store, else the column is one of the listed stores.
  static std::string storeIn(const std::string& column, const std::string& param);
  // The same for a record whose store is in `column`, where a record of no store (null) is the
  // company's and reached by everyone.
  static std::string storeOrNoneIn(const std::string& column, const std::string& param);
  // The same for a member whose JSON list of stores is in `column` (null: every store): the member
  // works in one of the stores reached.
  static std::string memberIn(const std::string& column, const std::string& param);
  // The same for a warehouse id in `column`: a warehouse of no store is everyone's, a store's is
  // reached with the store. `tenantParam` holds the company.
  static std::string warehouseIn(const std::string& column, const std::string& tenantParam, const std::string& param);

 private:
  Reach() = default;
  std::string tenantId_;
  Access access_;
  std::optional<std::vector<std::string>> stores_;
};

}  // namespace zcloud
