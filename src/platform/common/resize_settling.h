// SPDX-License-Identifier: MIT
// When a resize of the window has ended. Dragging a border resizes the window many times
// a second; the size the player chose is the one it comes to rest at.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/common/picture_layout.h"

namespace nimbo::common {

class ResizeSettling {
 public:
  // A resize has ended once the size has not changed for this long.
  static constexpr std::int64_t kSettleMicros = 1'000'000;

  // The size the window opened at, which counts as settled.
  explicit ResizeSettling(WindowSize settled) : settled_(settled) {}

  // A size the player gave the window (in a window, not maximised); back at the settled
  // size it is no change at all.
  void Seen(WindowSize size, std::int64_t now_micros);
  // The new size once it has stood still long enough; it is then the settled size.
  std::optional<WindowSize> Settle(std::int64_t now_micros);
  // The new size at once, still moving or not: the player leaves.
  std::optional<WindowSize> SettleNow();

 private:
  WindowSize settled_;
  std::optional<WindowSize> moving_;
  std::int64_t last_change_micros_ = 0;
};

}  // namespace nimbo::common
