// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_x_connection.h"

#include <SDL_syswm.h>
#include <poll.h>

namespace nimbo::sdl {

XConnection::XConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  display_ = info.info.x11.display;
  socket_ = ConnectionNumber(display_);
}

bool XConnection::Waiting(int timeout_ms) const {
  if (QLength(display_) > 0) return true;
  pollfd connection{socket_, POLLIN, 0};
  return poll(&connection, 1, timeout_ms) > 0;
}

}  // namespace nimbo::sdl
