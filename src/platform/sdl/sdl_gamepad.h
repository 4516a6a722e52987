// SPDX-License-Identifier: MIT
// Gamepads through SDL's game controllers: opened as they are plugged in, and their events
// turned into the keyboard's InputEvents. Kept apart from the window so that the mapping
// can be checked with made-up events.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/backend.h"
#include "platform/common/gamepad_mapping.h"

namespace nimbo::sdl {

// Starts SDL's game controller subsystem; pads already plugged in then arrive as
// hot-plug events. A machine without one plays on from the keyboard.
void StartGamepads();
// Reads the pads' buttons and sticks and looks for pads plugged in or pulled out; their
// events then come with the window's.
void LookAtGamepads();
// Opens a pad when it is plugged in and closes it when it is pulled out.
void FollowGamepadHotPlug(const SDL_Event& event);

// One translator lives as long as the window: it names SDL's buttons and axes for the
// game's own mapping (platform/common/gamepad_mapping.h).
class GamepadTranslator {
 public:
  // Appends the keyboard's view of the event: nothing for events of no concern, a press
  // or a release, or both when the stick swings from one direction to another.
  void Translate(const SDL_Event& event, std::vector<InputEvent>& events);

 private:
  common::GamepadMapper mapper_;
};

}  // namespace nimbo::sdl
