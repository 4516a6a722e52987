// SPDX-License-Identifier: MIT
// Turns SDL's keyboard and window events into the keyboard's InputEvents. Kept apart from
// the window so that the mapping can be checked with made-up events.
#pragma once

#include <SDL.h>

#include <optional>

#include "platform/backend.h"

namespace nimbo::sdl {

// Alt+Enter and F11 switch between window and full screen; the game never sees them.
bool IsFullscreenToggle(const SDL_KeyboardEvent& key);

// One translator lives as long as the window. It remembers what the system is about to
// type that the keyboard already has: the text of a repeat it drops, and a keypad digit
// it has reported itself (with NumLock on the system types that digit too).
class KeyTranslator {
 public:
  // The keyboard's view of the event, or nothing for events it does not care about
  // (the system's own key repeats, mouse, window events, the fullscreen keys).
  std::optional<InputEvent> Translate(const SDL_Event& event);

 private:
  enum class SwallowText { kNone, kKeypadDigit, kAll };
  SwallowText swallow_text_ = SwallowText::kNone;
  char keypad_digit_ = 0;
};

}  // namespace nimbo::sdl
