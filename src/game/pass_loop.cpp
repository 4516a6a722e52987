// SPDX-License-Identifier: MIT
// One game: the set-up on the drawn field, then pass after pass until the capture.
#include <cstdint>

#include "game/game_state.h"
#include "platform/backend.h"
#include "platform/services.h"

namespace nimbo {

namespace {

// 40 passes a second: faster than the keyboard repeats a held key (about 30 a second), so
// repeats never pile up and the hunter stops as soon as the key is let go, and slow
// enough that the runner, which steps at most once a pass, goes from 40 cells a second at
// level 0 (hard) down to under 5 at level 9 (easy) while the player's own 10 to 15 steps
// a second stay in between.
constexpr std::int64_t kPassPeriodMicros = 25'000;

constexpr int kRunnerStartColumn = kFieldColumns - 1;
constexpr int kRunnerStartRow = kFieldRows - 1;

std::int64_t NowMicros() { return CurrentBackend().NowMicros(); }

// Keeps passes on a fixed schedule, so that the time a pass takes does not add up. When
// the game has fallen more than a pass behind, the schedule starts afresh a full period on
// instead of rushing passes to catch up.
void WaitForNextPass(std::int64_t& next_pass) {
  next_pass += kPassPeriodMicros;
  const std::int64_t now = NowMicros();
  if (next_pass <= now) next_pass = now + kPassPeriodMicros;
  Pause(static_cast<double>(next_pass - now) / 1e6);
}

}  // namespace

void SetUpGame() {
  GameState& game = State();
  game.GameSeconds = 0;
  game.PaceCount = 0;
  game.Captured = false;
  game.RunSteps = kRunLength;
  Grid().At(0, 0, kHunterLayer) = 1;
  Grid().At(kRunnerStartRow, kRunnerStartColumn, kRunnerLayer) = 1;
  game.HunterColumn = 0;
  game.HunterRow = 0;
  game.RunnerColumn = kRunnerStartColumn;
  game.RunnerRow = kRunnerStartRow;
}

void RunPass() {
  State().KeyText = PollKey();
  MoveHunter();
  MoveRunner();
  TickSeconds();
  DrawPieces();
}

void PlayGame() {
  SetUpGame();
  std::int64_t next_pass = NowMicros();
  for (;;) {
    RunPass();
    if (State().Captured) return;
    WaitForNextPass(next_pass);
  }
}

}  // namespace nimbo
