// SPDX-License-Identifier: MIT
// The chasing player of the tests and of the catch-time tool: the arrow for the hunter's
// first step along a shortest way, on the field's walls, to a given cell.
#pragma once

#include <array>
#include <deque>
#include <string>

#include "game/game_state.h"
#include "game/piece_step.h"
#include "platform/services.h"

namespace nimbo {

inline bool FreeForChase(int row, int column) {
  return row >= 0 && row < kFieldRows && column >= 0 && column < kFieldColumns && Grid().At(row, column, kWallLayer) == 0;
}

// A breadth-first search from the hunter's cell; nullptr when the cell cannot be reached
// or the hunter already stands on it.
inline const std::string* ArrowTowards(int target_row, int target_column) {
  std::array<std::array<int, kFieldColumns>, kFieldRows> first_step;
  for (auto& row : first_step) row.fill(-1);
  std::deque<std::array<int, 2>> todo;
  for (std::size_t d = 0; d < kStepDirections.size(); ++d) {
    const int row = State().HunterRow + kStepDirections[d].rows;
    const int column = State().HunterColumn + kStepDirections[d].columns;
    if (!FreeForChase(row, column)) continue;
    first_step[row][column] = static_cast<int>(d);
    todo.push_back({row, column});
  }
  while (!todo.empty()) {
    const auto [row, column] = todo.front();
    todo.pop_front();
    if (row == target_row && column == target_column) return kArrowKeys[static_cast<std::size_t>(first_step[row][column])];
    for (const StepDirection& step : kStepDirections) {
      const int r = row + step.rows;
      const int c = column + step.columns;
      if (!FreeForChase(r, c) || first_step[r][c] >= 0) continue;
      first_step[r][c] = first_step[row][column];
      todo.push_back({r, c});
    }
  }
  return nullptr;
}

}  // namespace nimbo
