// SPDX-License-Identifier: MIT
// Telling the player why a program of the game cannot go on: on the terminal, and in a
// message box, since players start games from the desktop.
#pragma once

#include <string>

struct SDL_Window;

namespace nimbo::sdl {

// The name the game goes by on the desktop: the window's title and the box's.
inline constexpr char kGameTitle[] = "Pluck the Nimbo";

// The message is UTF-8. The box belongs to the parent window when there is one. Without a
// desktop the box cannot appear; the terminal has the message already.
void ReportToPlayer(const std::string& message, SDL_Window* parent = nullptr);

}  // namespace nimbo::sdl
