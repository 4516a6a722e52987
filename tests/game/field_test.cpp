// SPDX-License-Identifier: MIT
#include <algorithm>
#include <deque>
#include <utility>

#include "game/game_machine.h"

namespace nimbo::testing {
namespace {

int CountWalls(const Layout& layout) {
  int walls = 0;
  for (const auto& row : layout) {
    for (int value : row) walls += value;
  }
  return walls;
}

// Free cells that steps between free neighbours reach from the hunter's start cell.
Layout Reachable(const Layout& layout) {
  Layout seen{};
  std::deque<std::pair<int, int>> todo = {{0, 0}};
  seen[0][0] = 1;
  while (!todo.empty()) {
    const auto [row, column] = todo.front();
    todo.pop_front();
    const int steps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const auto& step : steps) {
      const int r = row + step[0];
      const int c = column + step[1];
      if (r < 0 || r >= kFieldRows || c < 0 || c >= kFieldColumns || layout[r][c] == 1 || seen[r][c] == 1) continue;
      seen[r][c] = 1;
      todo.emplace_back(r, c);
    }
  }
  return seen;
}

bool RowFree(const Layout& layout, int row) { return std::count(layout[row].begin(), layout[row].end(), 1) == 0; }

using FieldTest = GameMachine;

TEST_F(FieldTest, LayoutsHoldTheirWallsAndLeaveTheStartsFreeAndConnected) {
  struct Case {
    int field;
    int walls;
    int shut_in;  // free cells no piece can enter
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 140, 0}, Case{2, 147, 28}, Case{3, 97, 0}, Case{4, 136, 5}}) {
    SCOPED_TRACE("field " + std::to_string(c.field));
    const Layout layout = ReadLayout(c.field);
    int zeros = 0;
    for (const auto& row : layout) {
      for (int value : row) {
        EXPECT_TRUE(value == 0 || value == 1);
        zeros += value == 0;
      }
    }
    EXPECT_EQ(CountWalls(layout), c.walls);
    EXPECT_EQ(layout[0][0], 0);
    EXPECT_EQ(layout[17][28], 0);
    const Layout reachable = Reachable(layout);
    EXPECT_EQ(reachable[17][28], 1);
    EXPECT_EQ(zeros - CountWalls(reachable), c.shut_in);
  }
}

TEST_F(FieldTest, WordFieldsKeepTheirFreeRowsAndTheWallAcrossFieldFour) {
  const Layout words = ReadLayout(2);
  for (int row : {0, 7, 8, 9, 17}) EXPECT_TRUE(RowFree(words, row)) << "field 2 row " << row;
  const Layout melvo = ReadLayout(4);
  for (int row : {0, 1, 3, 4, 10, 16, 17}) EXPECT_TRUE(RowFree(melvo, row)) << "field 4 row " << row;
  for (int column = 0; column < kFieldColumns; ++column) {
    EXPECT_EQ(melvo[2][column], column >= 1 && column <= 27 ? 1 : 0) << "field 4 row 2 column " << column;
  }
  EXPECT_EQ(melvo[7][23] + melvo[7][24], 2);  // the hyphen
}

TEST_F(FieldTest, DrawsLinesAndWallsExactlyAndWritesTheWallLayer) {
  for (int field = 0; field < 5; ++field) {
    SCOPED_TRACE("field " + std::to_string(field));
    const Layout layout = ReadLayout(field);
    DrawFieldNumber(field);
    EXPECT_TRUE(ScreenIs(FieldPicture(layout)));
    for (int row = 0; row < kFieldRows; ++row) {
      for (int column = 0; column < kFieldColumns; ++column) {
        EXPECT_EQ(Grid().At(row, column, kWallLayer), layout[row][column]) << row << ", " << column;
      }
    }
    EXPECT_EQ(CountMarks(kWallLayer), CountWalls(layout));  // the frame stays 0
    for (int x = 0; x < kScreenWidth; ++x) EXPECT_EQ(ScreenPixel(x, 199), 0);
  }
}

TEST_F(FieldTest, EveryCrossingShowsTheHorizontalLineColour) {
  DrawFieldNumber(0);
  for (int x = 0; x < kScreenWidth; x += kCellPitch) {
    for (int y = 0; y < kScreenHeight; y += kCellPitch) EXPECT_EQ(ScreenPixel(x, y), 10) << x << ", " << y;
  }
  EXPECT_EQ(ScreenPixel(0, 5), 9);
  EXPECT_EQ(ScreenPixel(5, 0), 10);
}

TEST_F(FieldTest, WallsAtTheFarEdgesReachTheLastColumnAndRowOfTheField) {
  DrawFieldNumber(3);  // row 14 is a wall out to column 28
  for (int y = 11 * 14; y <= 11 * 15; ++y) EXPECT_EQ(ScreenPixel(319, y), 6) << y;
  DrawFieldNumber(1);  // column 4 is a wall down to row 17
  for (int x = 44; x <= 55; ++x) EXPECT_EQ(ScreenPixel(x, 198), 6) << x;
}

TEST_F(FieldTest, GridTakesOneClockStepPerLine) {
  const double start = backend.ElapsedSeconds();
  DrawFieldNumber(1);
  const double tick = 65536.0 / 1193182.0;
  const double elapsed = backend.ElapsedSeconds() - start;
  EXPECT_GT(elapsed, 48 * tick);
  EXPECT_LT(elapsed, 49 * tick + 0.01);
}

TEST_F(FieldTest, ALaterFieldLeavesNoWallOfTheEarlierOne) {
  DrawFieldNumber(2);
  DrawFieldNumber(3);
  const Layout layout = ReadLayout(3);
  EXPECT_TRUE(ScreenIs(FieldPicture(layout)));
  EXPECT_EQ(CountMarks(kWallLayer), 97);
  for (int row = 0; row < kFieldRows; ++row) {
    for (int column = 0; column < kFieldColumns; ++column) EXPECT_EQ(Grid().At(row, column, kWallLayer), layout[row][column]);
  }
}

}  // namespace
}  // namespace nimbo::testing
