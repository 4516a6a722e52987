// SPDX-License-Identifier: MIT
#include "game/daily_runner.h"

#include <cstdio>

namespace nimbo {
namespace {

// A fixed mix of the day's number (SplitMix64's finaliser): neighbouring days give
// unrelated fields, slownesses and seeds.
std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

struct CivilDate {
  std::int64_t year;
  int month, day;
};

// The proleptic Gregorian calendar, counted in days since 1970-01-01.
CivilDate CivilOf(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t of_era = days - era * 146097;
  const std::int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const std::int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t DaysOf(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + of_era - 719468;
}

}  // namespace

DailyRunner DailyRunnerOf(std::int64_t day) {
  const std::uint64_t mixed = Mix(static_cast<std::uint64_t>(day));
  DailyRunner runner;
  runner.day = day;
  runner.field = static_cast<int>(mixed % 5);
  runner.slowness = kHardestDailySlowness + static_cast<int>((mixed >> 8) % (kEasiestDailySlowness - kHardestDailySlowness + 1));
  runner.seed = static_cast<double>(Mix(mixed) >> 11);
  return runner;
}

std::int64_t DayOfUnixSeconds(std::int64_t unix_seconds) {
  constexpr std::int64_t kSecondsPerDay = 86'400;
  return unix_seconds >= 0 ? unix_seconds / kSecondsPerDay : -((-unix_seconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

std::string DayText(std::int64_t day) {
  const CivilDate date = CivilOf(day);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04lld", date.day, date.month, static_cast<long long>(date.year));
  return text;
}

std::string DayIsoText(std::int64_t day) {
  const CivilDate date = CivilOf(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
  return text;
}

bool DayFromIsoText(const std::string& text, std::int64_t& day) {
  int year = 0, month = 0, day_of_month = 0, length = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day_of_month, &length) != 3 ||
      length != 10 || month < 1 || month > 12 || day_of_month < 1 || day_of_month > 31) {
    return false;
  }
  day = DaysOf(year, month, day_of_month);
  // 31 February and the like come back as another date.
  return DayIsoText(day) == text;
}

}  // namespace nimbo
