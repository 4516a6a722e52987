// SPDX-License-Identifier: MIT
// The pace of the pictures: the game offers its screen after every drawing, many times a
// display refresh; a real display shows at most one picture each refresh, and only the
// pixels that really changed since the last. Pure code, shared by the window and the page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/damage.h"
#include "platform/services.h"

namespace nimbo::common {

// A picture to draw now: the pixels to show (the pacer's own copy, which stays as it is
// until the next picture) and what of them changed since the last picture.
struct DuePicture {
  const std::uint8_t* pixels = nullptr;
  DamageRegion changed;
  // The whole display must be drawn: it was resized, uncovered, or lost a drawing.
  bool whole = false;
  // The display was cleared to black, colour 0: `changed` is all of the picture that is
  // not black, and the display is cleared again before it is drawn.
  bool cleared = false;
};

// Where the picture is not colour 0, a band of text rows at a time: all a display that
// is black already needs drawn.
DamageRegion NotBlack(const std::uint8_t* pixels);

class PicturePacer {
 public:
  void SetRefreshMicros(std::int64_t micros) { refresh_micros_ = micros; }
  // The screen as it is now (it lives as long as the program) and what was drawn since
  // the last offer.
  void Offer(const std::uint8_t* pixels, const DamageRegion& damage);
  // The display lost what it showed, or changed its size: the next picture is drawn whole.
  void DrawWholeNext() { whole_next_ = true; }
  // The display is cleared with the next picture (a canvas given a new size is): that
  // picture needs only what is not black, which for most screens is a small part.
  void DisplayCleared() { cleared_next_ = true; }
  // Hidden (a minimised window), nobody sees the display: the drawing waits until it is
  // shown again, which draws it whole anyway.
  void SetHidden(bool hidden) { hidden_ = hidden; }

  // Something waits to be shown.
  bool Waiting() const;
  // The earliest moment the next picture may be drawn.
  std::int64_t NextDueMicros() const { return last_shown_micros_ + refresh_micros_; }
  // The picture to draw at this moment, if one is waiting and due; nothing when the
  // offered drawing only repeated the pixels already shown.
  std::optional<DuePicture> TakeDue(std::int64_t now);
  // What became of the picture taken: a drawing that did not reach the display is made
  // good by drawing the whole display with the next picture.
  void Drawn(bool reached_display) { whole_next_ = !reached_display; }

 private:
  const std::uint8_t* offered_pixels_ = nullptr;
  DamageRegion offered_damage_;
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> shown_pixels_{};
  bool whole_next_ = true;
  bool cleared_next_ = false;
  bool hidden_ = false;
  std::int64_t refresh_micros_ = 1'000'000 / 60;
  // So long ago that the first picture is due at once.
  std::int64_t last_shown_micros_ = INT64_MIN / 2;
};

}  // namespace nimbo::common
