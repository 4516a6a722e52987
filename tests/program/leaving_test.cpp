// SPDX-License-Identifier: MIT
// Leaving the game in every way a desktop can end it, with the whole program running in
// a process of its own: every leave signal on every screen, a kill right after an entry,
// a file size limit, and two copies of the game playing in one folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "headless_copy.h"
#include "scores/high_scores.h"
#include "scores/score_file_format.h"

namespace nimbo::testing {
namespace {

// The list screen, reached from the menu, showing field 1 and waiting for a key.
std::string ListScreenScript(double hold_at) {
  return "start 36000\n0.5 key Esc\n1.0 key Enter\n1.5 key Esc\n3.5 key 2\n4.0 type 1\n4.5 key Enter\n" +
         std::to_string(hold_at) + " hold\n40 end\n";
}

struct Screen {
  const char* name;
  double hold_at;      // a moment of the recorded session that shows the screen
  bool entry_made;     // the best time was entered before that moment
  bool on_list_screen; // the list screen's own session instead of the recorded one
};

const Screen kScreens[] = {
    {"Banner", 0.2, false, false},     {"Title", 1.2, false, false},    {"Menu", 3.0, false, false},
    {"Options", 4.2, false, false},    {"Game", 10.0, false, false},    {"List", 5.5, false, true},
    {"Tunes", 16.0, false, false},     {"NamePrompt", 30.25, false, false},
    {"MenuAfterAWin", 31.5, true, false},
};

struct LeaveCase {
  int signal_number;
  const char* signal_name;
  Screen screen;
};

void PrintTo(const LeaveCase& leave, std::ostream* out) { *out << leave.signal_name << " on " << leave.screen.name; }

std::vector<LeaveCase> AllLeaveCases() {
  std::vector<LeaveCase> cases;
  for (const auto& [number, name] : {std::pair{SIGHUP, "SIGHUP"}, std::pair{SIGQUIT, "SIGQUIT"},
                                     std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    for (const Screen& screen : kScreens) cases.push_back({number, name, screen});
  }
  return cases;
}

std::string LeaveCaseName(const ::testing::TestParamInfo<LeaveCase>& info) {
  return std::string(info.param.signal_name) + "_" + info.param.screen.name;
}

class LeaveSignalTest : public ::testing::TestWithParam<LeaveCase> {
 protected:
  ListFolder scripts_;
  ListFolder lists_;
};

// Closing the terminal, Ctrl+\, a logout's SIGTERM and Ctrl+C leave the game like its
// menu: the lists saved, exit status 0. A name half typed is not entered.
TEST_P(LeaveSignalTest, LeavesWithTheListsSavedOnEveryScreen) {
  const LeaveCase& leave = GetParam();
  PutShippedLists(lists_);
  const std::string script = leave.screen.on_list_screen ? ListScreenScript(leave.screen.hold_at)
                                                         : WholeGameScript("Anna", leave.screen.hold_at);
  HeadlessCopy copy(lists_, scripts_, script);
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  copy.Signal(leave.signal_number);
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  EXPECT_EQ(lists_.List(0), leave.screen.entry_made ? ListWithAnna() : ShippedList(0));
  for (int field = 1; field < kScoreFields; ++field) EXPECT_EQ(lists_.List(field), ShippedList(field));
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

INSTANTIATE_TEST_SUITE_P(EverySignalAndScreen, LeaveSignalTest, ::testing::ValuesIn(AllLeaveCases()), LeaveCaseName);

class WholeGameCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { PutShippedLists(lists_); }
  ListFolder scripts_;
  ListFolder lists_;
};

// A crash, a closed display or a kill right after the name is entered: the entry is on disk.
TEST_F(WholeGameCopyTest, AnEntryIsOnDiskAtOnceAndSurvivesAKill) {
  HeadlessCopy copy(lists_, scripts_, WholeGameScript("Anna", 31.0));
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  copy.Signal(SIGKILL);
  EXPECT_EQ(copy.Finish(), 128 + SIGKILL);
  EXPECT_EQ(lists_.List(0), ListWithAnna());
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

// A file size limit makes the save's write fail like a full disk: told, the time kept
// and the game played on; on leaving the list still cannot be saved and is named, with
// exit status 1. The lists are as they were, nothing is left behind, and no SIGXFSZ
// kills the program.
TEST_F(WholeGameCopyTest, AFileSizeLimitIsAnOrdinaryWriteError) {
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", {}, "", kPastTheFailedSave), []() {
    CopyOptions options;
    options.file_size_limit = 64;
    return options;
  }());
  EXPECT_EQ(copy.Finish(), 1);
  const std::string fault = "\"highsc0.dat\": its new copy could not be written: File too large. The list on disk is as it was.";
  EXPECT_EQ(copy.Said(), fault + " Its new times are kept and saved with the next save.\n"
                                 "The best times could not be saved: " + fault + "\n");
  for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(lists_.List(field), ShippedList(field));
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

struct SecondCopyCase {
  const char* name;
  bool wins_too;  // plays the same game after the first copy left, entered as "Bert"
};

void PrintTo(const SecondCopyCase& copy, std::ostream* out) { *out << copy.name; }

class TwoCopiesTest : public WholeGameCopyTest, public ::testing::WithParamInterface<SecondCopyCase> {};

// Copy B is started first and waits at its menu; copy A wins a best time as "Anna" and
// leaves; then B goes on and leaves later. B's save no longer writes back the lists it
// loaded at its start: Anna stays, and B's own time joins her.
TEST_P(TwoCopiesTest, TheCopyThatLeavesLastKeepsTheOthersTimes) {
  const std::string b_script =
      GetParam().wins_too ? WholeGameScript("Bert", 3.0) : "start 36000\n0.5 key Esc\n1.0 key Enter\n1.5 key Esc\n3.0 hold\n3.5 key 3\n40 end\n";
  HeadlessCopy b(lists_, scripts_, b_script);
  ASSERT_TRUE(b.WaitUntilHeld()) << b.Said();
  HeadlessCopy a(lists_, scripts_, WholeGameScript("Anna"));
  EXPECT_EQ(a.Finish(), 0) << a.Said();
  EXPECT_EQ(b.Finish(), 0) << b.Said();
  const scores::FieldPlaces places = scores::ReadFieldItems(lists_.List(0)).places;
  const scores::FieldPlaces anna_alone = scores::ReadFieldItems(ListWithAnna()).places;
  EXPECT_EQ(NameOf(places[0]), Padded("Anna"));
  EXPECT_EQ(places[0].Time, anna_alone[0].Time);
  if (GetParam().wins_too) {
    EXPECT_EQ(NameOf(places[1]), Padded("Bert"));
    EXPECT_EQ(places[1].Time, anna_alone[0].Time) << "the same game, so the same time, behind Anna's";
  } else {
    EXPECT_EQ(lists_.List(0), ListWithAnna());
  }
  for (int field = 1; field < kScoreFields; ++field) EXPECT_EQ(lists_.List(field), ShippedList(field));
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

INSTANTIATE_TEST_SUITE_P(SecondCopy, TwoCopiesTest,
                         ::testing::Values(SecondCopyCase{"LeavesFromTheMenu", false}, SecondCopyCase{"WinsToo", true}),
                         [](const ::testing::TestParamInfo<SecondCopyCase>& copy) { return std::string(copy.param.name); });

// Copy B waits at its menu while copy A wins a best time as "Anna" and leaves; then B
// shows the list of field 0. It shows Anna, as a copy started after A does: the list is
// read as it is on disk when it is shown.
TEST_F(WholeGameCopyTest, TheListShownHoldsTheTimesOtherCopiesSaved) {
  const auto list_script = [&](const std::string& shot, bool hold) {
    return "start 36000\n0.5 key Esc\n1.0 key Enter\n1.5 key Esc\n" + std::string(hold ? "3.0 hold\n" : "") +
           "3.5 key 2\n4.0 type 0\n4.5 key Enter\n5.5 shot " + (scripts_.Path() / shot).string() +
           "\n6.0 key q\n7.0 key 3\n40 end\n";
  };
  HeadlessCopy before(lists_, scripts_, list_script("before.png", false));
  EXPECT_EQ(before.Finish(), 0) << before.Said();
  HeadlessCopy b(lists_, scripts_, list_script("b.png", true));
  ASSERT_TRUE(b.WaitUntilHeld()) << b.Said();
  HeadlessCopy a(lists_, scripts_, WholeGameScript("Anna"));
  EXPECT_EQ(a.Finish(), 0) << a.Said();
  b.GoOn();
  EXPECT_EQ(b.Finish(), 0) << b.Said();
  HeadlessCopy after(lists_, scripts_, list_script("after.png", false));
  EXPECT_EQ(after.Finish(), 0) << after.Said();
  const std::string shown_by_b = ReadBytes(scripts_.Path() / "b.png");
  ASSERT_FALSE(shown_by_b.empty());
  EXPECT_EQ(shown_by_b, ReadBytes(scripts_.Path() / "after.png")) << "B should show Anna's time";
  EXPECT_NE(shown_by_b, ReadBytes(scripts_.Path() / "before.png")) << "Anna's time should change the list shown";
  EXPECT_EQ(lists_.List(0), ListWithAnna());
}

}  // namespace
}  // namespace nimbo::testing
