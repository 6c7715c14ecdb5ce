/*
 * Converts dates to day numbers and back, so that date arithmetic is integer arithmetic, and
 * shifts instants by the Luanda offset to find their local day and hour. addMonths(), addDays(),
 * daysBetween() and luandaDayStartIso() cut their texts at fixed positions and hand them to
 * std::stoi, which throws on text that is not a number, so their input must already have the form
 * isCalendarDate() or isMonthKey() accepts. periodOf() checks its ref itself.
 */
#include "domain/period.h"

#include <cstdio>

#include "core/clock.h"

namespace zcloud {

namespace {

bool digitsAt(const std::string& s, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int monthDays(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the very end of a year. 1970-01-01 gives year 1969, era 4, yoe 369, doy 306 and doe 135080,
  // and 4 × 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string dateOf(int64_t days) { return isoFromMs(days * 86400 * 1000).substr(0, 10); }

int64_t daysOf(const std::string& date) {
  return daysFromCivil(std::stoi(date.substr(0, 4)), static_cast<unsigned>(std::stoi(date.substr(5, 2))),
                       static_cast<unsigned>(std::stoi(date.substr(8, 2))));
}

}  // namespace

bool isCalendarDate(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-' || !digitsAt(d, 0, 4) || !digitsAt(d, 5, 2) || !digitsAt(d, 8, 2))
    return false;
  const int y = std::stoi(d.substr(0, 4)), m = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  // The month range is tested before monthDays() is called, which would otherwise index outside
  // its table.
  return y >= 1970 && m >= 1 && m <= 12 && day >= 1 && day <= monthDays(y, m);
}

bool isMonthKey(const std::string& m) {
  if (m.size() != 7 || m[4] != '-' || !digitsAt(m, 0, 4) || !digitsAt(m, 5, 2)) return false;
  const int mm = std::stoi(m.substr(5, 2));
  return std::stoi(m.substr(0, 4)) >= 1970 && mm >= 1 && mm <= 12;
}

std::string addMonths(const std::string& month, int n) {
  // Months counted from year 0: 2024-11 plus 3 is 24298 + 3 = 24301, which is year 2025 with
  // remainder 1, so 2025-02.
  const int index = std::stoi(month.substr(0, 4)) * 12 + std::stoi(month.substr(5, 2)) - 1 + n;
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d", index / 12, index % 12 + 1);
  return out;
}

std::string addDays(const std::string& date, int n) { return dateOf(daysOf(date) + n); }

int64_t daysBetween(const std::string& a, const std::string& b) { return daysOf(b) - daysOf(a); }

std::optional<std::string> luandaDay(const std::string& iso) {
  auto ms = msFromIso(iso);
  if (!ms) return std::nullopt;
  // With the offset added, the UTC text reads as local time: 23:30 UTC on 31 March falls on 1
  // April.
  return isoFromMs(*ms + kLuandaOffsetMs).substr(0, 10);
}

std::optional<int> luandaHour(const std::string& iso) {
  auto ms = msFromIso(iso);
  if (!ms) return std::nullopt;
  return std::stoi(isoFromMs(*ms + kLuandaOffsetMs).substr(11, 2));
}

std::string luandaDayStartIso(const std::string& date) {
  // The offset is taken away here: 2025-04-01 begins at 23:00 UTC on 2025-03-31.
  return isoFromMs(daysOf(date) * 86400 * 1000 - kLuandaOffsetMs);
}

std::optional<AccountingPeriod> periodOf(const std::string& type, const std::string& ref) {
  if (!isMonthKey(ref)) return std::nullopt;
  const int month = std::stoi(ref.substr(5, 2));
  const std::string year = ref.substr(0, 4);
  AccountingPeriod p;
  p.type = type;
  int count = 0;
  std::string start;
  if (type == "month") {
    start = ref;
    count = 1;
    p.label = ref;
  } else if (type == "quarter") {
    // 2025-08 gives q = 7 / 3 = 2, so the quarter starts at 2025-07, is labelled 3 and has
    // 2025-10-01 as `to`.
    const int q = (month - 1) / 3;
    start = addMonths(year + "-01", q * 3);
    count = 3;
    p.label = std::to_string(q + 1) + ".º trimestre de " + year;
  } else if (type == "year") {
    start = year + "-01";
    count = 12;
    p.label = year;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < count; ++i) p.months.push_back(addMonths(start, i));
  p.from = start + "-01";
  p.to = addMonths(start, count) + "-01";
  return p;
}

}  // namespace zcloud
