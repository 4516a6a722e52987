// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "support/virtual_machine.h"

namespace nimbo {
namespace {

// Checks the clock and the random numbers that the game gets from its platform services, using a
// virtual backend whose time is under the test's control. ClockSeconds reports time in steps of
// the PC's timer, and WaitClockStep moves on to the next step, so both are checked for exact
// values, above all around midnight. The random tests rely on one generator shared by all callers:
// SeedRandom or UseBackend sets its state and each draw moves it on.
struct ClockCase {
  double time_of_day;
  double clock_seconds;
};

using ClockSecondsTest = VirtualMachineTest;

TEST_F(ClockSecondsTest, CountsWholePcClockTicksWithHundredths) {
  // A tick lasts 65536 / 1193182 s. The time is cut down to the last full tick and then to
  // hundredths: 18 ticks are 0.98866 s, which gives 0.98.
  const std::vector<ClockCase> cases = {
      {0.0, 0.0},
      {0.054925, 0.0},       // the first tick ends at 0.0549254 s
      {0.054926, 0.05},
      {1.0, 0.98},           // 18 ticks
      {36000.0, 35999.97},   // tick 655434
      {43200.345678, 43200.31},
      {86399.99, 86399.96},  // the last tick of the day, cut short by midnight
  };
  for (const ClockCase& c : cases) {
    VirtualBackend at_that_time(c.time_of_day);
    UseBackend(at_that_time);
    EXPECT_EQ(ClockSeconds(), c.clock_seconds) << c.time_of_day;
  }
  // The backend of each case lives for one round of the loop only, so the fixture's own is put
  // back.
  UseBackend(backend);
}

class MidnightTest : public VirtualMachineTest {
 protected:
  MidnightTest() : VirtualMachineTest(0.0) {}
};

TEST_F(MidnightTest, AThousandClockStepsTakeAThousandTicksToTheMicrosecond) {
  double last = ClockSeconds();
  for (int step = 0; step < 1000; ++step) {
    WaitClockStep();
    const double now = ClockSeconds();
    ASSERT_GT(now, last) << "step " << step;
    last = now;
  }
  // 1000 * 65536 / 1193182 s, rounded up to the next whole microsecond.
  EXPECT_EQ(backend.NowMicros(), 54'925'402);
}

class LateEveningTest : public VirtualMachineTest {
 protected:
  LateEveningTest() : VirtualMachineTest(86399.9) {}
};

TEST_F(LateEveningTest, TheClockFallsBackToZeroAtMidnight) {
  EXPECT_EQ(ClockSeconds(), 86399.85);
  std::vector<double> steps;
  while (ClockSeconds() != 0.0) {
    WaitClockStep();
    steps.push_back(ClockSeconds());
  }
  // The tick that starts at 86399.96 ends early at midnight, and the count of ticks begins again
  // from there.
  EXPECT_EQ(steps, (std::vector<double>{86399.90, 86399.96, 0.0}));
  EXPECT_EQ(backend.NowMicros(), 100'000);  // the step lands on midnight itself
  WaitClockStep();
  EXPECT_EQ(ClockSeconds(), 0.05);
}

TEST_F(MidnightTest, ARequestToLeaveIsSeenWhileTheClockIsWaitedFor) {
  // A hundred steps would take about 5.5 s. The tenth ends at 0.549 s, so the limit of 0.6 s
  // leaves hardly more than the step during which the request falls due.
  backend.RequestQuit(0.5);
  EXPECT_THROW(
      for (int step = 0; step < 100; ++step) WaitClockStep(), ProgramEnd);
  EXPECT_LT(backend.ElapsedSeconds(), 0.6);
}

using RandomTest = VirtualMachineTest;

std::vector<double> Draws(int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(Random());
  return values;
}

TEST_F(RandomTest, TheSameSeedGivesTheSameSequenceAndAnotherSeedAnother) {
  SeedRandom(36000.55);
  const std::vector<double> first = Draws(100);
  SeedRandom(36000.55);
  EXPECT_EQ(Draws(100), first);
  SeedRandom(36000.6);
  EXPECT_NE(Draws(100), first);
}

// The sequence of a seed is fixed for good: every build of the game draws the same
// runner for the same start time.
TEST_F(RandomTest, ASeedGivesTheSameValuesOnEveryBuild) {
  // No seed is set before these draws, so they pin down the starting state as well.
  EXPECT_EQ(Draws(3), (std::vector<double>{0.15979336337046079, 0.99214520962982877, 0.039569025844865657}));
  SeedRandom(36000.55);
  EXPECT_EQ(Draws(3), (std::vector<double>{0.30928163724174984, 0.41228654495688355, 0.68343751530858154}));
}

TEST_F(RandomTest, EveryMachineStartsFromTheSameSeed) {
  const std::vector<double> first = Draws(20);
  // Choosing a backend again, even the same one, puts the generator back to its starting state.
  UseBackend(backend);
  EXPECT_EQ(Draws(20), first);
}

TEST_F(RandomTest, ValuesLieInTheUnitIntervalAndSpreadEvenly) {
  SeedRandom(1.0);
  std::vector<int> tenths(10, 0);
  for (double value : Draws(10000)) {
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
    // The checks above keep the index between 0 and 9; 0.37 counts in box 3.
    ++tenths[static_cast<std::size_t>(value * 10)];
  }
  for (int count : tenths) {
    // About 1000 values are expected in each box. The seed is fixed, so the counts are the same on
    // each run.
    EXPECT_GT(count, 900);
    EXPECT_LT(count, 1100);
  }
}

}  // namespace
}  // namespace nimbo
