// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_message.h"

#include <SDL.h>

#include <cstdio>

namespace nimbo::sdl {

// Writes the terminal line first, because the message box holds up the calling thread until the
// player closes it.
void ReportToPlayer(const std::string& message, SDL_Window* parent) {
  std::fprintf(stderr, "%s: %s\n", kGameTitle, message.c_str());
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kGameTitle, message.c_str(), parent);
}

}  // namespace nimbo::sdl
