// Gamepads as a second keyboard: SDL's game controller events turned into the keyboard's
// InputEvents, so that a held direction repeats and stops exactly like a held arrow key.
// Kept apart from the window so that the mapping can be checked with made-up events.
#pragma once

#include <SDL.h>

#include <map>
#include <vector>

#include "platform/backend.h"

namespace nimbo::sdl {

// Pads send key numbers from here on, past every keyboard scan code, so that a pad's
// release never stops a key held on the keyboard, nor the other way round.
inline constexpr int kGamepadKeyBase = 0x10000;

// The left stick counts as pushed once it is half-way out, and as let go only when it
// is back within a quarter: a stick held near one edge does not flicker on and off.
inline constexpr int kStickPushed = 16'384;
inline constexpr int kStickLetGo = 8'192;

// Starts SDL's game controller subsystem; pads already plugged in then arrive as
// hot-plug events. A machine without one plays on from the keyboard.
void StartGamepads();
// Reads the pads' buttons and sticks and looks for pads plugged in or pulled out; their
// events then come with the window's.
void LookAtGamepads();
// Opens a pad when it is plugged in and closes it when it is pulled out.
void FollowGamepadHotPlug(const SDL_Event& event);

// One translator lives as long as the window. The d-pad and the left stick are the arrow
// keys, A and Start are Enter, B and Back are Esc; the digits stay on the keyboard.
class GamepadTranslator {
 public:
  // Appends the keyboard's view of the event: nothing for events of no concern, a press
  // or a release, or both when the stick swings from one direction to another.
  void Translate(const SDL_Event& event, std::vector<InputEvent>& events);

 private:
  struct Pad {
    int stick_x = 0;
    int stick_y = 0;
    int stick_way = -1;  // the direction the stick holds down, -1 for none
    std::vector<int> held_buttons;  // the buttons with a use, while held
  };

  void PressButton(SDL_JoystickID pad, int button, std::vector<InputEvent>& events);
  void ReleaseButton(SDL_JoystickID pad, int button, std::vector<InputEvent>& events);
  void MoveStick(SDL_JoystickID pad, const SDL_ControllerAxisEvent& motion, std::vector<InputEvent>& events);
  void LetGoOfPad(SDL_JoystickID pad, std::vector<InputEvent>& events);

  std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace nimbo::sdl
