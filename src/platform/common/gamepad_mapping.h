// SPDX-License-Identifier: MIT
// Gamepads as a second keyboard: a pad's buttons and left stick turned into the keyboard's
// InputEvents, so that a held direction repeats and stops exactly like a held arrow key.
// The d-pad and the left stick are the arrow keys, A and Start are Enter, B and Back are
// Esc; the digits stay on the keyboard. Pure code: each backend names its pads' controls
// in these terms.
#pragma once

#include <map>
#include <vector>

#include "platform/backend.h"

namespace nimbo::common {

// The controls with a use in the game; a backend drops every other one.
enum class PadButton { A, B, Back, Start, DpadUp, DpadDown, DpadLeft, DpadRight };
inline constexpr int kPadButtons = 8;
enum class StickAxis { X, Y };

// Pads send key numbers from here on, past every keyboard scan code, so that a pad's
// release never stops a key held on the keyboard, nor the other way round.
inline constexpr int kGamepadKeyBase = 0x10000;
// The left stick counts as pushed once it is half-way out, and as let go only when it
// is back within a quarter: a stick held near one edge does not flicker on and off.
inline constexpr int kStickPushed = 16'384;
inline constexpr int kStickLetGo = 8'192;

// One mapper lives as long as the backend. A pad is any number the backend keeps for it
// while it is plugged in; stick values run from -32768 to 32767, down positive.
class GamepadMapper {
 public:
  void Press(int pad, PadButton button, std::vector<InputEvent>& events);
  void Release(int pad, PadButton button, std::vector<InputEvent>& events);
  // A press or a release, or both when the stick swings from one direction to another.
  void MoveStick(int pad, StickAxis axis, int value, std::vector<InputEvent>& events);
  // A pad pulled out lets go of everything it held.
  void Remove(int pad, std::vector<InputEvent>& events);

 private:
  struct Pad {
    int stick_x = 0;
    int stick_y = 0;
    int stick_way = -1;                   // the direction the stick holds down, -1 for none
    std::vector<PadButton> held_buttons;  // while held
  };
  std::map<int, Pad> pads_;
};

}  // namespace nimbo::common
