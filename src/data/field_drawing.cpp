// SPDX-License-Identifier: MIT
// A field is drawn before every game: the grid of cell lines first, one line per clock
// step so that it builds up before the player's eyes, then all walls at once.
#include "data/field_drawing.h"

#include "data/data_lines.h"
#include "game/game_state.h"
#include "platform/services.h"

namespace nimbo {

namespace {

constexpr int kVerticalLineColour = 9;
constexpr int kHorizontalLineColour = 10;
constexpr int kWallColour = 6;
constexpr int kLineEndX = 319;
constexpr int kLineEndY = 198;

void DrawGridLines() {
  for (int x = 0; x <= kScreenWidth; x += kCellPitch) {
    FillBox(x, 0, x, kLineEndY, kVerticalLineColour);
    WaitClockStep();
  }
  // The horizontal lines come second, so every crossing shows their colour.
  for (int y = 0; y <= kScreenHeight; y += kCellPitch) {
    FillBox(0, y, kLineEndX, y, kHorizontalLineColour);
    WaitClockStep();
  }
}

// Every cell of the wall layer is written, so nothing of the last game's field remains.
void DrawWalls() {
  for (int row = 0; row < kFieldRows; ++row) {
    for (int column = 0; column < kFieldColumns; ++column) {
      const auto wall = static_cast<std::uint8_t>(NextNumber());
      Grid().At(row, column, kWallLayer) = wall;
      if (wall == 1) {
        const int x = kCellPitch * column;
        const int y = kCellPitch * row;
        FillBox(x, y, x + kCellPitch, y + kCellPitch, kWallColour);
      }
    }
  }
}

}  // namespace

void DrawField() {
  ClearScreen();
  DrawGridLines();
  // The game options let only the whole numbers 0 to 4 through.
  RestoreTo(FieldLayoutLine(static_cast<int>(State().FieldNumber)));
  DrawWalls();
}

}  // namespace nimbo
