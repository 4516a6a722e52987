// SPDX-License-Identifier: MIT
#include "game/piece_step.h"

#include "platform/services.h"

namespace nimbo {

namespace {

constexpr int kCellBoxEnd = 10;  // the box runs from 2 to 10 within the cell

void EraseCellBox(int row, int column) {
  FillBox(SpriteX(column), SpriteY(row), kCellPitch * column + kCellBoxEnd, kCellPitch * row + kCellBoxEnd, 0);
}

}  // namespace

bool StepPiece(Layer mark_layer, int& row, int& column, StepDirection direction) {
  const int target_row = row + direction.rows;
  const int target_column = column + direction.columns;
  const bool inside = target_row >= 0 && target_row < kFieldRows && target_column >= 0 && target_column < kFieldColumns;
  // A target past the edge lies in the grid's frame, which holds no wall.
  const bool free = Grid().At(target_row, target_column, kWallLayer) == 0;
  if (!inside || !free) return false;
  EraseCellBox(row, column);
  Grid().At(row, column, mark_layer) = 0;
  row = target_row;
  column = target_column;
  Grid().At(row, column, mark_layer) = 1;
  return true;
}

}  // namespace nimbo
