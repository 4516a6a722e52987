// SPDX-License-Identifier: MIT
// One game: the set-up on the drawn field, then pass after pass until the capture.
#include <algorithm>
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

// No more passes than two seconds' are slept through at once: the clock's whole second
// changes within one, and a pass must read it.
constexpr int kMostQuietPasses = 2 * 1'000'000 / kPassPeriodMicros;

// How many passes from the one due at the given moment are quiet: passes in which nothing
// can happen unless a key comes. Such a pass finds no key waiting, the runner makes no
// attempt in it, and its clock shows the whole second the last pass read, so all it does
// is count the runner's pace, and it may be slept through. Only where every input ends
// the sleep does the game wake for a key as it comes; elsewhere every pass looks.
int QuietPassesFrom(std::int64_t due) {
  Backend& backend = CurrentBackend();
  if (!backend.SleepEndsForAllInput()) return 0;
  const int most = PassesBeforeRunnerAttempt(kMostQuietPasses);
  if (most == 0) return 0;
  // The steady clock read first, so that the time of day found is never before the true
  // one: a pass due right at a new second then counts it itself.
  const std::int64_t now = NowMicros();
  const std::int64_t due_time_of_day = backend.TimeOfDayMicros() + (due - now);
  int quiet = 0;
  while (quiet < most &&
         WholeSecondAt((due_time_of_day + quiet * kPassPeriodMicros + kMicrosPerDay) % kMicrosPerDay) == State().LastWholeSecond) {
    ++quiet;
  }
  // The look at the keys that every pause begins with.
  return quiet > 0 && KeyWaiting() ? 0 : quiet;
}

// A quiet pass as it would have run on time: no key polled, the runner's pace counted.
// The pieces it would draw stand where they are drawn, and no second changes in it.
void RunQuietPass(GameRecorder* recorder) {
  State().KeyText.clear();
  MoveRunner();
  if (recorder != nullptr) recorder->PassRun();
}

// Sleeps through the quiet passes from next_pass on, to the pass due after them. A key that
// comes ends the sleep at once: the first pass due at or after that moment reads it, as it
// would have on time, and the quiet passes due before it have gone by. next_pass becomes
// the due moment of the pass to run. A game held up past the end of the sleep runs that
// pass late, and the schedule moves on after it as after any late pass.
void SleepThroughQuietPasses(std::int64_t& next_pass, int quiet, GameRecorder* recorder) {
  const std::int64_t end = next_pass + quiet * kPassPeriodMicros;
  const std::int64_t woke = SleepUntilKey(end);
  const std::int64_t gone_by =
      woke < end ? std::max<std::int64_t>(0, woke - next_pass + kPassPeriodMicros - 1) / kPassPeriodMicros : quiet;
  for (std::int64_t pass = 0; pass < gone_by; ++pass) RunQuietPass(recorder);
  next_pass += gone_by * kPassPeriodMicros;
  if (woke < end) Pause(static_cast<double>(next_pass - NowMicros()) / 1e6);
}

// Keeps passes on a fixed schedule, so that the time a pass takes does not add up. When
// the game has fallen more than a pass behind, the schedule starts afresh a full period on
// instead of rushing passes to catch up; the recorder is told by how much it moved on.
void WaitForNextPass(std::int64_t& next_pass, GameRecorder* recorder) {
  next_pass += kPassPeriodMicros;
  const std::int64_t now = NowMicros();
  if (next_pass <= now) {
    if (recorder != nullptr) recorder->PassesMovedOn(now + kPassPeriodMicros - next_pass);
    next_pass = now + kPassPeriodMicros;
  } else if (const int quiet = QuietPassesFrom(next_pass); quiet > 0) {
    SleepThroughQuietPasses(next_pass, quiet, recorder);
    return;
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
