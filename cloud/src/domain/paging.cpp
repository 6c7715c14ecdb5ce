/*
 * Turns the page texts of a query into bounded numbers and wraps one page of items with its
 * position and the page count.
 */
#include "domain/paging.h"

#include <algorithm>
#include <charconv>

namespace zcloud {

// The whole text must be a number: "12a", "+5" and "" give nullopt, while "-5" reads as -5 and is
// left to the clamping in parsePage().
static std::optional<int64_t> number(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

PageRequest parsePage(const std::string& page, const std::string& pageSize, int64_t defaultSize, int64_t maxSize) {
  PageRequest r;
  r.page = std::max<int64_t>(1, number(page).value_or(1));
  // A page far past the end would overflow the offset; no list is that long.
  r.page = std::min<int64_t>(r.page, 1'000'000'000);
  r.pageSize = std::clamp<int64_t>(number(pageSize).value_or(defaultSize), 1, maxSize);
  return r;
}

// 41 items at 20 give (41 + 19) / 20 = 3 pages; an empty list still has one. pageSize must be
// above 0.
int64_t pageCount(int64_t total, int64_t pageSize) {
  if (total <= 0) return 1;
  return (total + pageSize - 1) / pageSize;
}

nlohmann::json pagedList(nlohmann::json items, const PageRequest& req, int64_t total) {
  return {{"items", std::move(items)},
          {"page", req.page},
          {"pageSize", req.pageSize},
          {"total", total},
          {"pages", pageCount(total, req.pageSize)}};
}

}  // namespace zcloud
