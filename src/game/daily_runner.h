// SPDX-License-Identifier: MIT
// Today's runner: one game a day for every player, its field, slowness and seed of the
// random source all taken from the date in UTC, so that nobody can choose them.
#pragma once

#include <cstdint>
#include <string>

namespace nimbo {

// The slowness of a daily game lies from here to 9: level 0 and 1 make a runner that
// crosses the field faster than a hand can follow, a poor game to share with everyone.
inline constexpr int kEasiestDailySlowness = 9;
inline constexpr int kHardestDailySlowness = 2;

struct DailyRunner {
  std::int64_t day = 0;  // days since 1970-01-01, in UTC
  int field = 0;         // 0 to 4
  int slowness = 0;      // kHardestDailySlowness to kEasiestDailySlowness
  double seed = 0;       // a whole number below 2^53, given to SeedRandom
};

DailyRunner DailyRunnerOf(std::int64_t day);
// The day in UTC of a moment in seconds since 1970-01-01 UTC.
std::int64_t DayOfUnixSeconds(std::int64_t unix_seconds);
// "21.12.2026", as the game writes a date.
std::string DayText(std::int64_t day);
// "2026-12-21", as the board's addresses name a day; nothing for another text.
std::string DayIsoText(std::int64_t day);
bool DayFromIsoText(const std::string& text, std::int64_t& day);

}  // namespace nimbo
