// Positions in name order: every product holds one (`name_pos`), increasing with (company, folded
// name, id) across the whole database and with room between neighbours, so that the search index,
// keyed by the position, hands a company's matches over in the list's own order and a page of them
// is read from the index alone. A new position goes between its neighbours; where they touch, a
// window around it is spread out again (products.cpp).
#pragma once
#include <cstdint>
#include <limits>
#include <optional>

namespace zcloud {

inline constexpr int64_t kNameRoom = int64_t{1} << 32;  // after the last, before the first
inline constexpr int64_t kNameLast = std::numeric_limits<int64_t>::max();

// A position strictly between the neighbours' (absent: the ends of the range, 0 and kNameLast,
// both excluded), or nullopt when they touch.
inline std::optional<int64_t> namePositionBetween(std::optional<int64_t> before, std::optional<int64_t> after) {
  const int64_t lo = before.value_or(0), hi = after.value_or(kNameLast);
  if (hi - lo < 2) return std::nullopt;
  // Names mostly arrive after the last one or before the first: leave the rest of the range to the
  // ones that follow rather than halve it each time.
  if (!after && hi - lo > 2 * kNameRoom) return lo + kNameRoom;
  if (!before && hi - lo > 2 * kNameRoom) return hi - kNameRoom;
  return lo + (hi - lo) / 2;
}

// `count` positions evenly spread strictly between lo and hi: the i-th (from 0), or nullopt when
// they would be closer than `room` apart.
inline std::optional<int64_t> spreadPosition(int64_t lo, int64_t hi, int64_t count, int64_t i, int64_t room) {
  const int64_t step = (hi - lo) / (count + 1);
  if (step < room) return std::nullopt;
  return lo + (i + 1) * step;
}

}  // namespace zcloud
