// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/services.h"
#include "support/virtual_machine.h"

namespace nimbo {
namespace {

using KeyboardTest = VirtualMachineTest;

InputEvent Event(InputEvent::Kind kind, int key, std::string text) {
  InputEvent event;
  event.kind = kind;
  event.key = key;
  event.text = std::move(text);
  return event;
}

TEST_F(KeyboardTest, PollKeyGivesKeysOldestFirstAsTheirTexts) {
  EXPECT_EQ(PollKey(), "");
  const std::vector<std::string> typed = {kKeyRight, kKeyEscape, "a", kKeyEnter, "7", kKeyUp, kKeyBackspace};
  for (std::size_t i = 0; i < typed.size(); ++i) backend.TapKey(1.0 + 0.1 * static_cast<double>(i), typed[i]);
  Pause(2.0);
  EXPECT_EQ(TakeWaitingKeys(), typed);
  EXPECT_EQ(PollKey(), "");
}

TEST_F(KeyboardTest, ArrowKeysAreCharacterZeroAndTheScanCode) {
  EXPECT_EQ(kKeyUp, std::string({'\0', char{72}}));
  EXPECT_EQ(kKeyLeft, std::string({'\0', char{75}}));
  EXPECT_EQ(kKeyRight, std::string({'\0', char{77}}));
  EXPECT_EQ(kKeyDown, std::string({'\0', char{80}}));
  EXPECT_EQ(kKeyEscape, std::string(1, char{27}));
  EXPECT_EQ(kKeyEnter, std::string(1, char{13}));
}

TEST_F(KeyboardTest, AHeldKeyRepeatsAfterHalfASecondThirtyTimesASecondUntilReleased) {
  backend.PressKey(1.0, kKeyRight);
  backend.ReleaseKey(1.99, kKeyRight);
  const std::vector<TimedKey> keys = PollUntil(3.0);
  ASSERT_EQ(keys.size(), 16u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double due = i == 0 ? 1.0 : 1.5 + static_cast<double>(i - 1) / 30.0;
    EXPECT_EQ(keys[i].key, kKeyRight);
    EXPECT_GE(keys[i].at_seconds, due - 1e-6) << "key " << i;
    EXPECT_LE(keys[i].at_seconds, due + 2e-4) << "key " << i;
  }
}

TEST_F(KeyboardTest, OnlyTheKeyPressedLastRepeats) {
  backend.PressKey(1.0, "a");
  backend.PressKey(1.2, "b");
  backend.ReleaseKey(1.4, "a");  // letting go of the older key does not stop the newer
  backend.ReleaseKey(1.8, "b");
  std::vector<std::string> keys;
  for (const TimedKey& key : PollUntil(3.0)) keys.push_back(key.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "b", "b", "b"}));
}

TEST_F(KeyboardTest, ReleasingTheRepeatingKeyStopsRepeatsEvenWithAnOlderKeyHeld) {
  backend.PressKey(1.0, "a");
  backend.PressKey(1.2, "b");
  backend.ReleaseKey(1.3, "b");
  backend.ReleaseKey(3.0, "a");
  std::vector<std::string> keys;
  for (const TimedKey& key : PollUntil(3.5)) keys.push_back(key.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}

TEST_F(KeyboardTest, TypedTextBindsToTheKeyThatBroughtItForItsRepeats) {
  backend.Schedule(1.0, Event(InputEvent::Kind::KeyDown, 30, ""));
  backend.Schedule(1.0, Event(InputEvent::Kind::Text, 0, "\x81"));
  backend.Schedule(1.55, Event(InputEvent::Kind::KeyUp, 30, ""));
  std::vector<std::string> keys;
  for (const TimedKey& key : PollUntil(2.0)) keys.push_back(key.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"\x81", "\x81", "\x81"}));
}

TEST_F(KeyboardTest, TextOfSeveralCharactersQueuesEachAndAModifierQueuesNothing) {
  backend.Schedule(1.0, Event(InputEvent::Kind::Text, 0, "ab"));
  backend.TapModifier(1.1);
  Pause(2.0);
  EXPECT_EQ(TakeWaitingKeys(), (std::vector<std::string>{"a", "b"}));
}

// A thousand pasted letters, or keys pressed while the game is busy: the queue keeps the
// first fifteen, as a PC's keyboard buffer does, and takes keys again once there is room.
TEST_F(KeyboardTest, TheQueueHoldsFifteenKeysAndDropsFurtherOnesUntilThereIsRoom) {
  backend.Schedule(1.0, Event(InputEvent::Kind::Text, 0, std::string(1000, 'x')));
  for (int i = 0; i < 5; ++i) backend.TapKey(1.1 + 0.1 * i, kKeyRight);
  Pause(2.0);
  EXPECT_EQ(TakeWaitingKeys(), std::vector<std::string>(15, "x"));
  const std::string letters = "abcdefghijklmnopq";
  for (std::size_t i = 0; i < letters.size(); ++i) backend.TapKey(2.1 + 0.1 * static_cast<double>(i), letters.substr(i, 1));
  Pause(1.9);
  EXPECT_EQ(PollKey(), "a");
  backend.TapKey(4.0, "3");
  Pause(1.0);
  std::vector<std::string> expected;
  for (char c : letters.substr(1, 14)) expected.emplace_back(1, c);
  expected.push_back("3");
  EXPECT_EQ(TakeWaitingKeys(), expected);
}

