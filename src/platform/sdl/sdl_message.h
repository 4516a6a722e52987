// Telling the player why a program of the game cannot go on, before any window is open:
// on the terminal, and in a message box, since players start games from the desktop.
#pragma once

#include <string>

namespace nimbo::sdl {

// The message is UTF-8. Without a desktop the box cannot appear; the terminal has it.
void ReportToPlayer(const std::string& message);

}  // namespace nimbo::sdl
