// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "support/virtual_machine.h"

namespace nimbo {
namespace {

using ServicesTest = VirtualMachineTest;

// Returns -1 when run comes back without ending the program, a value no test expects as a status.
// Other exceptions pass through.
int ExitStatusOf(void (*run)()) {
  try {
    run();
  } catch (const ProgramEnd& end) {
    return end.exit_status;
  }
  return -1;
}

TEST_F(ServicesTest, EndProgramLeavesWithStatusZero) {
  EXPECT_EQ(ExitStatusOf([] { EndProgram(); }), 0);
}

TEST_F(ServicesTest, FailProgramReportsTheMessageAndLeavesWithStatusOne) {
  EXPECT_EQ(ExitStatusOf([] { FailProgram("highsc3.dat fehlt"); }), 1);
  EXPECT_EQ(backend.Errors(), std::vector<std::string>{"highsc3.dat fehlt"});
}

TEST_F(ServicesTest, ARequestToLeaveWithoutAHandlerEndsTheProgram) {
  // The quit falls inside the polling span, so the clock must stop near 1.0 and not run on to 2.0.
  backend.RequestQuit(1.0);
  EXPECT_THROW(PollUntil(2.0), ProgramEnd);
  EXPECT_NEAR(backend.ElapsedSeconds(), 1.0, 1e-3);
}

TEST_F(ServicesTest, TheLeaveHandlerRunsOnceAndASecondRequestEndsTheProgram) {
  int calls = 0;
  // The first request uses the handler up, so the one at 2.0 finds none and throws, leaving the
  // count at 1.
  SetLeaveHandler([&calls] { ++calls; });
  backend.RequestQuit(1.0);
  backend.RequestQuit(2.0);
  PollUntil(1.5);
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(PollUntil(3.0), ProgramEnd);
  EXPECT_EQ(calls, 1);
}

TEST_F(ServicesTest, UseBackendForgetsTheLeaveHandler) {
  int calls = 0;
  SetLeaveHandler([&calls] { ++calls; });
  // Installing even the same backend again drops the handler, so the request ends the program.
  UseBackend(backend);
  backend.RequestQuit(1.0);
  EXPECT_THROW(Pause(2.0), ProgramEnd);
  EXPECT_EQ(calls, 0);
}

TEST_F(ServicesTest, PauseTakesExactlyItsTimeAndQueuesTheKeysPressedMeanwhile) {
  backend.TapKey(0.1, "a");
  Pause(0.25);
  EXPECT_EQ(backend.NowMicros(), 250'000);
  EXPECT_EQ(PollKey(), "a");
}

TEST_F(ServicesTest, EveryPollOffersANewPictureOnce) {
  // Shows whatever is still pending, so that the count taken next changes only through FillBox.
  PollKey();
  const int shown = backend.PresentCount();
  PollKey();
  EXPECT_EQ(backend.PresentCount(), shown);
  FillBox(0, 0, 9, 9, 4);
  PollKey();
  EXPECT_EQ(backend.PresentCount(), shown + 1);
}

TEST_F(ServicesTest, HooksRunWhenVirtualTimeReachesThem) {
  std::vector<double> seen;
  // Registered out of order on purpose: the hooks must run by time, not by registration.
  backend.At(1.5, [&] { seen.push_back(backend.ElapsedSeconds()); });
  backend.At(0.5, [&] { seen.push_back(backend.ElapsedSeconds()); });
  backend.At(3.0, [] { throw std::string("stop"); });
  Pause(2.0);
  EXPECT_EQ(seen, (std::vector<double>{0.5, 1.5}));
  // The hook's exception passes out through Pause and leaves the clock at 3.0, short of the 7.0
  // the pause would reach.
  EXPECT_THROW(Pause(5.0), std::string);
  EXPECT_EQ(backend.ElapsedSeconds(), 3.0);
}

class TimeOfDayTest : public VirtualMachineTest {
 protected:
  // Starts half a second before midnight, so one second later the time of day is 86,400.5 - 86,400
  // = 0.5 seconds.
  TimeOfDayTest() : VirtualMachineTest(86'399.5) {}
};

TEST_F(TimeOfDayTest, TheVirtualTimeOfDayWrapsAtMidnight) {
  EXPECT_EQ(backend.TimeOfDayMicros(), 86'399'500'000);
  Pause(1.0);
  EXPECT_EQ(backend.TimeOfDayMicros(), 500'000);
}

}  // namespace
}  // namespace nimbo
