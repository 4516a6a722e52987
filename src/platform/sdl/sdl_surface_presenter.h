// SPDX-License-Identifier: MIT
// The picture scaled into the window's own framebuffer; only what changed is pushed.
#pragma once

#include <SDL.h>

#include <memory>
#include <vector>

#include "platform/common/picture_scaler.h"
#include "platform/sdl/sdl_presenter.h"

namespace nimbo::sdl {

class SurfacePresenter : public Presenter {
 public:
  // No presenter when the window has no framebuffer with 32-bit pixels.
  static std::unique_ptr<SurfacePresenter> Open(SDL_Window* window);

  bool Show(const std::uint8_t* picture, const DamageRegion& damage, bool whole_window) override;

 private:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  void TakeColours(const SDL_PixelFormat& format);
  bool FreshAndBlack(const SDL_Surface& surface) const;

  SDL_Window* window_;
  common::ColourTable colours_{};
  Uint32 colours_format_ = SDL_PIXELFORMAT_UNKNOWN;
  common::PictureScaler scaler_;
  std::vector<SDL_Rect> pushed_;
  const void* drawn_pixels_ = nullptr;  // the framebuffer drawn last
};

}  // namespace nimbo::sdl
