// SPDX-License-Identifier: MIT
#include "platform/web/web_gamepads.h"

#include <algorithm>
#include <cmath>

namespace nimbo::web {
namespace {

using common::PadButton;

// Where the standard layout puts the buttons with a use in the game, in the order of
// PadButton: A, B, Back (Select), Start, then the d-pad up, down, left, right.
constexpr int kStandardIndex[common::kPadButtons] = {0, 1, 8, 9, 12, 13, 14, 15};

bool Pressed(const PadReading& reading, int button) { return (reading.buttons >> kStandardIndex[button] & 1u) != 0; }

int StickValue(double position) {
  return static_cast<int>(std::lround(std::clamp(position, -1.0, 1.0) * 32767.0));
}

}  // namespace

void GamepadWatcher::Unplug(Slot& slot, std::vector<InputEvent>& events) {
  if (slot.pad >= 0) mapper_.Remove(slot.pad, events);
  slot = Slot{};
}

void GamepadWatcher::Look(const std::vector<PadReading>& slots, std::vector<InputEvent>& events) {
  if (slots_.size() < slots.size()) slots_.resize(slots.size());
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    Slot& slot = slots_[index];
    const PadReading now = index < slots.size() ? slots[index] : PadReading{};
    if (!now.connected) {
      Unplug(slot, events);
      continue;
    }
    if (slot.pad < 0) slot.pad = next_pad_++;
    for (int button = 0; button < common::kPadButtons; ++button) {
      if (Pressed(now, button) == Pressed(slot.last, button)) continue;
      if (Pressed(now, button)) {
        mapper_.Press(slot.pad, static_cast<PadButton>(button), events);
      } else {
        mapper_.Release(slot.pad, static_cast<PadButton>(button), events);
      }
    }
    if (StickValue(now.stick_x) != StickValue(slot.last.stick_x)) {
      mapper_.MoveStick(slot.pad, common::StickAxis::X, StickValue(now.stick_x), events);
    }
    if (StickValue(now.stick_y) != StickValue(slot.last.stick_y)) {
      mapper_.MoveStick(slot.pad, common::StickAxis::Y, StickValue(now.stick_y), events);
    }
    slot.last = now;
  }
}

}  // namespace nimbo::web
