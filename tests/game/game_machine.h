// SPDX-License-Identifier: MIT
// A fresh virtual machine with the game as it stands at program start, and the pictures
// the game's screens are compared against.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/data_lines.h"
#include "data/field_drawing.h"
#include "data/sprites.h"
#include "game/game_state.h"
#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "support/virtual_machine.h"

namespace nimbo::testing {

using Screen = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;
using Layout = std::array<std::array<int, kFieldColumns>, kFieldRows>;

// One character a pixel: '.' is colour 0, any other the colour index in hexadecimal.
inline PictureBlock PictureFromRows(const std::vector<std::string>& rows) {
  PictureBlock block;
  block.height = static_cast<int>(rows.size());
  block.width = static_cast<int>(rows.front().size());
  for (const std::string& row : rows) {
    for (char c : row) block.pixels.push_back(c == '.' ? 0 : static_cast<std::uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
  }
  return block;
}

inline void PaintBlock(Screen& screen, int x, int y, const PictureBlock& block) {
  for (int by = 0; by < block.height; ++by) {
    for (int bx = 0; bx < block.width; ++bx) screen[static_cast<std::size_t>((y + by) * kScreenWidth + x + bx)] = block.At(bx, by);
  }
}

inline void PaintBox(Screen& screen, int x1, int y1, int x2, int y2, std::uint8_t colour) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) screen[static_cast<std::size_t>(y * kScreenWidth + x)] = colour;
  }
}

// A layout as the game's data store holds it.
inline Layout ReadLayout(int field) {
  RestoreTo(FieldLayoutLine(field));
  Layout layout{};
  for (auto& row : layout) {
    for (int& value : row) value = static_cast<int>(NextNumber());
  }
  return layout;
}

// The field as it must look: light blue columns of lines, light green rows of lines over
// them, a brown 12 x 12 square over every wall cell, and nothing else.
inline Screen FieldPicture(const Layout& layout) {
  Screen screen{};
  for (int x = 0; x < kScreenWidth; x += kCellPitch) PaintBox(screen, x, 0, x, 198, 9);
  for (int y = 0; y < kScreenHeight; y += kCellPitch) PaintBox(screen, 0, y, 319, y, 10);
  for (int row = 0; row < kFieldRows; ++row) {
    for (int column = 0; column < kFieldColumns; ++column) {
      if (layout[row][column] == 1) PaintBox(screen, 11 * column, 11 * row, 11 * column + 11, 11 * row + 11, 6);
    }
  }
  return screen;
}

// Compares the whole screen and names the first pixel that differs.
inline ::testing::AssertionResult ScreenIs(const Screen& expected) {
  const auto& actual = ScreenPixels();
  int differing = 0;
  std::string first;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    if (differing++ == 0) {
      first = "first at (" + std::to_string(i % kScreenWidth) + ", " + std::to_string(i / kScreenWidth) + "): " +
              std::to_string(actual[i]) + " instead of " + std::to_string(expected[i]);
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, " << first;
}

inline PictureBlock ScreenBlock(int x, int y, int width, int height) { return CaptureBlock(x, y, x + width - 1, y + height - 1); }

inline int CountMarks(Layer layer) {
  int marks = 0;
  for (int row = -1; row <= kFieldRows; ++row) {
    for (int column = -1; column <= kFieldColumns; ++column) marks += Grid().At(row, column, layer);
  }
  return marks;
}

// A machine fresh from the start: sprites built, grid and game state all 0.
class GameMachine : public VirtualMachineTest {
 protected:
  explicit GameMachine(double start_time_of_day_seconds = 10 * 3600.0) : VirtualMachineTest(start_time_of_day_seconds) {}

  void SetUp() override {
    VirtualMachineTest::SetUp();
    ResetGameWorld();
    ResetGameData();
    BuildSprites();
  }

  static void DrawFieldNumber(int field) {
    State().FieldNumber = static_cast<float>(field);
    DrawField();
  }

  // A game set up on a cleared screen and an empty grid, the pieces put where the case needs.
  static void SetUpOpenGame(float slowness_level) {
    ClearScreen();
    Grid() = CellGrid{};
    State().SlownessLevel = slowness_level;
    SetUpGame();
  }

  static void PlaceHunter(int row, int column) {
    Grid().At(State().HunterRow, State().HunterColumn, kHunterLayer) = 0;
    State().HunterRow = row;
    State().HunterColumn = column;
    Grid().At(row, column, kHunterLayer) = 1;
  }

  static void PlaceRunner(int row, int column) {
    Grid().At(State().RunnerRow, State().RunnerColumn, kRunnerLayer) = 0;
    State().RunnerRow = row;
    State().RunnerColumn = column;
    Grid().At(row, column, kRunnerLayer) = 1;
  }

  // The key waits in the queue for the next pass.
  void QueueKey(const std::string& key_text) {
    backend.TapKey(backend.ElapsedSeconds(), key_text);
  }
};

}  // namespace nimbo::testing
