// The chasing player of the tests and of the catch-time tool: the arrow for the hunter's
// first step along a shortest way, on the field's walls, to a given cell.
#pragma once

#include <array>
#include <deque>
#include <string>

#include "game/game_state.h"
#include "platform/services.h"

namespace nimbo {

// The four arrows in the order of the hunter's directions: down, right, up, left.
struct ChaseArrow {
  int rows;
  int columns;
  const std::string* key;
};
inline const std::array<ChaseArrow, 4> kChaseArrows = {
    {{1, 0, &kKeyDown}, {0, 1, &kKeyRight}, {-1, 0, &kKeyUp}, {0, -1, &kKeyLeft}}};

inline bool FreeForChase(int row, int column) {
  return row >= 0 && row < kFieldRows && column >= 0 && column < kFieldColumns && Grid().At(row, column, kWallLayer) == 0;
}

// A breadth-first search from the hunter's cell; nullptr when the cell cannot be reached
// or the hunter already stands on it.
inline const std::string* ArrowTowards(int target_row, int target_column) {
  std::array<std::array<int, kFieldColumns>, kFieldRows> first_arrow;
  for (auto& row : first_arrow) row.fill(-1);
  std::deque<std::array<int, 2>> todo;
  for (int a = 0; a < 4; ++a) {
    const int row = State().HunterRow + kChaseArrows[a].rows;
    const int column = State().HunterColumn + kChaseArrows[a].columns;
    if (!FreeForChase(row, column)) continue;
    first_arrow[row][column] = a;
    todo.push_back({row, column});
  }
  while (!todo.empty()) {
    const auto [row, column] = todo.front();
    todo.pop_front();
    if (row == target_row && column == target_column) return kChaseArrows[first_arrow[row][column]].key;
    for (const ChaseArrow& arrow : kChaseArrows) {
      const int r = row + arrow.rows;
      const int c = column + arrow.columns;
      if (!FreeForChase(r, c) || first_arrow[r][c] >= 0) continue;
      first_arrow[r][c] = first_arrow[row][column];
      todo.push_back({r, c});
    }
  }
  return nullptr;
}

}  // namespace nimbo
