// SPDX-License-Identifier: MIT
#include <cmath>
#include <vector>

#include "game/game_machine.h"
#include "game/piece_step.h"

namespace nimbo::testing {
namespace {

constexpr double kSeed = 1234.5;

// The values the random source gives after a fresh seed.
std::vector<double> RandomValues(int count) {
  SeedRandom(kSeed);
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(Random());
  SeedRandom(kSeed);
  return values;
}

int DirectionOf(double random_value) { return static_cast<int>(std::floor(random_value * 4)); }

class RunnerTest : public GameMachine {
 protected:
  // The runner in the middle of an empty field, five free cells away from every edge.
  void SetUpRunner(float level) {
    SetUpOpenGame(level);
    PlaceRunner(8, 14);
  }
};

TEST_F(RunnerTest, SlownessLevelChoosesThePassesWithAnAttempt) {
  struct Case {
    float level;
    std::vector<int> passes;
  };
  const std::vector<Case> cases = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {2, {3, 5, 7, 9, 11}},
      {3, {4, 7, 10}},
      {2.5f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    SetUpRunner(c.level);
    PlaceRunner(8, 0);
    std::vector<int> attempts;
    for (int pass = 1; pass <= 12; ++pass) {
      // Keep the runner in the middle of a run to the right, so that each attempt is one step.
      State().RunSteps = 0;
      State().RunDirection = 1;
      const int column = State().RunnerColumn;
      MoveRunner();
      if (State().RunnerColumn != column) attempts.push_back(pass);
    }
    EXPECT_EQ(attempts, c.passes);
  }
}

TEST_F(RunnerTest, ARunIsFiveStepsInTheDirectionDrawnAtItsStart) {
  const std::vector<double> values = RandomValues(3);
  SetUpRunner(0);
  const StepDirection first = kStepDirections[static_cast<std::size_t>(DirectionOf(values[0]))];
  for (int attempt = 1; attempt <= 5; ++attempt) {
    MoveRunner();
    EXPECT_EQ(State().RunnerRow, 8 + attempt * first.rows);
    EXPECT_EQ(State().RunnerColumn, 14 + attempt * first.columns);
    EXPECT_EQ(State().RunSteps, attempt);
  }
  MoveRunner();  // the sixth attempt starts a new run although the way ahead is free
  EXPECT_EQ(State().RunDirection, DirectionOf(values[1]));
  EXPECT_EQ(State().RunSteps, 1);
  EXPECT_EQ(Random(), values[2]);  // one value for each of the two runs, none for the steps
  EXPECT_EQ(CountMarks(kRunnerLayer), 1);
  EXPECT_EQ(Grid().At(State().RunnerRow, State().RunnerColumn, kRunnerLayer), 1);
}

TEST_F(RunnerTest, ARunEndsAtAnEdgeOrAWallAndTheNextAttemptDrawsAgain) {
  struct Case {
    const char* name;
    int column;      // the runner's start in row 8, running right
    bool wall_ahead;  // a wall two cells to the right instead of the edge
  };
  for (const Case& c : {Case{"edge", 27, false}, Case{"wall", 20, true}}) {
    SCOPED_TRACE(c.name);
    const std::vector<double> values = RandomValues(2);
    SetUpRunner(0);
    PlaceRunner(8, c.column);
    if (c.wall_ahead) Grid().At(8, c.column + 2, kWallLayer) = 1;
    State().RunSteps = 0;
    State().RunDirection = 1;
    MoveRunner();
    EXPECT_EQ(State().RunnerColumn, c.column + 1);
    FillBox(0, 0, 319, 199, 7);
    MoveRunner();  // refused: no step, nothing erased, the run is over
    EXPECT_EQ(State().RunnerColumn, c.column + 1);
    EXPECT_FALSE(State().StepMade);
    EXPECT_EQ(State().RunSteps, 5);
    Screen grey;
    grey.fill(7);
    EXPECT_TRUE(ScreenIs(grey));
    MoveRunner();
    EXPECT_EQ(State().RunDirection, DirectionOf(values[0]));
    EXPECT_EQ(Random(), values[1]);
  }
}

TEST_F(RunnerTest, AShutInRunnerDrawsAtEveryAttemptAndNeverMoves) {
  const std::vector<double> values = RandomValues(11);
  SetUpRunner(0);
  PlaceRunner(17, 28);
  Grid().At(16, 28, kWallLayer) = 1;
  Grid().At(17, 27, kWallLayer) = 1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    MoveRunner();
    EXPECT_EQ(State().RunDirection, DirectionOf(values[static_cast<std::size_t>(attempt)]));
    EXPECT_EQ(State().RunSteps, 5);
    EXPECT_EQ(State().RunnerRow, 17);
    EXPECT_EQ(State().RunnerColumn, 28);
  }
  EXPECT_EQ(Random(), values[10]);
}

TEST_F(RunnerTest, StepErasesTheOldCellBoxOnly) {
  SetUpRunner(0);
  State().RunSteps = 0;
  State().RunDirection = 2;
  FillBox(0, 0, 319, 199, 7);
  MoveRunner();
  EXPECT_EQ(State().RunnerRow, 7);
  Screen expected;
  expected.fill(7);
  PaintBox(expected, 11 * 14 + 2, 11 * 8 + 2, 11 * 14 + 10, 11 * 8 + 10, 0);
  EXPECT_TRUE(ScreenIs(expected));
  EXPECT_EQ(Grid().At(8, 14, kRunnerLayer), 0);
  EXPECT_EQ(Grid().At(7, 14, kRunnerLayer), 1);
}

}  // namespace
}  // namespace nimbo::testing
