// SPDX-License-Identifier: MIT
// The whole program: start-up, the banner, the title, the menu, and then game after game.
#include "program.h"

#include "data/data_lines.h"
#include "data/field_drawing.h"
#include "data/sprites.h"
#include "game/game_record.h"
#include "game/game_state.h"
#include "platform/services.h"
#include "scores/daily_records.h"
#include "scores/high_scores.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

// Today's runner: every game from the day's seed, written down, and its record kept
// beside the lists before the result is even shown, so that no crash can take it.
void PlayTodaysGame(const DailyRun& daily) {
  // The hunter's keys are offered while the field builds up, ready for the first pass.
  AwaitKeys(AwaitedKeys::Arrows, true);
  DrawField();
  SeedRandom(daily.runner.seed);
  GameRecorder recorder(daily.runner);
  PlayGame(&recorder);
  PendingRecord kept;
  const std::string fault = KeepDailyRecord(TodaysPlayerName(), EncodeRecord(recorder.Record()), kept);
  if (!fault.empty()) WarnPlayer("The record of today's game could not be kept: " + fault);
  if (fault.empty() && daily.record_kept) daily.record_kept(kept);
  ShowResult();
  ShowTodaysStanding([&] {
    if (!fault.empty()) return std::string("not kept, see the terminal");
    return daily.board_answer ? daily.board_answer(kept.id) : std::string();
  });
}

}  // namespace

void RunProgram(const DailyRun* daily) {
  // A run starts from the state of a freshly started program, also when it is not the first.
  ResetGameWorld();
  ResetGameData();
  BuildSprites();
  LoadHighScores();
  // Closing the window leaves the same way as the menu's leave choice: best times saved.
  SetLeaveHandler([] {
    SaveHighScores();
    EndProgram();
  });
  PlayTodaysRunner(daily != nullptr ? std::optional(daily->runner) : std::nullopt);
  ShowIntroBanner();
  ShowTitleScreen();
  MainMenu();
  for (;;) {
    if (daily != nullptr) {
      PlayTodaysGame(*daily);
    } else {
      // The hunter's keys are offered while the field builds up, ready for the first pass.
      AwaitKeys(AwaitedKeys::Arrows, true);
      DrawField();
      PlayGame();
      ShowResult();
    }
    MainMenu();
  }
}

}  // namespace nimbo
