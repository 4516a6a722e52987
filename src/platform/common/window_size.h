// SPDX-License-Identifier: MIT
// A window's size and its limits, the same for the window that opens and for the size the
// player's settings keep.
#pragma once

namespace nimbo::common {

struct WindowSize {
  int width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The smallest window: the picture at its own size.
inline constexpr int kSmallestWindowWidth = 320;
inline constexpr int kSmallestWindowHeight = 240;
// No display has a side this long; a larger number in the settings is a mistake.
inline constexpr int kLargestWindowSide = 16384;

}  // namespace nimbo::common
