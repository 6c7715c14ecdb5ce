// The list/create/update/remove quartet over generic records, with every shared rule applied:
// store scope, permissions, client ids, Idempotency-Key on create, X-Base-Updated-At on update.
// A business list (customers, suppliers, ...) is one call, plus its own field checks.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/records.h"
#include "http/router.h"

namespace zcloud {

struct CrudSpec {
  std::string basePath;  // "/api/customers"
  RecordKind kind;
  std::vector<std::string> perms;
  bool storeScoped = false;
  // Checks a create or update body; a refusal stops the write.
  std::function<std::optional<ApiError>(const nlohmann::json&)> validate;
};

void addCrudRoutes(Router& r, const CrudSpec& spec);

}  // namespace zcloud
