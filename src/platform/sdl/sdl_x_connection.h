// SPDX-License-Identifier: MIT
// The display server's connection under the window on X11, looked at without reading it:
// asking SDL for events reads the connection several times even when nothing came, and a
// wait that does that at every wake costs more than drawing the picture. Xlib's names stay
// inside sdl_x_connection.cpp: its macros clash with the game's.
#pragma once

#include <SDL.h>

struct _XDisplay;

namespace nimbo::sdl {

class XConnection {
 public:
  // Not open where the window is not on X11 (Wayland): there only SDL can tell.
  explicit XConnection(SDL_Window* window);
  bool Open() const { return display_ != nullptr; }
  // Whether events wait to be taken in, already read by Xlib or still on the connection;
  // waits up to timeout_ms for them to come.
  bool Waiting(int timeout_ms) const;

 private:
  _XDisplay* display_ = nullptr;
  int socket_ = -1;
};

}  // namespace nimbo::sdl
