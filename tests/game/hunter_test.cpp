// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "game/game_machine.h"

namespace nimbo::testing {
namespace {

struct Cell {
  int row;
  int column;
};

Screen GreyScreen() {
  Screen screen;
  screen.fill(7);
  return screen;
}

class HunterTest : public GameMachine {
 protected:
  void SetUp() override {
    GameMachine::SetUp();
    SetUpOpenGame(2.5f);
    FillBox(0, 0, 319, 199, 7);
  }
};

TEST_F(HunterTest, ArrowStepsOnlyInsideTheFieldAndOffWalls) {
  struct Case {
    const char* name;
    Cell start;
    std::string key;
    bool wall_ahead;
    Cell end;
  };
  const std::vector<Case> cases = {
      {"down free", {5, 7}, kKeyDown, false, {6, 7}},     {"down at the edge", {17, 7}, kKeyDown, false, {17, 7}},
      {"down to a wall", {5, 7}, kKeyDown, true, {5, 7}}, {"right free", {5, 7}, kKeyRight, false, {5, 8}},
      {"right at the edge", {5, 28}, kKeyRight, false, {5, 28}}, {"right to a wall", {5, 7}, kKeyRight, true, {5, 7}},
      {"up free", {5, 7}, kKeyUp, false, {4, 7}},         {"up at the edge", {0, 7}, kKeyUp, false, {0, 7}},
      {"up to a wall", {5, 7}, kKeyUp, true, {5, 7}},     {"left free", {5, 7}, kKeyLeft, false, {5, 6}},
      {"left at the edge", {5, 0}, kKeyLeft, false, {5, 0}}, {"left to a wall", {5, 7}, kKeyLeft, true, {5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpOpenGame(2.5f);
    FillBox(0, 0, 319, 199, 7);
    PlaceHunter(c.start.row, c.start.column);
    if (c.wall_ahead) {
      const int row = c.key == kKeyDown ? c.start.row + 1 : c.key == kKeyUp ? c.start.row - 1 : c.start.row;
      const int column = c.key == kKeyRight ? c.start.column + 1 : c.key == kKeyLeft ? c.start.column - 1 : c.start.column;
      Grid().At(row, column, kWallLayer) = 1;
    }
    State().KeyText = c.key;
    MoveHunter();
    EXPECT_EQ(State().HunterRow, c.end.row);
    EXPECT_EQ(State().HunterColumn, c.end.column);
    EXPECT_EQ(Grid().At(c.end.row, c.end.column, kHunterLayer), 1);
    EXPECT_EQ(CountMarks(kHunterLayer), 1);
    Screen expected = GreyScreen();
    const bool stepped = c.end.row != c.start.row || c.end.column != c.start.column;
    if (stepped) {
      const int x = 11 * c.start.column;
      const int y = 11 * c.start.row;
      PaintBox(expected, x + 2, y + 2, x + 10, y + 10, 0);
    }
    EXPECT_TRUE(ScreenIs(expected));
  }
}

TEST_F(HunterTest, KeysThatAreNoArrowsChangeNothing) {
  PlaceHunter(5, 7);
  for (const std::string& key : {std::string(), std::string("\r"), std::string("\x1b"), std::string("a"), std::string("5"),
                                 std::string("\0\x3b", 2), std::string("\0\x47", 2), std::string("\x50")}) {
    State().KeyText = key;
    MoveHunter();
    EXPECT_EQ(State().HunterRow, 5);
    EXPECT_EQ(State().HunterColumn, 7);
  }
  EXPECT_TRUE(ScreenIs(GreyScreen()));
}

TEST_F(HunterTest, EachPassUsesUpOneWaitingKeyWhateverItIs) {
  for (const std::string& key : {std::string("a"), std::string("\r"), std::string("\0\x3b", 2), kKeyRight, kKeyDown}) QueueKey(key);
  const std::vector<Cell> after_pass = {{0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}};
  for (const Cell& cell : after_pass) {
    RunPass();
    EXPECT_EQ(State().HunterRow, cell.row);
    EXPECT_EQ(State().HunterColumn, cell.column);
  }
  EXPECT_EQ(State().KeyText, "");
}

TEST_F(HunterTest, StepErasesTheOldCellBoxOnTheFieldAndDrawsTheHunterAtTheNewCell) {
  State().SlownessLevel = 2.5f;
  DrawFieldNumber(0);
  SetUpGame();
  RunPass();
  QueueKey(kKeyRight);
  RunPass();
  Screen expected = FieldPicture(ReadLayout(0));
  PaintBlock(expected, SpriteX(1), SpriteY(0), GameSprites().HunterSprite);
  PaintBlock(expected, SpriteX(28), SpriteY(17), GameSprites().RunnerSprite);
  EXPECT_TRUE(ScreenIs(expected));
}

}  // namespace
}  // namespace nimbo::testing
