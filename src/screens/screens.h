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

// After a capture: the win banner, then for a time that earns a place the congratulation
// and the name of the new entry, saved at once.
void ShowResult();
// The menu's look at one field's list, read as it is on disk now.
void ShowHighScores();
// The question for a player's name at the row and column, asked again until the answer
// has 1 to 10 characters; in_game while a game's result is on.
inline constexpr char kNamePrompt[] = "Dein Name (max.10 Zeichen): ";
inline constexpr int kNamePromptColour = 10;
std::string AskName(int row, int column, bool in_game);
// The hint "(Taste dr\x81cken)" at the row, in the lists' hint colour, then the wait
// for any key; in_game while a game's result is on (the page keeps the screen on then).
void WaitForAnyKeyAt(int row, bool in_game);

}  // namespace nimbo
