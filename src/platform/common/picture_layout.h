// SPDX-License-Identifier: MIT
// Where the 320 x 200 picture goes in the window. The picture keeps the 4:3 shape it had
// on its monitor, each pixel 1.2 times as high as wide. It is first enlarged by a whole
// factor with hard pixel edges and only the small remaining stretch is smoothed, so it
// looks crisp at any window size; the rest of the window stays black.
#pragma once

#include <optional>

#include "platform/common/window_size.h"

namespace nimbo::common {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct PictureLayout {
  // The whole factors of the sharp enlargement, across and down; never below 1.
  int scale_x = 1;
  int scale_y = 1;
  // Where the smoothed picture lands in the window: the largest 4:3 rectangle that fits,
  // centred.
  PixelRect destination;
  bool operator==(const PictureLayout&) const = default;
};

PictureLayout FitPicture(int window_width, int window_height);

// The size the window opens at: the largest whole multiple of 320 x 240 that takes at
// most 80 % of the usable desktop each way, so it is big but leaves room for the rest.
WindowSize InitialWindowSize(int usable_width, int usable_height);

// The size the window opens at when the player chose one before: that size, kept within
// the smallest window and the usable desktop, which may have shrunk since.
WindowSize StartWindowSize(std::optional<WindowSize> chosen, int usable_width, int usable_height);

}  // namespace nimbo::common
