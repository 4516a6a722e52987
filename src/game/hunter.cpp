// SPDX-License-Identifier: MIT
// The hunter takes at most one step per pass, for the arrow key polled in that pass.
#include <array>
#include <string>

#include "game/piece_step.h"
#include "platform/services.h"

namespace nimbo {

void MoveHunter() {
  GameState& state = State();
  for (std::size_t key = 0; key < kArrowKeys.size(); ++key) {
    if (state.KeyText == *kArrowKeys[key]) {
      StepPiece(kHunterLayer, state.HunterRow, state.HunterColumn, kStepDirections[key]);
      return;
    }
  }
}

}  // namespace nimbo
