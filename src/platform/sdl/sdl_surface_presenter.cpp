// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_surface_presenter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/common/picture_pacing.h"
#include "platform/services.h"

namespace nimbo::sdl {

std::unique_ptr<SurfacePresenter> SurfacePresenter::Open(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return nullptr;
  return std::unique_ptr<SurfacePresenter>(new SurfacePresenter(window));
}

void SurfacePresenter::TakeColours(const SDL_PixelFormat& format) {
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t argb = PaletteArgb(i);
    colours_[static_cast<std::size_t>(i)] = SDL_MapRGB(&format, static_cast<Uint8>(argb >> 16),
                                                       static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb));
  }
  colours_format_ = format.format;
}

// A framebuffer SDL has just made is new memory from the system (a shared-memory image,
// or a large allocation), which the system hands out zeroed and keeps out of memory until
// it is first touched. Where black is zero, such a framebuffer needs only the picture's
// other colours drawn: painting it black would only make every page of it resident,
// though the banner and the menu cover little of it.
bool SurfacePresenter::FreshAndBlack(const SDL_Surface& surface) const {
  if (surface.pixels == drawn_pixels_ || colours_[0] != 0) return false;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(surface.pixels) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(surface.pixels) + static_cast<std::uintptr_t>(surface.pitch) * surface.h;
  std::vector<unsigned char> resident((end - start + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(start), end - start, resident.data()) != 0) return false;
  for (const unsigned char state : resident) {
    if ((state & 1) != 0) return false;
  }
  return true;
}

bool SurfacePresenter::Show(const std::uint8_t* picture, const DamageRegion& damage, bool whole_window) {
  // A resize makes SDL hand out a new surface, of the new size.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return false;
  if (surface->format->format != colours_format_) TakeColours(*surface->format);
  if (surface->w != scaler_.WindowWidth() || surface->h != scaler_.WindowHeight()) whole_window = true;
  scaler_.SetWindowSize(surface->w, surface->h);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const common::WindowPixels pixels{static_cast<std::uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch};
  pushed_.clear();
  if (whole_window && FreshAndBlack(*surface)) {
    const DamageRegion coloured = common::NotBlack(picture);
    for (const ScreenRect& rect : coloured.Rects()) scaler_.DrawRect(picture, colours_, rect, pixels);
  } else if (whole_window) {
    scaler_.DrawWindow(picture, colours_, pixels);
  } else {
    for (const ScreenRect& rect : damage.Rects()) {
      const common::PixelRect drawn = scaler_.DrawRect(picture, colours_, rect, pixels);
      if (drawn.width > 0 && drawn.height > 0) pushed_.push_back({drawn.x, drawn.y, drawn.width, drawn.height});
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  drawn_pixels_ = surface->pixels;
  if (whole_window) {
    SDL_UpdateWindowSurface(window_);
  } else if (!pushed_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, pushed_.data(), static_cast<int>(pushed_.size()));
  }
  return true;
}

}  // namespace nimbo::sdl
