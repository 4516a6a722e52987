// SPDX-License-Identifier: MIT
#include "platform/common/picture_pacing.h"

#include <algorithm>

namespace nimbo::common {

void PicturePacer::Offer(const std::uint8_t* pixels, const DamageRegion& damage) {
  offered_pixels_ = pixels;
  offered_damage_.Add(damage);
}

bool PicturePacer::Waiting() const {
  return offered_pixels_ != nullptr && !hidden_ && (!offered_damage_.Empty() || whole_next_);
}

std::optional<DuePicture> PicturePacer::TakeDue(std::int64_t now) {
  if (!Waiting() || now < NextDueMicros()) return std::nullopt;
  // The game redraws its pieces on every pass, mostly with the same pixels; drawing the
  // display again for those would keep the processor busy for nothing.
  DuePicture picture{shown_pixels_.data(), ChangedPixels(offered_damage_, shown_pixels_.data(), offered_pixels_),
                     whole_next_};
  offered_damage_.Clear();
  if (picture.changed.Empty() && !picture.whole) return std::nullopt;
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
