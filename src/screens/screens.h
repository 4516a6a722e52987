// SPDX-License-Identifier: MIT
// The screens between the games.
#pragma once

namespace nimbo {

void ShowIntroBanner();
void ShowTitleScreen();
// Returns once the player has chosen to play and answered the game options; the leave
// choice saves the best times and ends the program from inside.
void MainMenu();
void AskGameOptions();

}  // namespace nimbo
