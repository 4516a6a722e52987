// SPDX-License-Identifier: MIT
// The browser's gamepads as a second keyboard, through the same mapping as the desktop's.
// The Gamepad API is polled: each look compares the pads with the last look. Kept apart
// from the page so that it can be checked with made-up readings.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/common/gamepad_mapping.h"

namespace nimbo::web {

// One slot of navigator.getGamepads() as the page reads it.
struct PadReading {
  bool connected = false;
  std::uint32_t buttons = 0;  // bit i: button i of the standard layout is pressed
  double stick_x = 0;         // the left stick, -1 to 1, down positive
  double stick_y = 0;
};

class GamepadWatcher {
 public:
  void Look(const std::vector<PadReading>& slots, std::vector<InputEvent>& events);

 private:
  struct Slot {
    int pad = -1;  // the mapper's number for the pad in the slot, -1 while empty
    PadReading last;
  };
  void Unplug(Slot& slot, std::vector<InputEvent>& events);

  std::vector<Slot> slots_;
  // A pad plugged into a slot again is a new pad, as on the desktop.
  int next_pad_ = 0;
  common::GamepadMapper mapper_;
};

}  // namespace nimbo::web
