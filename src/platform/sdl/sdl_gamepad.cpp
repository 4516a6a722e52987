// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_gamepad.h"

#include <optional>

namespace nimbo::sdl {
namespace {

using common::PadButton;

// The buttons with a use in the game; nothing for the others.
std::optional<PadButton> ButtonOf(int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return std::nullopt;
  }
}

}  // namespace

// Left to itself, SDL wakes every millisecond while a pad is plugged in, to look at it
// even when the game sleeps; looking at each poll of the game costs nothing while idle.
void StartGamepads() {
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    SDL_Log("no gamepads: %s", SDL_GetError());
  }
}

void LookAtGamepads() { SDL_GameControllerUpdate(); }

void FollowGamepadHotPlug(const SDL_Event& event) {
  if (event.type == SDL_CONTROLLERDEVICEADDED) {
    // A pad already open (the start-up round of plug events can name it again) is left be.
    const SDL_JoystickID pad = SDL_JoystickGetDeviceInstanceID(event.cdevice.which);
    if (SDL_GameControllerFromInstanceID(pad) == nullptr) SDL_GameControllerOpen(event.cdevice.which);
  } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
    if (SDL_GameController* controller = SDL_GameControllerFromInstanceID(event.cdevice.which)) {
      SDL_GameControllerClose(controller);
    }
  }
}

void GamepadTranslator::Translate(const SDL_Event& event, std::vector<InputEvent>& events) {
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
      if (auto button = ButtonOf(event.cbutton.button)) mapper_.Press(event.cbutton.which, *button, events);
      break;
    case SDL_CONTROLLERBUTTONUP:
      if (auto button = ButtonOf(event.cbutton.button)) mapper_.Release(event.cbutton.which, *button, events);
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        mapper_.MoveStick(event.caxis.which, common::StickAxis::X, event.caxis.value, events);
      } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        mapper_.MoveStick(event.caxis.which, common::StickAxis::Y, event.caxis.value, events);
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      mapper_.Remove(event.cdevice.which, events);
      break;
    default:
      break;
  }
}

}  // namespace nimbo::sdl
