// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "game/game_machine.h"

namespace nimbo::testing {
namespace {

// Runs single passes of the game on a virtual machine and checks what they do to the two pieces,
// the screen and the count of seconds. The tests follow one path: set up a game, optionally place
// the pieces and queue a key, call RunPass, then compare State(), the marks in Grid() and the
// whole screen with a picture painted by hand. The seconds tests share the loop in SecondsTest,
// and its subclasses change only the time of day at which the virtual clock starts.
struct Cell {
  int row;
  int column;
};

using PiecesTest = GameMachine;

TEST_F(PiecesTest, PiecesAppearOnlyAfterTheFirstPass) {
  State().SlownessLevel = 1;  // no runner attempt in the first pass
  DrawFieldNumber(1);
  SetUpGame();
  // The picture holds the field alone. The marks checked below are already in the grid while the
  // screen shows no piece yet, so grid and screen must be compared separately.
  Screen expected = FieldPicture(ReadLayout(1));
  EXPECT_TRUE(ScreenIs(expected));
  EXPECT_EQ(CountMarks(kHunterLayer), 1);
  EXPECT_EQ(CountMarks(kRunnerLayer), 1);
  EXPECT_EQ(Grid().At(0, 0, kHunterLayer), 1);
  EXPECT_EQ(Grid().At(17, 28, kRunnerLayer), 1);
  RunPass();
  PaintBlock(expected, 2, 2, GameSprites().HunterSprite);
  // A cell is 11 pixels wide and high and its sprite starts 2 pixels in, with x taken from the
  // column and y from the row. Row 17, column 28 therefore lands at x 310, y 189.
  PaintBlock(expected, 11 * 28 + 2, 11 * 17 + 2, GameSprites().RunnerSprite);
  EXPECT_TRUE(ScreenIs(expected));
  EXPECT_FALSE(State().Captured);
}

TEST_F(PiecesTest, CaptureNeedsBothPiecesOnOneCellAtTheEndOfThePass) {
  struct Case {
    const char* name;
    Cell hunter;
    std::string key;
    Cell runner;
    float level;    // 2.5: the runner stands still
    int direction;  // of the runner's run
    bool captured;
    Cell hunter_after;
    Cell runner_after;
  };
  // Directions 1 and 3 are one column right and one column left. In the last case the pieces pass
  // each other, 5 to 6 and 6 to 5, and end on different cells, so comparing the final cells must
  // give no capture.
  const std::vector<Case> cases = {
      {"hunter steps onto the standing runner", {5, 5}, kKeyRight, {5, 6}, 2.5f, 0, true, {5, 6}, {5, 6}},
      {"runner steps onto the standing hunter", {5, 6}, "", {5, 5}, 0, 1, true, {5, 6}, {5, 6}},
      {"both step onto one cell", {5, 5}, kKeyRight, {5, 7}, 0, 3, true, {5, 6}, {5, 6}},
      {"hunter steps onto the runner as it steps away", {5, 5}, kKeyRight, {5, 6}, 0, 1, false, {5, 6}, {5, 7}},
      {"the pieces trade cells", {5, 5}, kKeyRight, {5, 6}, 0, 3, false, {5, 6}, {5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpOpenGame(c.level);
    PlaceHunter(c.hunter.row, c.hunter.column);
    PlaceRunner(c.runner.row, c.runner.column);
    // Zero steps puts the runner at the start of a run already under way, so its attempt follows
    // c.direction instead of drawing a random one.
    State().RunSteps = 0;
    State().RunDirection = c.direction;
    if (!c.key.empty()) QueueKey(c.key);
    RunPass();
    EXPECT_EQ(State().Captured, c.captured);
    EXPECT_EQ(State().HunterRow, c.hunter_after.row);
    EXPECT_EQ(State().HunterColumn, c.hunter_after.column);
    EXPECT_EQ(State().RunnerRow, c.runner_after.row);
    EXPECT_EQ(State().RunnerColumn, c.runner_after.column);
    // The picture starts with colour 0 throughout, so a sprite left behind on an old cell makes
    // the comparison fail.
    Screen expected{};
    PaintBlock(expected, SpriteX(c.hunter_after.column), SpriteY(c.hunter_after.row), GameSprites().HunterSprite);
    // On the capture cell the runner is drawn over the hunter.
    PaintBlock(expected, SpriteX(c.runner_after.column), SpriteY(c.runner_after.row), GameSprites().RunnerSprite);
    EXPECT_TRUE(ScreenIs(expected));
    // A capture takes both marks out of the grid, although both sprites stay on the screen.
    EXPECT_EQ(CountMarks(kHunterLayer), c.captured ? 0 : 1);
    EXPECT_EQ(CountMarks(kRunnerLayer), c.captured ? 0 : 1);
  }
}

class SecondsTest : public GameMachine {
 protected:
  // Passes at the game's own pace until the virtual clock has run for the given time.
  void PassesFor(double seconds) {
    const double end = backend.ElapsedSeconds() + seconds;
    // The time is checked only before a pass, so the last pass and its pause may run a little
    // beyond the end.
    while (backend.ElapsedSeconds() < end) {
      RunPass();
      Pause(0.025);
    }
  }
  explicit SecondsTest(double start_time_of_day_seconds = 36000.5) : GameMachine(start_time_of_day_seconds) {}
};

class SecondsFromTheLastTenthOfASecondTest : public SecondsTest {
 protected:
  SecondsFromTheLastTenthOfASecondTest() : SecondsTest(36000.9) {}
};

class SecondsBeforeMidnightTest : public SecondsTest {
 protected:
  SecondsBeforeMidnightTest() : SecondsTest(86399.5) {}
};

class SecondsJustAfterMidnightTest : public SecondsTest {
 protected:
  SecondsJustAfterMidnightTest() : SecondsTest(0.3) {}
};

TEST_F(SecondsTest, FirstPassCountsOneSecond) {
  SetUpOpenGame(2.5f);
  RunPass();
  EXPECT_EQ(State().GameSeconds, 1);
  EXPECT_EQ(State().LastWholeSecond, 36000);
}

TEST_F(SecondsFromTheLastTenthOfASecondTest, CountsEveryChangeOfTheClocksWholeSecond) {
  SetUpOpenGame(2.5f);
  PassesFor(1.25);  // from 10:00:00.9 to 10:00:02.1
  EXPECT_EQ(State().LastWholeSecond, 36002);
  EXPECT_EQ(State().GameSeconds, 3);
  // Ten more seconds bring ten more changes of the whole second, so 3 becomes 13.
  PassesFor(10);
  EXPECT_EQ(State().GameSeconds, 13);
}

TEST_F(SecondsTest, ALongPassAddsOnlyOne) {
  SetUpOpenGame(2.5f);
  RunPass();
  // The whole second jumps by several here, but a pass only notes that it changed and adds one,
  // not the difference.
  Pause(3.5);
  RunPass();
  EXPECT_EQ(State().GameSeconds, 2);
}

TEST_F(SecondsBeforeMidnightTest, CountsOnAcrossMidnight) {
  SetUpOpenGame(2.5f);
  // The step from 86399 back to 0 has to count as a change, so a test for a larger second would
  // not do.
  PassesFor(1.6);  // sees 23:59:59, 00:00:00 and 00:00:01
  EXPECT_EQ(State().LastWholeSecond, 1);
  EXPECT_EQ(State().GameSeconds, 3);
}

TEST_F(SecondsJustAfterMidnightTest, FirstGameWithinTheFirstSecondStartsAtZero) {
  SetUpOpenGame(2.5f);
  RunPass();
  // The whole second is 0 here and nothing is counted, while the first pass at 36000 counts one.
  // This fits a remembered second that starts at 0.
  EXPECT_EQ(State().GameSeconds, 0);
}

TEST_F(SecondsTest, LastWholeSecondCarriesOverIntoTheNextGame) {
  SetUpOpenGame(2.5f);
  RunPass();
  RunPass();
  EXPECT_EQ(State().GameSeconds, 1);
  // Setting up a game clears GameSeconds but leaves LastWholeSecond alone.
  SetUpOpenGame(2.5f);
  EXPECT_EQ(State().GameSeconds, 0);
  EXPECT_EQ(State().LastWholeSecond, 36000);
  RunPass();  // still in the second the last game counted
  EXPECT_EQ(State().GameSeconds, 0);
}

}  // namespace
}  // namespace nimbo::testing
