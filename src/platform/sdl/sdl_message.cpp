#include "platform/sdl/sdl_message.h"

#include <SDL.h>

#include <cstdio>

namespace nimbo::sdl {

void ReportToPlayer(const std::string& message) {
  std::fprintf(stderr, "Pluck the Nimbo: %s\n", message.c_str());
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Pluck the Nimbo", message.c_str(), nullptr);
}

}  // namespace nimbo::sdl
