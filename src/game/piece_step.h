// SPDX-License-Identifier: MIT
// The one step that the hunter and the runner share: one cell down, right, up or left,
// inside the field and never into a wall.
#pragma once

#include <array>
#include <string>

#include "game/game_state.h"
#include "platform/services.h"

namespace nimbo {

struct StepDirection {
  int rows;
  int columns;
};

// Down, right, up, left: the order in which the hunter tests its keys and the numbering
// of the runner's directions.
inline constexpr std::array<StepDirection, 4> kStepDirections = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
// The arrow key for each step direction.
inline const std::array<const std::string*, 4> kArrowKeys = {&kKeyDown, &kKeyRight, &kKeyUp, &kKeyLeft};

// Steps the piece whose mark lies in the given layer from (row, column), when the target
// lies inside the field and is no wall: erases the piece's cell box, moves its mark and
// its position. Returns whether it stepped.
bool StepPiece(Layer mark_layer, int& row, int& column, StepDirection direction);

}  // namespace nimbo
