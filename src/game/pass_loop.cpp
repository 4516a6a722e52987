// SPDX-License-Identifier: MIT
// One game: the set-up on the drawn field, then pass after pass until the capture.
#include <cstdint>

#include "game/game_record.h"
#include "game/game_state.h"
#include "platform/backend.h"
#include "platform/services.h"

namespace nimbo {

namespace {

constexpr int kRunnerStartColumn = kFieldColumns - 1;
constexpr int kRunnerStartRow = kFieldRows - 1;

std::int64_t NowMicros() { return CurrentBackend().NowMicros(); }

// Keeps passes on a fixed schedule, so that the time a pass takes does not add up. When
// the game has fallen more than a pass behind, the schedule starts afresh a full period on
// instead of rushing passes to catch up; the recorder is told by how much it moved on.
void WaitForNextPass(std::int64_t& next_pass, GameRecorder* recorder) {
  next_pass += kPassPeriodMicros;
  const std::int64_t now = NowMicros();
  if (next_pass <= now) {
    if (recorder != nullptr) recorder->PassesMovedOn(now + kPassPeriodMicros - next_pass);
    next_pass = now + kPassPeriodMicros;
  }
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

void PlayGame(GameRecorder* recorder) {
  SetUpGame();
  std::int64_t next_pass = NowMicros();
  if (recorder != nullptr) {
    // The time of day read first, so that the due time found is never after the true one.
    const std::int64_t time_of_day = CurrentBackend().TimeOfDayMicros();
    recorder->FirstPassDue((time_of_day - (NowMicros() - next_pass) + kMicrosPerDay) % kMicrosPerDay);
  }
  for (;;) {
    RunPass();
    if (recorder != nullptr) recorder->PassRun();
    if (State().Captured) return;
    WaitForNextPass(next_pass, recorder);
  }
}

}  // namespace nimbo
