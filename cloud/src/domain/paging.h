// Page arithmetic of the list answers (PagedList: items, page, pageSize, total, pages).
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace zcloud {

struct PageRequest {
  int64_t page = 1;
  int64_t pageSize = 20;
  int64_t offset() const { return (page - 1) * pageSize; }
};

// Query texts as they come; anything unreadable or out of range falls back to the default or
// is clamped to [1, maxSize].
PageRequest parsePage(const std::string& page, const std::string& pageSize, int64_t defaultSize = 20,
                      int64_t maxSize = 500);
int64_t pageCount(int64_t total, int64_t pageSize);
nlohmann::json pagedList(nlohmann::json items, const PageRequest& req, int64_t total);

}  // namespace zcloud
