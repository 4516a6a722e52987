// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_renderer_presenter.h"

#include <string>

#include "platform/sdl/sdl_backend.h"
#include "platform/services.h"

namespace nimbo::sdl {
namespace {

SDL_Rect ToSdl(const common::PixelRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}  // namespace

RendererPresenter::RendererPresenter(SDL_Window* window) {
  // No vertical sync: presenting would then block the game's passes. The picture is
  // paced to the display's refresh by hand instead.
  renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr) throw SdlError(std::string("cannot draw in the window: ") + SDL_GetError());
  for (int i = 0; i < 256; ++i) colours_[static_cast<std::size_t>(i)] = PaletteArgb(i);
  CreateTextures();
}

RendererPresenter::~RendererPresenter() {
  DestroyTextures();
  SDL_DestroyRenderer(renderer_);
}

void RendererPresenter::CreateTextures() {
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  if (picture_ == nullptr) throw SdlError(std::string("cannot make the picture: ") + SDL_GetError());
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  sharp_scale_x_ = sharp_scale_y_ = 0;
}

void RendererPresenter::DestroyTextures() {
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  sharp_ = picture_ = nullptr;
}

void RendererPresenter::DeviceReset() {
  DestroyTextures();
  CreateTextures();
}

bool RendererPresenter::Show(const std::uint8_t* picture, const DamageRegion& /*damage*/, bool /*whole_window*/) {
  if (!CopyPictureToTexture(picture)) return false;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const common::PictureLayout layout = common::FitPicture(width, height);
  EnlargeSharply(layout);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect destination = ToSdl(layout.destination);
  SDL_RenderCopy(renderer_, sharp_ != nullptr ? sharp_ : picture_, nullptr, &destination);
  SDL_RenderPresent(renderer_);
  return true;
}

// The screen holds colour indices; the texture takes them through the palette.
bool RendererPresenter::CopyPictureToTexture(const std::uint8_t* picture) {
  void* memory = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &memory, &pitch) != 0) return false;
  for (int y = 0; y < kScreenHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory) + y * pitch);
    const std::uint8_t* source = picture + y * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) row[x] = colours_[source[x]];
  }
  SDL_UnlockTexture(picture_);
  return true;
}

// Draws the picture into a texture whole multiples of its size with hard pixel edges;
// only that texture's way into the window is smoothed. Without render targets the picture
// goes into the window directly, with hard edges.
void RendererPresenter::EnlargeSharply(const common::PictureLayout& layout) {
  if (sharp_ == nullptr || layout.scale_x != sharp_scale_x_ || layout.scale_y != sharp_scale_y_) {
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               kScreenWidth * layout.scale_x, kScreenHeight * layout.scale_y);
    if (sharp_ == nullptr) return;
    SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    sharp_scale_x_ = layout.scale_x;
    sharp_scale_y_ = layout.scale_y;
  }
  SDL_SetRenderTarget(renderer_, sharp_);
  SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
}

}  // namespace nimbo::sdl
