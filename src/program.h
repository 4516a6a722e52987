// SPDX-License-Identifier: MIT
// The whole program, joining the game, its screens and its best times on whatever machine
// the backend brings: the window on the desktop, the page in a browser, or the tests'.
#pragma once

namespace nimbo {

// Start-up, banner, title, menu, and games until the player leaves. Ends by EndProgram
// (ProgramEnd is thrown); the caller catches it.
void RunProgram();

}  // namespace nimbo
