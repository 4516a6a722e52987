// SPDX-License-Identifier: MIT
// The end of every pass: the game's seconds, both pieces drawn, and the capture.
#include <cstdint>

#include "data/sprites.h"
#include "game/game_state.h"
#include "platform/services.h"

namespace nimbo {

void TickSeconds() {
  GameState& state = State();
  const auto whole_second = static_cast<std::int32_t>(ClockSeconds());
  // Any change counts, also the fall back to 0 at midnight.
  if (whole_second != state.LastWholeSecond) {
    state.LastWholeSecond = whole_second;
    ++state.GameSeconds;
  }
}

void DrawPieces() {
  CellGrid& grid = Grid();
  const Sprites& sprites = GameSprites();
  for (int column = 0; column < kFieldColumns; ++column) {
    for (int row = 0; row < kFieldRows; ++row) {
      std::uint8_t& hunter = grid.At(row, column, kHunterLayer);
      std::uint8_t& runner = grid.At(row, column, kRunnerLayer);
      if (hunter == 1) PutBlock(SpriteX(column), SpriteY(row), sprites.HunterSprite, PutMode::Replace);
      // On a shared cell the runner is drawn over the hunter.
      if (runner == 1) PutBlock(SpriteX(column), SpriteY(row), sprites.RunnerSprite, PutMode::Replace);
      if (hunter == 1 && runner == 1) {
        State().Captured = true;
        hunter = 0;
        runner = 0;
      }
    }
  }
}

}  // namespace nimbo
