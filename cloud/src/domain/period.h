// Dates and periods of the accounts and reports, in Luanda time (UTC+1, no daylight saving). One
// rule for every period the service answers or exports: `from` is its first day and `to` the
// first day after it, so a day d belongs to the period when from <= d < to.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"

namespace zcloud {

// YYYY-MM-DD naming a real calendar day.
bool isCalendarDate(const std::string& d);
// YYYY-MM with a month from 01 to 12.
bool isMonthKey(const std::string& m);
// The month key n months after `month` (n may be negative).
std::string addMonths(const std::string& month, int n);
// The calendar day n days after `date` (n may be negative).
std::string addDays(const std::string& date, int n);
// Days from a to b (b - a), both YYYY-MM-DD.
int64_t daysBetween(const std::string& a, const std::string& b);
// The Luanda date (YYYY-MM-DD) and hour of an ISO instant; nullopt when it is not one.
std::optional<std::string> luandaDay(const std::string& iso);
std::optional<int> luandaHour(const std::string& iso);
// The UTC instant (ISO) at which a Luanda calendar day begins.
std::string luandaDayStartIso(const std::string& date);

struct AccountingPeriod {
  std::string type;  // month, quarter, year
  std::vector<std::string> months;
  std::string from;  // first day
  std::string to;    // first day after the period
  std::string label;
};
// The period of `type` that holds the month `ref` (YYYY-MM); nullopt for an unknown type or ref.
std::optional<AccountingPeriod> periodOf(const std::string& type, const std::string& ref);

}  // namespace zcloud
