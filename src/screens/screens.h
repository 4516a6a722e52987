// SPDX-License-Identifier: MIT
// The screens between the games.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "game/daily_runner.h"

namespace nimbo {

void ShowIntroBanner();
void ShowTitleScreen();
// Returns once the player has chosen to play and answered the game options; the leave
// choice saves the best times and ends the program from inside.
void MainMenu();
void AskGameOptions();

// Makes every game of the run today's runner, or with nothing the game the player
// chooses: the options screen then shows the day's slowness and field instead of asking,
// and asks once for the player's name for the board.
void PlayTodaysRunner(const std::optional<DailyRunner>& runner);
const std::optional<DailyRunner>& TodaysRunner();
// The name typed for the board, in code page 437; empty until asked.
const std::string& TodaysPlayerName();
void ShowTodaysOptions();
// Below the result: the day, and what the board said of the game ("place 3 of 17", or
// nothing yet, which shows as "not sent yet"), asked again and again until Esc.
void ShowTodaysStanding(const std::function<std::string()>& board_answer);

}  // namespace nimbo
