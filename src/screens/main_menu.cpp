// SPDX-License-Identifier: MIT
// The menu between games: "1" plays, "2" shows a best-times list, "3" leaves.
#include <cmath>
#include <string>

#include "platform/services.h"
#include "scores/high_scores.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

// The menu rests one clock step between two polls, the pace of the title's letters,
// so that waiting for a choice leaves the processor idle: "(1)    Play?" still takes a
// new colour about 18 times a second, and a key is answered within a twentieth of a second.
constexpr double kMenuPollPause = kClockTickSeconds;

void DrawMenu() {
  ClearScreen();
  SetTextColour(4);
  PlaceCursor(1, 1);
  PrintText("Welcome!", true);
  PlaceCursor(3, 1);
  PrintText("Do you want to...", true);
  SetTextColour(14);
  PlaceCursor(9, 5);
  PrintText("(2)    look at the highscore?", true);
  SetTextColour(11);
  PlaceCursor(11, 5);
  PrintText("(3)    leave the game?", true);
}

void DrawPlayChoice() {
  SetTextColour(static_cast<int>(std::floor(200 * Random())) + 1);
  PlaceCursor(8, 5);
  PrintText("(1)    Play?", true);
}

}  // namespace

void MainMenu() {
  DrawMenu();
  AwaitKeys(AwaitedKeys::MenuChoice, false);
  for (;;) {
    const std::string key = PollKey();
    if (key == "1") {
      AskGameOptions();
      return;
    }
    if (key == "2") {
      ShowHighScores();
      DrawMenu();
      AwaitKeys(AwaitedKeys::MenuChoice, false);
      continue;
    }
    if (key == "3") {
      SaveHighScores();
      EndProgram();
    }
    DrawPlayChoice();
    Pause(kMenuPollPause);
  }
}

}  // namespace nimbo
