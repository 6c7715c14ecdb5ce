// Who may do what: the access record of a profile and the permission keys it holds.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"

namespace zcloud {

// The fifteen permission keys, in the order the page lists them.
const std::vector<std::string>& allPermissions();
bool isPermission(const std::string& key);

struct Access {
  bool owner = true;
  std::string role = "dono";
  std::string roleLabel = "Dono";
  std::vector<std::string> perms = allPermissions();
  std::optional<std::vector<std::string>> storeIds;  // nullopt: every store
  double discountLimit = 100;
  std::optional<std::string> memberId;
  std::string name;

  bool hasAny(const std::vector<std::string>& wanted) const;
  bool mayUseStore(const std::string& storeId) const;
};

Access ownerAccess();

// Whether `caller` may change the credentials (PIN, password), stores or permissions of the
// member `target`: never one who reaches further (a store, a permission or a discount beyond
// the caller's), and a member with the owner's whole reach only by the owner.
bool mayManage(const Access& caller, const Access& target);
// Members only the owner changes: for anyone else, the caller himself and whoever holds `team`.
bool ownerOnlyMember(const Access& caller, const Access& target);
// Both rules: the owner-only members (403 OWNER_ONLY) and the reach of mayManage (403
// MEMBER_OUT_OF_REACH); nullopt when the caller may act on the target.
std::optional<ApiError> refusalToActOn(const Access& caller, const Access& target);
nlohmann::json accessJson(const Access& a);

// The discount (Kz off the total with VAT) the member may give on a sale whose total with VAT
// before the discount is `gross`: any amount needs `discount`, and it is at most `discountLimit`
// percent of that total (the counter's own rule). nullopt: allowed; else the refusal's text.
std::optional<std::string> discountRefusal(const Access& a, double discount, double gross);
// Whether the member sees costs: average costs, stock values, margins and profits.
bool seesCost(const Access& a);

}  // namespace zcloud
