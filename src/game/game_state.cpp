// SPDX-License-Identifier: MIT
#include "game/game_state.h"

namespace nimbo {

namespace {

CellGrid grid;
GameState state;

}  // namespace

CellGrid& Grid() { return grid; }
GameState& State() { return state; }

void ResetGameWorld() {
  grid = CellGrid{};
  state = GameState{};
}

}  // namespace nimbo
