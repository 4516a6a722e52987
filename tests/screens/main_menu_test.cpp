// SPDX-License-Identifier: MIT
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/backend.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/ranking.h"
#include "scores/scores_test_support.h"
#include "screens/screens.h"
#include "support/golden.h"
#include "support/virtual_machine.h"

namespace nimbo::testing {
namespace {

const std::string kPlayLine = "(1)    Play?";

// The menu with every line but "(1)    Play?", which comes only with the first poll.
void ExpectMenuWithoutPlayLine() {
  EXPECT_EQ(RowText(1), "Welcome!");
  EXPECT_EQ(RowText(2), "");
  EXPECT_EQ(RowText(3), "Do you want to...");
  for (int row : {4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
    EXPECT_EQ(RowText(row), "") << "row " << row;
  }
  EXPECT_EQ(RowText(9), "    (2)    look at the highscore?");
  EXPECT_EQ(RowText(11), "    (3)    leave the game?");
  EXPECT_TRUE(TextInColour(1, 1, 8, 4));
  EXPECT_TRUE(TextInColour(3, 1, 17, 4));
  EXPECT_TRUE(TextInColour(9, 5, 29, 14));
  EXPECT_TRUE(TextInColour(11, 5, 22, 11));
}

int PlayLineColour() {
  for (int column = 5; column < 5 + static_cast<int>(kPlayLine.size()); ++column) {
    const TextCell cell = CellAt(8, column);
    if (cell.colour != 0) return cell.colour;
  }
  return 0;
}

class MainMenuTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    ResetGameWorld();
    folder_.PutAllLists(FixtureBytes("written_format.dat"));
    LoadHighScores();
    backend.At(600, [] { throw std::runtime_error("the menu did not end"); });
  }

  // Runs the menu to its leave choice; true when it ended the program.
  static bool MenuEndsTheProgram() {
    try {
      MainMenu();
    } catch (const ProgramEnd& end) {
      return end.exit_status == 0;
    }
    return false;
  }

  // A keypad digit is a key of its own that brings the digit's text.
  void TapKeypadDigit(double at_seconds, const std::string& digit) {
    InputEvent press;
    press.kind = InputEvent::Kind::KeyDown;
    press.key = kKeypadKey;
    press.text = digit;
    backend.Schedule(at_seconds, press);
    InputEvent release;
    release.kind = InputEvent::Kind::KeyUp;
    release.key = kKeypadKey;
    backend.Schedule(at_seconds + 0.05, release);
  }

