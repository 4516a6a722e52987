// SPDX-License-Identifier: MIT
// The whole program: start-up, the banner, the title, the menu, and then game after game.
#include "program.h"

#include "data/data_lines.h"
#include "data/field_drawing.h"
#include "data/sprites.h"
#include "game/game_state.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "screens/screens.h"

namespace nimbo {

void RunProgram() {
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
  ShowIntroBanner();
  ShowTitleScreen();
  MainMenu();
  for (;;) {
    // The hunter's keys are offered while the field builds up, ready for the first pass.
    AwaitKeys(AwaitedKeys::Arrows, true);
    DrawField();
    PlayGame();
    ShowResult();
    MainMenu();
  }
}

}  // namespace nimbo
