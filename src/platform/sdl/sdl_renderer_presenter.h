// SPDX-License-Identifier: MIT
// The picture drawn through SDL's renderer, for video drivers without a framebuffer of
// the window's own: the picture enlarged by whole factors into a texture with hard
// edges, that texture smoothed into the window.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "platform/common/picture_layout.h"
#include "platform/sdl/sdl_presenter.h"

namespace nimbo::sdl {

class RendererPresenter : public Presenter {
 public:
  // Throws SdlError when the window cannot be drawn in.
  explicit RendererPresenter(SDL_Window* window);
  ~RendererPresenter() override;
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  // The renderer redraws the whole window every time.
  bool Show(const std::uint8_t* picture, const DamageRegion& damage, bool whole_window) override;
  void DeviceReset() override;

 private:
  void CreateTextures();
  void DestroyTextures();
  bool CopyPictureToTexture(const std::uint8_t* picture);
  void EnlargeSharply(const common::PictureLayout& layout);

  SDL_Renderer* renderer_ = nullptr;
  // The 320 x 200 picture in full colour, and that picture enlarged by whole factors.
  SDL_Texture* picture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  int sharp_scale_x_ = 0, sharp_scale_y_ = 0;
  std::array<std::uint32_t, 256> colours_{};
};

}  // namespace nimbo::sdl
