// The service's clock: real time plus an offset that only the test controls move, so that token
// expiry can be exercised without waiting.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zcloud {

// "2026-12-15T07:00:00.123Z" and back; nullopt for anything else.
std::string isoFromMs(int64_t ms);
std::optional<int64_t> msFromIso(const std::string& iso);

// Luanda keeps UTC+1 all year (no daylight saving): its dates and hours are UTC's plus this.
inline constexpr int64_t kLuandaOffsetMs = 3600 * 1000;
// The Luanda date (YYYY-MM-DD) at the instant `ms`.
std::string luandaDate(int64_t ms);

class Clock {
 public:
  int64_t nowMs() const;
  int64_t nowSeconds() const { return nowMs() / 1000; }
  std::string nowIso() const { return isoFromMs(nowMs()); }
  void advanceSeconds(int64_t s) { offsetMs_ += s * 1000; }
  void reset() { offsetMs_ = 0; }

 private:
  std::atomic<int64_t> offsetMs_{0};
};

}  // namespace zcloud
