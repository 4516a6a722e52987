// SPDX-License-Identifier: MIT
// State shared by the service modules of the platform; the game never includes this.
#pragma once

#include <array>
#include <cstdint>

#include "platform/damage.h"
#include "platform/services.h"

namespace nimbo::platform {

struct ScreenState {
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
  bool viewport_set = false;
  int view_x1 = 0, view_y1 = 0, view_x2 = kScreenWidth - 1, view_y2 = kScreenHeight - 1;
  int cursor_row = 1, cursor_column = 1;  // 1-based
  int text_colour = 15;
  // What was drawn since the picture was last offered to the backend.
  DamageRegion damage;
};

ScreenState& Screen();
// One pixel of the screen, in screen coordinates; the caller has clipped it.
inline std::uint8_t& PixelAt(int x, int y) {
  return Screen().pixels[static_cast<std::size_t>(y * kScreenWidth + x)];
}
void ResetScreen();      // the start state: all black, no view window, cursor 1,1, colour 15
// Records that the pixels of the rectangle (screen coordinates) may have changed.
void MarkScreenChanged(const ScreenRect& rect);
// The damage since the last call, which starts a new one.
DamageRegion TakeScreenDamage();

void ResetKeyboard();
void ResetTunes();
void ResetRandom();

// Moves what the backend has seen into the keyboard, offers the picture and handles a
// request to leave. Every poll and wait calls it.
void PumpEvents();

}  // namespace nimbo::platform
