// SPDX-License-Identifier: MIT
#include "platform/common/picture_pacing.h"

#include <algorithm>

namespace nimbo::common {

void PicturePacer::Offer(const std::uint8_t* pixels, const DamageRegion& damage) {
  offered_pixels_ = pixels;
  offered_damage_.Add(damage);
}

// The bands are cut before they join, since whole-width bands would merge into the whole
// screen.
DamageRegion NotBlack(const std::uint8_t* pixels) {
  // Not const, though never written: so it lies in the zeroed memory the system gives a
  // program, where reading it holds no memory at all; a constant one would be 64 kB of the
  // program's file, read into memory with the first picture.
  static std::array<std::uint8_t, kScreenWidth * kScreenHeight> black{};
  constexpr int kRowHeight = kScreenHeight / kTextRows;
  DamageRegion not_black;
  for (int y = 0; y < kScreenHeight; y += kRowHeight) {
    DamageRegion band;
    band.Add({0, y, kScreenWidth, kRowHeight});
    not_black.Add(ChangedPixels(band, black.data(), pixels));
  }
  return not_black;
}

bool PicturePacer::Waiting() const {
  return offered_pixels_ != nullptr && !hidden_ && (!offered_damage_.Empty() || whole_next_ || cleared_next_);
}

std::optional<DuePicture> PicturePacer::TakeDue(std::int64_t now) {
  if (!Waiting() || now < NextDueMicros()) return std::nullopt;
  DuePicture picture{shown_pixels_.data(), {}, whole_next_ && !cleared_next_, cleared_next_};
  if (picture.cleared) {
    shown_pixels_.fill(0);
    picture.changed = NotBlack(offered_pixels_);
    whole_next_ = false;
    cleared_next_ = false;
  } else {
    // The game redraws its pieces on every pass, mostly with the same pixels; drawing the
    // display again for those would keep the processor busy for nothing.
    picture.changed = ChangedPixels(offered_damage_, shown_pixels_.data(), offered_pixels_);
  }
  offered_damage_.Clear();
  if (picture.changed.Empty() && !picture.whole && !picture.cleared) return std::nullopt;
  for (const ScreenRect& rect : picture.changed.Rects()) {
    for (int y = rect.y; y < rect.Bottom(); ++y) {
      const std::size_t start = static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(rect.x);
      std::copy_n(offered_pixels_ + start, rect.width, shown_pixels_.begin() + static_cast<std::ptrdiff_t>(start));
    }
  }
  last_shown_micros_ = now;
  return picture;
}

}  // namespace nimbo::common
