// SPDX-License-Identifier: MIT
// The part of the screen drawn since the picture was last shown: a few rectangles, so
// that the window redraws and pushes only those. Two rectangles become one when that
// adds few pixels that were not drawn; past a few dozen the region becomes the whole
// screen, which is then no dearer than keeping count.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace nimbo {

// A rectangle of screen pixels; an empty one has no width or no height.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  int Right() const { return x + width; }    // one past the last column
  int Bottom() const { return y + height; }  // one past the last row
  bool Contains(int px, int py) const { return px >= x && px < Right() && py >= y && py < Bottom(); }
  bool operator==(const ScreenRect&) const = default;
};

class DamageRegion {
 public:
  // Beyond this many separate rectangles the whole screen counts as drawn.
  static constexpr int kMaxRects = 32;
  // Two rectangles become one when that adds at most this many pixels not drawn: a
  // letter's old and new place merge, the four sides of a large frame stay apart, and so
  // do letters a few pixels apart: a picture pixel drawn for nothing is some twenty window
  // pixels to scale and push, where one more rectangle costs little.
  static constexpr int kMergeWaste = 64;

  // Adds the rectangle, cut to the screen.
  void Add(ScreenRect rect);
  void Add(const DamageRegion& other);
  void AddWholeScreen();
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  bool Contains(int x, int y) const;
  // How many pixels the rectangles cover (overlaps counted once per rectangle).
  int Area() const;
  std::span<const ScreenRect> Rects() const { return {rects_.data(), static_cast<std::size_t>(count_)}; }

 private:
  std::array<ScreenRect, kMaxRects> rects_{};
  int count_ = 0;
};

// The rectangles of the damage, each cut down to the pixels that really differ between
// the picture last shown and the new one; rectangles without a change are dropped.
// Both pictures are the screen's 320 x 200 colour indices.
DamageRegion ChangedPixels(const DamageRegion& damage, const std::uint8_t* shown, const std::uint8_t* now);

}  // namespace nimbo
