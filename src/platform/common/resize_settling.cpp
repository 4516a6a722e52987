// SPDX-License-Identifier: MIT
#include "platform/common/resize_settling.h"

namespace nimbo::common {

void ResizeSettling::Seen(WindowSize size, std::int64_t now_micros) {
  if (size == settled_) {
    moving_.reset();
    return;
  }
  if (moving_ == size) return;
  moving_ = size;
  last_change_micros_ = now_micros;
}

std::optional<WindowSize> ResizeSettling::Settle(std::int64_t now_micros) {
  if (!moving_ || now_micros < last_change_micros_ + kSettleMicros) return std::nullopt;
  return SettleNow();
}

std::optional<WindowSize> ResizeSettling::SettleNow() {
  if (!moving_) return std::nullopt;
  settled_ = *moving_;
  moving_.reset();
  return settled_;
}

}  // namespace nimbo::common
