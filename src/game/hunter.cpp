// The hunter takes at most one step per pass, for the arrow key polled in that pass.
#include <array>
#include <string>

#include "game/piece_step.h"
#include "platform/services.h"

namespace nimbo {

void MoveHunter() {
  // Same order as the step directions: down, right, up, left.
  static const std::array<const std::string*, 4> arrow_keys = {&kKeyDown, &kKeyRight, &kKeyUp, &kKeyLeft};
  GameState& state = State();
  for (std::size_t key = 0; key < arrow_keys.size(); ++key) {
    if (state.KeyText == *arrow_keys[key]) {
      StepPiece(kHunterLayer, state.HunterRow, state.HunterColumn, kStepDirections[key]);
      return;
    }
  }
}

}  // namespace nimbo