  static constexpr int kKeypadKey = 1000;
  ListFolder folder_;
};

TEST_F(MainMenuTest, ShowsItsLinesAndRedrawsPlayInANewColourAtEveryPoll) {
  std::set<int> colours;
  int looks = 0;
  for (double at = 1.0; at < 1.95; at += 0.1) {
    backend.At(at, [&] {
      ++looks;
      EXPECT_EQ(RowText(8), "    " + kPlayLine);
      colours.insert(PlayLineColour());
    });
  }
  backend.At(1.0, [] { ExpectMatchesGolden("screens", "menu"); });
  int presents_at_start = 0;
  backend.At(2.0, [&] { presents_at_start = backend.PresentCount(); });
  int presents_at_end = 0;
  backend.At(4.0, [&] { presents_at_end = backend.PresentCount(); });
  backend.TapKey(4.5, "3");
  EXPECT_TRUE(MenuEndsTheProgram());

  EXPECT_EQ(looks, 10);
  // A new colour every tenth of a second at least, from 1 to 200.
  EXPECT_GE(colours.size(), 9u);
  EXPECT_GE(*colours.begin(), 1);
  EXPECT_LE(*colours.rbegin(), 200);
  // Every poll draws the line again, so the pictures count the polls: at least a few a
  // second, yet far fewer than a loop that never rests would make.
  const int polls_per_second = (presents_at_end - presents_at_start) / 2;
  EXPECT_GE(polls_per_second, 10);
  EXPECT_LE(polls_per_second, 120);
}

TEST_F(MainMenuTest, OnePlaysAfterTheGameOptions) {
  backend.TapKey(0.5, "1");
  TypeLine(1.0, "7");
  TypeLine(2.0, "3");
  MainMenu();
  EXPECT_EQ(State().SlownessLevel, 7.0f);
  EXPECT_EQ(State().FieldNumber, 3.0f);
  EXPECT_EQ(RowText(3), "  higher = easier");
  EXPECT_TRUE(TakeWaitingKeys().empty());
}

// Keys left over from the game and the result screen are taken by the first polls and
// do nothing, and the digit keys of the keypad choose like the others.
TEST_F(MainMenuTest, KeysLeftOverAreUsedUpAndKeypadDigitsChoose) {
  for (const std::string& key : {std::string("a"), kKeyRight, kKeyEscape, kKeyEnter, std::string("9"), std::string(" ")}) {
    backend.TapKey(0, key);
  }
  TapKeypadDigit(0, "1");
  TypeLine(1.0, "4");
  TypeLine(2.0, "0");
  MainMenu();
  EXPECT_EQ(State().SlownessLevel, 4.0f);
  EXPECT_EQ(State().FieldNumber, 0.0f);
}

// The save reads the list as it is on disk at that moment (here emptied by someone else
// since the start) and ranks this run's entry into it; the lists without new entries are
// not touched.
TEST_F(MainMenuTest, ThreeSavesThisRunsEntriesIntoTheListsAsTheyAreOnDisk) {
  TapKeypadDigit(0.5, "3");
  for (int field = 0; field < kScoreFields; ++field) folder_.PutList(field, "");
  InsertEntry(2, 4, "Neu", 12);
  EXPECT_TRUE(MenuEndsTheProgram());
  scores::FieldPlaces expected{};
  InsertEntryIn(expected, 1, "Neu", 12);
  EXPECT_EQ(folder_.List(2), scores::FieldFileBytes(expected));
  for (int field : {0, 1, 3, 4}) EXPECT_EQ(folder_.List(field), "");
}

// After the list and the key that ends it, the menu comes back on a cleared screen; its
// first poll here takes the "3", so "(1)    Play?" was never drawn again.
TEST_F(MainMenuTest, TwoShowsAListAndBringsBackTheWholeMenu) {
  backend.TapKey(0.5, "2");
  TypeLine(1.0, "3");
  backend.At(2.0, [] {
    EXPECT_EQ(RowText(1), "             Spielfeld  3");
    ExpectMatchesGolden("screens", "menu_list_of_field_3");
  });
  backend.TapKey(3.0, "x");
  backend.TapKey(3.0, "3");
  EXPECT_TRUE(MenuEndsTheProgram());
  ExpectMenuWithoutPlayLine();
  ExpectMatchesGolden("screens", "menu_back_from_list");
}

TEST_F(MainMenuTest, MenuAfterTheListDrawsPlayAgainWithItsFirstPoll) {
  backend.TapKey(0.5, "2");
  TypeLine(1.0, "0");
  backend.TapKey(3.0, "x");
  backend.At(4.0, [] { EXPECT_EQ(RowText(8), "    " + kPlayLine); });
  backend.TapKey(5.0, "2");
  TypeLine(5.5, "4");
  backend.TapKey(7.0, kKeyEnter);
  backend.At(8.0, [] { EXPECT_EQ(RowText(8), "    " + kPlayLine); });
  backend.TapKey(9.0, "1");
  TypeLine(9.5, "9");
  TypeLine(10.5, "2");
  MainMenu();
  EXPECT_EQ(State().SlownessLevel, 9.0f);
  EXPECT_EQ(State().FieldNumber, 2.0f);
}

}  // namespace
}  // namespace nimbo::testing