TEST_F(KeyboardTest, RepeatsDoNotPileUpWhileTheGameIsBusy) {
  backend.PressKey(1.0, kKeyLeft);
  backend.ReleaseKey(3.0, kKeyLeft);
  Pause(2.5);  // keys arrive, none is taken
  EXPECT_EQ(TakeWaitingKeys(), std::vector<std::string>{kKeyLeft});
  // Once the queue is empty the held key goes on repeating at its rate.
  EXPECT_NEAR(static_cast<double>(PollUntil(2.9).size()), 12.0, 1.0);
}

TEST_F(KeyboardTest, WaitKeyIgnoresAKeyWaitingBeforeTheCallAndLeavesBothWaiting) {
  backend.TapKey(0.5, "a");
  backend.TapKey(2.0, "b");
  Pause(1.0);
  WaitKey();
  EXPECT_NEAR(backend.ElapsedSeconds(), 2.0, 0.006);
  EXPECT_EQ(TakeWaitingKeys(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(KeyboardTest, WaitKeyEndsAtALoneModifierWhichQueuesNothing) {
  backend.TapModifier(1.0);
  WaitKey();
  EXPECT_NEAR(backend.ElapsedSeconds(), 1.0, 0.006);
  EXPECT_EQ(PollKey(), "");
}

TEST_F(KeyboardTest, TheKeyThatEndsWaitKeyIsTheNextPollKey) {
  backend.TapKey(1.0, kKeyEscape);
  WaitKey();
  EXPECT_EQ(PollKey(), kKeyEscape);
}

TEST_F(KeyboardTest, RepeatsOfAKeyHeldSinceBeforeWaitKeyDoNotEndIt) {
  backend.PressKey(0.5, kKeyDown);
  backend.ReleaseKey(2.5, kKeyDown);
  backend.TapKey(3.0, "x");
  Pause(0.6);
  WaitKey();
  EXPECT_NEAR(backend.ElapsedSeconds(), 3.0, 0.006);
}

TEST_F(KeyboardTest, UseBackendEmptiesTheQueue) {
  backend.TapKey(0.1, "a");
  Pause(0.5);
  UseBackend(backend);
  EXPECT_EQ(PollKey(), "");
}

// A backend that notes where each sleep was to end, and that may, like a browser page,
// end every sleep by itself when input arrives.
class SleepNotingBackend : public VirtualBackend {
 public:
  explicit SleepNotingBackend(bool sleep_ends_for_all_input) : sleep_ends_for_all_input_(sleep_ends_for_all_input) {}
  bool SleepEndsForAllInput() override { return sleep_ends_for_all_input_; }
  void SleepUntil(std::int64_t micros) override {
    sleep_ends.push_back(micros);
    VirtualBackend::SleepUntil(micros);
  }
  std::vector<std::int64_t> sleep_ends;

 private:
  bool sleep_ends_for_all_input_;
};

TEST(PauseSleepTest, APauseLooksEverySliceUnlessInputEndsTheSleepByItself) {
  for (const bool ends_for_input : {false, true}) {
    SCOPED_TRACE(ends_for_input ? "input ends the sleep" : "the pause must look");
    SleepNotingBackend backend(ends_for_input);
    UseBackend(backend);
    Pause(0.5);
    // A slice is a thirtieth of a second, and each look costs the virtual backend a
    // poll's time.
    EXPECT_EQ(backend.sleep_ends.size(), ends_for_input ? 1u : 15u);
    EXPECT_EQ(backend.sleep_ends.back(), 500'000);
  }
}

TEST(PauseSleepTest, WhereInputEndsTheSleepAHeldKeyStillWakesThePauseAtEachRepeat) {
  SleepNotingBackend backend(true);
  UseBackend(backend);
  backend.PressKey(0.1, kKeyRight);
  backend.ReleaseKey(0.69, kKeyRight);
  Pause(1.0);
  const std::int64_t pause_end = 1'000'000;
  const std::int64_t pressed = 100'000 + VirtualBackend::kPollCostMicros;
  // The press ends the first sleep; then the pause wakes for the first repeats, and once
  // the key is let go sleeps to its end.
  const std::vector<std::int64_t> expected = {pause_end, pressed + 500'000, pressed + 500'000 + 1'000'000 / 30,
                                              pressed + 500'000 + 2'000'000 / 30, pressed + 500'000 + 3'000'000 / 30,
                                              pause_end};
  EXPECT_EQ(backend.sleep_ends, expected);
}

}  // namespace
}  // namespace nimbo
