// SPDX-License-Identifier: MIT
// How the picture gets into the window. Where the video driver gives the window a
// framebuffer of its own (X11's shared-memory images), the picture is scaled straight
// into it and only the changed rectangles are pushed; elsewhere (Wayland) SDL's renderer
// draws the whole window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "platform/damage.h"

namespace nimbo::sdl {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the picture: the window pixels of the damaged rectangles, or the whole window.
  // False when the window could not be drawn in, so that it is drawn whole next time.
  virtual bool Show(const std::uint8_t* picture, const DamageRegion& damage, bool whole_window) = 0;
  // The graphics device was lost and everything made on it with it.
  virtual void DeviceReset() {}
};

// The window's own framebuffer where it has one and the player has not asked for the
// accelerated one, otherwise the renderer. Throws SdlError when neither can draw.
std::unique_ptr<Presenter> OpenPresenter(SDL_Window* window);

}  // namespace nimbo::sdl
