/*
 * Turns UTC milliseconds since the epoch into ISO text and back, and reads the system clock plus a
 * shared atomic offset. A Luanda date is the UTC text of an instant moved one hour on, cut to ten
 * characters.
 */
#include "core/clock.h"

#include <cstdio>
#include <ctime>

namespace zcloud {

int64_t Clock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + offsetMs_.load();
}

std::string isoFromMs(int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::string luandaDate(int64_t ms) { return isoFromMs(ms + kLuandaOffsetMs).substr(0, 10); }

std::optional<int64_t> msFromIso(const std::string& iso) {
  int y, mo, d, h, mi, s, frac = 0;
  char z = 0;
  int n = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6) return std::nullopt;
  std::string rest = iso.substr(static_cast<size_t>(n));
  if (!rest.empty() && rest[0] == '.') {
    size_t i = 1;
    int digits = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      // Keeps whole milliseconds: digits past the third are read but dropped, and missing ones
      // count as zeros, so ".5" gives 500 and ".1239" gives 123.
      if (digits < 3) frac = frac * 10 + (rest[i] - '0'), ++digits;
      ++i;
    }
    while (digits < 3) frac *= 10, ++digits;
    rest = rest.substr(i);
  }
  if (rest != "Z") return std::nullopt;
  (void)z;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
  return static_cast<int64_t>(timegm(&tm)) * 1000 + frac;
}

}  // namespace zcloud
