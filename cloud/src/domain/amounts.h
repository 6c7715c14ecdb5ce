// Money in integer cents and quantities in integer thousandths, read from the JSON numbers the
// page sends. Rounding is half up on the decimal value as written (4.305 is 4.31), never on the
// binary fraction a double holds. Pure functions.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zcloud {

// v × 10^decimals rounded half up (away from zero) on v's shortest decimal form; nullopt for
// non-finite values and magnitudes of 10^15 and more.
std::optional<int64_t> scaledHalfUp(double v, int decimals);
inline std::optional<int64_t> centsOf(double v) { return scaledHalfUp(v, 2); }
inline std::optional<int64_t> milliOf(double v) { return scaledHalfUp(v, 3); }
inline double fromCents(int64_t c) { return static_cast<double>(c) / 100.0; }
inline double fromMilli(int64_t m) { return static_cast<double>(m) / 1000.0; }
// A quantity as people read it here: decimal comma, no trailing zeros ("2,5", "-3", "0,125").
std::string formatMilli(int64_t m);
// JSON number or null.
inline nlohmann::json centsJson(const std::optional<int64_t>& c) {
  return c ? nlohmann::json(fromCents(*c)) : nlohmann::json(nullptr);
}
inline nlohmann::json milliJson(const std::optional<int64_t>& m) {
  return m ? nlohmann::json(fromMilli(*m)) : nlohmann::json(nullptr);
}

}  // namespace zcloud
