// SPDX-License-Identifier: MIT
// What must hold of the cell grid after every pass, for the tests and the soak tool: one
// mark of each piece, on its own cell, off the walls, and nothing in the frame.
#pragma once

#include <string>

#include "game/game_state.h"

namespace nimbo {

// Empty when the grid is sound; otherwise the first thing wrong with it.
inline std::string GridFault() {
  const GameState& state = State();
  int hunter_marks = 0;
  int runner_marks = 0;
  for (int row = -1; row <= kFieldRows; ++row) {
    for (int column = -1; column <= kFieldColumns; ++column) {
      hunter_marks += Grid().At(row, column, kHunterLayer);
      runner_marks += Grid().At(row, column, kRunnerLayer);
      const bool frame = row < 0 || row == kFieldRows || column < 0 || column == kFieldColumns;
      for (const Layer layer : {kHunterLayer, kRunnerLayer, kWallLayer}) {
        if (frame && Grid().At(row, column, layer) != 0) {
          return "the frame holds a mark at row " + std::to_string(row) + ", column " + std::to_string(column);
        }
      }
    }
  }
  if (hunter_marks != 1 || runner_marks != 1) {
    return std::to_string(hunter_marks) + " hunter marks and " + std::to_string(runner_marks) + " runner marks";
  }
  if (Grid().At(state.HunterRow, state.HunterColumn, kHunterLayer) != 1) return "the hunter's mark is not on its cell";
  if (Grid().At(state.RunnerRow, state.RunnerColumn, kRunnerLayer) != 1) return "the runner's mark is not on its cell";
  if (Grid().At(state.HunterRow, state.HunterColumn, kWallLayer) != 0) return "the hunter stands on a wall";
  if (Grid().At(state.RunnerRow, state.RunnerColumn, kWallLayer) != 0) return "the runner stands on a wall";
  return {};
}

}  // namespace nimbo
