// SPDX-License-Identifier: MIT
// The time of day as the PC's timer chip counts it: ticks of 65536 / 1193182 s since
// midnight, so the clock moves in steps of about 1/18 s. All of it in whole numbers, so
// that no step is ever lost or doubled by rounding.
#include <cstdint>

#include "platform/backend.h"
#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

std::int64_t TickAt(std::int64_t time_of_day_micros) {
  return time_of_day_micros * kClockTickDenominator / (kClockTickNumerator * kMicrosPerSecond);
}

// The first whole microsecond of the tick.
std::int64_t TickStartMicros(std::int64_t tick) {
  const std::int64_t scaled = tick * kClockTickNumerator * kMicrosPerSecond;
  return (scaled + kClockTickDenominator - 1) / kClockTickDenominator;
}

// The last tick of the day is cut short: the count starts again from 0 at midnight.
std::int64_t NextStepMicros(std::int64_t time_of_day_micros) {
  const std::int64_t next = TickStartMicros(TickAt(time_of_day_micros) + 1);
  return next < kMicrosPerDay ? next : kMicrosPerDay;
}

}  // namespace

double ClockSeconds() { return ClockSecondsAt(CurrentBackend().TimeOfDayMicros()); }

double ClockSecondsAt(std::int64_t time_of_day_micros) {
  const std::int64_t tick = TickAt(time_of_day_micros);
  const std::int64_t hundredths = tick * kClockTickNumerator * 100 / kClockTickDenominator;
  return static_cast<double>(hundredths) / 100.0;
}

// Sleeps right up to the next step instead of reading the clock again and again; the
// loop only guards against a sleep that wakes early.
void WaitClockStep() {
  Backend& backend = CurrentBackend();
  const double start = ClockSeconds();
  platform::PumpEvents();
  while (ClockSeconds() == start) {
    const std::int64_t time_of_day = backend.TimeOfDayMicros();
    backend.SleepUntil(backend.NowMicros() + NextStepMicros(time_of_day) - time_of_day);
  }
}

}  // namespace nimbo
