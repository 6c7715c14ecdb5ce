// Product categories of a company, with the number of products in each, and the suggested
// categories a new shop can add with one click.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/records.h"

namespace zcloud {

struct CategorySuggestion {
  const char* name;
  const char* description;
};
const std::vector<CategorySuggestion>& categorySuggestions();

class Categories {
 public:
  Categories(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  nlohmann::json list(const Reach& reach, const std::string& q, const PageRequest& page);
  Result<nlohmann::json> get(const Reach& reach, const std::string& id);
  bool exists(const std::string& tenantId, const std::string& id);
  // The body's `id` is kept; a known id answers the stored category (replayed).
  Result<Created> create(const Reach& reach, const nlohmann::json& body);
  Result<nlohmann::json> update(const Reach& reach, const std::string& id, const nlohmann::json& body,
                                const std::optional<std::string>& baseUpdatedAt);
  // 409 CATEGORY_IN_USE while products are in it; an unknown id is already gone.
  Result<bool> remove(const Reach& reach, const std::string& id);
  // {items: [{name, description, exists}]}
  nlohmann::json suggestions(const Reach& reach);
  // The suggested names not yet present become categories; answers those made.
  Result<nlohmann::json> addDefaults(const Reach& reach, const std::vector<std::string>& names);

 private:
  bool nameExists(const std::string& tenantId, const std::string& nameKey);
  nlohmann::json insert(const std::string& tenantId, const std::string& id, const std::string& name,
                        const std::string& description);
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
