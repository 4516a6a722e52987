// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_presenter.h"

#include <cstring>
#include <string>

#include "platform/sdl/sdl_renderer_presenter.h"
#include "platform/sdl/sdl_surface_presenter.h"

namespace nimbo::sdl {
namespace {

bool IsOff(const char* hint) {
  return std::strcmp(hint, "0") == 0 || SDL_strcasecmp(hint, "false") == 0 || SDL_strcasecmp(hint, "software") == 0;
}

// The player's own setting of SDL_FRAMEBUFFER_ACCELERATION holds. Otherwise X11's
// shared-memory images are taken: SDL would put an OpenGL texture behind the window's
// framebuffer, loading a whole graphics driver to show a few changed pixels.
bool WantsOwnFramebuffer() {
  if (const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) return IsOff(hint);
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") return false;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return true;
}

}  // namespace

std::unique_ptr<Presenter> OpenPresenter(SDL_Window* window) {
  if (WantsOwnFramebuffer()) {
    if (std::unique_ptr<Presenter> surface = SurfacePresenter::Open(window)) return surface;
  }
  return std::make_unique<RendererPresenter>(window);
}

}  // namespace nimbo::sdl
