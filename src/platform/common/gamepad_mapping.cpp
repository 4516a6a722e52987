// SPDX-License-Identifier: MIT
#include "platform/common/gamepad_mapping.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "platform/services.h"

namespace nimbo::common {
namespace {

// Each pad has a block of key numbers: one per button, and one more for the stick, which
// is a single key whose text changes with the direction it points in. Pad numbers may
// only grow with each plug; after thousands of plugs the blocks are used again.
constexpr int kStickKey = kPadButtons;
constexpr int kKeysPerPad = kPadButtons + 1;
constexpr int kPadBlocks = 4096;

int KeyNumber(int pad, int control) { return kGamepadKeyBase + std::abs(pad % kPadBlocks) * kKeysPerPad + control; }

int KeyNumber(int pad, PadButton button) { return KeyNumber(pad, static_cast<int>(button)); }

const std::string& ButtonText(PadButton button) {
  switch (button) {
    case PadButton::DpadUp: return kKeyUp;
    case PadButton::DpadLeft: return kKeyLeft;
    case PadButton::DpadRight: return kKeyRight;
    case PadButton::DpadDown: return kKeyDown;
    case PadButton::A: case PadButton::Start: return kKeyEnter;
    case PadButton::B: case PadButton::Back: return kKeyEscape;
  }
  return kKeyEscape;
}

InputEvent KeyPress(int key, std::string text) {
  InputEvent event;
  event.kind = InputEvent::Kind::KeyDown;
  event.key = key;
  event.text = std::move(text);
  return event;
}

// The stick's four directions, in the order that settles a tie on an exact diagonal. Down
// is positive on the vertical axis.
struct StickWay {
  int x, y;
  const std::string* text;
};
const StickWay kStickWays[] = {{0, -1, &kKeyUp}, {-1, 0, &kKeyLeft}, {1, 0, &kKeyRight}, {0, 1, &kKeyDown}};
constexpr int kNoWay = -1;

int PushAlong(const StickWay& way, int x, int y) { return x * way.x + y * way.y; }
int PushAcross(const StickWay& way, int x, int y) { return std::abs(way.x != 0 ? y : x); }

// One direction at a time, the one the stick leans to most. A direction already held
// stays until the stick comes back within the let-go zone or leans clearly (by a quarter)
// more to a side, so a stick held on a diagonal does not flip between its two directions.
int StickWayFor(int held, int x, int y) {
  if (held != kNoWay) {
    const StickWay& way = kStickWays[held];
    const int along = PushAlong(way, x, y);
    if (along >= kStickLetGo && PushAcross(way, x, y) * 4 <= along * 5) return held;
  }
  int chosen = kNoWay;
  int most = kStickPushed - 1;
  for (int i = 0; i < static_cast<int>(std::size(kStickWays)); ++i) {
    const int along = PushAlong(kStickWays[i], x, y);
    if (along > most) {
      most = along;
      chosen = i;
    }
  }
  return chosen;
}

}  // namespace

void GamepadMapper::Press(int pad, PadButton button, std::vector<InputEvent>& events) {
  std::vector<PadButton>& held = pads_[pad].held_buttons;
  if (std::find(held.begin(), held.end(), button) == held.end()) held.push_back(button);
  events.push_back(KeyPress(KeyNumber(pad, button), ButtonText(button)));
}

void GamepadMapper::Release(int pad, PadButton button, std::vector<InputEvent>& events) {
  std::vector<PadButton>& held = pads_[pad].held_buttons;
  held.erase(std::remove(held.begin(), held.end(), button), held.end());
  events.push_back(KeyReleased(KeyNumber(pad, button)));
}

void GamepadMapper::MoveStick(int pad, StickAxis axis, int value, std::vector<InputEvent>& events) {
  Pad& state = pads_[pad];
  (axis == StickAxis::X ? state.stick_x : state.stick_y) = value;
  const int way = StickWayFor(state.stick_way, state.stick_x, state.stick_y);
  if (way == state.stick_way) return;
  if (state.stick_way != kNoWay) events.push_back(KeyReleased(KeyNumber(pad, kStickKey)));
  state.stick_way = way;
  if (way != kNoWay) events.push_back(KeyPress(KeyNumber(pad, kStickKey), *kStickWays[way].text));
}

void GamepadMapper::Remove(int pad, std::vector<InputEvent>& events) {
  const auto found = pads_.find(pad);
  if (found == pads_.end()) return;
  for (PadButton button : found->second.held_buttons) events.push_back(KeyReleased(KeyNumber(pad, button)));
  if (found->second.stick_way != kNoWay) events.push_back(KeyReleased(KeyNumber(pad, kStickKey)));
  pads_.erase(found);
}

}  // namespace nimbo::common
