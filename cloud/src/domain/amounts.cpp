/*
 * Scales doubles to integers by way of their decimal text, and writes thousandths back as text.
 */
#include "domain/amounts.h"

#include <charconv>
#include <cmath>

namespace zcloud {

std::optional<int64_t> scaledHalfUp(double v, int decimals) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e15 || decimals < 0 || decimals > 6) return std::nullopt;
  char buf[64];
  // The shortest text that reads back as v: the number as it was written.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  // A value too long for the buffer, such as 1e-80, also gives nullopt.
  if (ec != std::errc()) return std::nullopt;
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  int64_t out = 0;
  for (char c : whole) out = out * 10 + (c - '0');
  // Missing decimals count as zeros: 4.3 with two decimals gives 430.
  for (int k = 0; k < decimals; ++k) out = out * 10 + (k < static_cast<int>(frac.size()) ? frac[k] - '0' : 0);
  // One further digit decides: 4.305 gives 430, then the 5 makes it 431.
  if (static_cast<int>(frac.size()) > decimals && frac[decimals] >= '5') ++out;
  return v < 0 ? -out : out;
}

std::string formatMilli(int64_t m) {
  const bool negative = m < 0;
  // Unsigned negation also covers the smallest int64_t.
  const uint64_t a = negative ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  std::string s = std::to_string(a / 1000);
  if (uint64_t frac = a % 1000) {
    std::string f = std::to_string(frac);
    // Restores leading zeros: -2050 has the remainder 50, padded to "050", and gives "-2,05".
    f.insert(0, 3 - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "," + f;
  }
  return negative ? "-" + s : s;
}

}  // namespace zcloud
