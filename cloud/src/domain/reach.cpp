/*
 * Decides which stores of a company a caller may use, and builds the SQL conditions that say the
 * same. An unset stores_ means every store, as for an owner, while an empty list means none.
 * storesBind hands that to a query as null or a JSON array, which the condition builders expect in
 * param.
 */
#include "domain/reach.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zcloud {

Reach Reach::wholeCompany(const std::string& tenantId) { return of(tenantId, ownerAccess()); }

Reach Reach::of(const std::string& tenantId, const Access& access) {
  Reach r;
  r.tenantId_ = tenantId;
  r.access_ = access;
  if (!access.owner) r.stores_ = access.storeIds;
  return r;
}

bool Reach::reachesStore(const std::string& storeId) const {
  return !stores_ || std::find(stores_->begin(), stores_->end(), storeId) != stores_->end();
}

std::optional<ApiError> Reach::refusalWithout(const std::vector<std::string>& perms) const {
  if (may(perms)) return std::nullopt;
  return ApiError::forbidden("Não tem permissão para esta operação.");
}

std::optional<std::string> Reach::storesBind() const {
  if (!stores_) return std::nullopt;
  return nlohmann::json(*stores_).dump();
}

std::string Reach::storeIn(const std::string& column, const std::string& param) {
  return "(" + param + " IS NULL OR " + column + " IN (SELECT value FROM json_each(" + param + ")))";
}

std::string Reach::storeOrNoneIn(const std::string& column, const std::string& param) {
  return "(" + param + " IS NULL OR " + column + " IS NULL OR " + column + " IN (SELECT value FROM json_each(" + param +
         ")))";
}

// Here the column itself holds a JSON array, and one shared store is enough. A NULL column matches
// any reach that has at least one store.
std::string Reach::memberIn(const std::string& column, const std::string& param) {
  return "(" + param + " IS NULL OR (" + column + " IS NULL AND json_array_length(" + param +
         ") > 0) OR EXISTS (SELECT 1 FROM json_each(" + column + ") WHERE value IN (SELECT value FROM json_each(" +
         param + "))))";
}

// An id that is not among the company's stores passes for everyone; a store's id must be in the
// list.
std::string Reach::warehouseIn(const std::string& column, const std::string& tenantParam, const std::string& param) {
  return "(" + param + " IS NULL OR " + column + " NOT IN (SELECT id FROM stores WHERE tenant_id = " + tenantParam +
         ") OR " + column + " IN (SELECT value FROM json_each(" + param + ")))";
}

}  // namespace zcloud
