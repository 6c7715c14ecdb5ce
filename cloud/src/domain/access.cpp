/*
 * Decides what a caller may do from an Access record: which permissions and stores count as held,
 * whom the caller may change, and how large a discount passes. The owner flag settles the
 * permission and store tests at once, so an owner's lists are not consulted there. The rules about
 * members build on those tests: refusalToActOn asks ownerOnlyMember first, then mayManage, and
 * turns the first objection into an error. Nothing here keeps state beyond the fixed list of keys.
 */
#include "domain/access.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zcloud {

namespace {

// "10", "12,5": a limit as the staff form shows it.
std::string formatPercent(double v) {
  char buf[32];
  if (std::fabs(v - std::round(v)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // Only the two-decimal form has a point, so a whole 100 keeps its zeros. 12.5 goes from "12.50"
  // to "12.5" to "12,5".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    // 10.001 prints as "10.00" and is down to "10." here.
    if (s.back() == '.') s.pop_back();
    for (char& c : s)
      if (c == '.') c = ',';
  }
  return s;
}

}  // namespace

const std::vector<std::string>& allPermissions() {
  static const std::vector<std::string> keys{"sell",       "discount",  "refund", "seeCost",  "reports",
                                             "stock",      "purchases", "credit", "cash",     "catalog",
                                             "accounting", "ruxi",      "team",   "activity", "company"};
  return keys;
}

bool isPermission(const std::string& key) {
  const auto& all = allPermissions();
  return std::find(all.begin(), all.end(), key) != all.end();
}

bool Access::hasAny(const std::vector<std::string>& wanted) const {
  // An empty list asks for nothing, so it passes even for a member without permissions.
  if (wanted.empty()) return true;
  if (owner) return true;
  for (const auto& w : wanted)
    if (std::find(perms.begin(), perms.end(), w) != perms.end()) return true;
  return false;
}

bool Access::mayUseStore(const std::string& storeId) const {
  // No list means every store; an empty list means none.
  if (owner || !storeIds) return true;
  return std::find(storeIds->begin(), storeIds->end(), storeId) != storeIds->end();
}

Access ownerAccess() { return Access{}; }

bool mayManage(const Access& caller, const Access& target) {
  if (caller.owner) return true;
  if (target.owner) return false;
  const bool everyStore = !target.storeIds;
  const bool everyPermission = std::all_of(allPermissions().begin(), allPermissions().end(),
                                           [&](const std::string& p) { return target.hasAny({p}); });
  if (everyStore && everyPermission) return false;  // the owner's peer
  // The conditional also keeps a missing store list from being dereferenced. A caller with store A
  // is refused a target with A and B.
  if (everyStore ? caller.storeIds.has_value()
                 : !std::all_of(target.storeIds->begin(), target.storeIds->end(),
                                [&](const std::string& s) { return caller.mayUseStore(s); }))
    return false;
  for (const auto& p : target.perms)
    if (!caller.hasAny({p})) return false;
  return target.discountLimit <= caller.discountLimit;
}

bool ownerOnlyMember(const Access& caller, const Access& target) {
  if (caller.owner) return false;
  if (target.owner) return true;
  if (target.memberId && caller.memberId && *target.memberId == *caller.memberId) return true;
  return std::find(target.perms.begin(), target.perms.end(), "team") != target.perms.end();
}

std::optional<ApiError> refusalToActOn(const Access& caller, const Access& target) {
  // The order picks the code: a member acting on himself gets OWNER_ONLY, whatever mayManage would
  // say.
  if (ownerOnlyMember(caller, target)) return ApiError::forbidden("Só o dono altera este funcionário.", "OWNER_ONLY");
  if (!mayManage(caller, target))
    return ApiError::forbidden("Não pode alterar um funcionário com mais acesso do que o seu.", "MEMBER_OUT_OF_REACH");
  return std::nullopt;
}

std::optional<std::string> discountRefusal(const Access& a, double discount, double gross) {
  if (discount == 0) return std::nullopt;
  if (!a.hasAny({"discount"})) return "Não tem permissão para dar descontos.";
  const double limit = a.owner ? 100.0 : a.discountLimit;
  // The gross test comes first to avoid dividing by zero; without a positive total, any nonzero
  // discount is refused, even the owner's. The tolerance lets a discount exactly at the limit
  // through despite rounding.
  if (gross > 0 && discount / gross * 100 <= limit + 1e-9) return std::nullopt;
  return "O desconto passa o seu limite: no máximo " + formatPercent(limit) + "% do total.";
}

bool seesCost(const Access& a) { return a.hasAny({"seeCost"}); }

nlohmann::json accessJson(const Access& a) {
  nlohmann::json j{{"owner", a.owner},
                   {"role", a.role},
                   {"roleLabel", a.roleLabel},
                   {"perms", a.perms},
                   {"discountLimit", a.discountLimit},
                   {"name", a.name}};
  j["storeIds"] = a.storeIds ? nlohmann::json(*a.storeIds) : nlohmann::json(nullptr);
  j["memberId"] = a.memberId ? nlohmann::json(*a.memberId) : nlohmann::json(nullptr);
  return j;
}

}  // namespace zcloud
