/*
 * Hands out increasing numbers for shared objects: add returns the number that get and close take
 * later, and a closed number is not reused.
 */
#include "framework/plugins/resource_table.h"

namespace zuv::framework::plugins {

int ResourceTable::add(std::shared_ptr<Resource> resource) {
  const int rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(int rid) const {
  const auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(int rid) { return items_.erase(rid) > 0; }

}  // namespace zuv::framework::plugins
