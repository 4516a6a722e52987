#include "platform/sdl/sdl_gamepad.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "platform/services.h"

namespace nimbo::sdl {
namespace {

// Each pad has a block of key numbers: one per button, and one more for the stick, which
// is a single key whose text changes with the direction it points in. Instance numbers
// only grow with each plug; after thousands of plugs the blocks are used again.
constexpr int kStickKey = SDL_CONTROLLER_BUTTON_MAX;
constexpr int kKeysPerPad = SDL_CONTROLLER_BUTTON_MAX + 1;
constexpr int kPadBlocks = 4096;

int KeyNumber(SDL_JoystickID pad, int control) {
  return kGamepadKeyBase + static_cast<int>(pad % kPadBlocks) * kKeysPerPad + control;
}

// The key text a button gives; empty for the buttons the game has no use for.
std::string ButtonText(int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return kKeyUp;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kKeyLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kKeyRight;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kKeyDown;
    case SDL_CONTROLLER_BUTTON_A: case SDL_CONTROLLER_BUTTON_START: return kKeyEnter;
    case SDL_CONTROLLER_BUTTON_B: case SDL_CONTROLLER_BUTTON_BACK: return kKeyEscape;
    default: return {};
  }
}

InputEvent Press(int key, std::string text) {
  InputEvent event;
  event.kind = InputEvent::Kind::KeyDown;
  event.key = key;
  event.text = std::move(text);
  return event;
}

InputEvent Release(int key) {
  InputEvent event;
  event.kind = InputEvent::Kind::KeyUp;
  event.key = key;
  return event;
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
      PressButton(event.cbutton.which, event.cbutton.button, events);
      break;
    case SDL_CONTROLLERBUTTONUP:
      ReleaseButton(event.cbutton.which, event.cbutton.button, events);
      break;
    case SDL_CONTROLLERAXISMOTION:
      MoveStick(event.caxis.which, event.caxis, events);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      LetGoOfPad(event.cdevice.which, events);
      break;
    default:
      break;
  }
}

void GamepadTranslator::PressButton(SDL_JoystickID pad, int button, std::vector<InputEvent>& events) {
  std::string text = ButtonText(button);
  if (text.empty()) return;
  std::vector<int>& held = pads_[pad].held_buttons;
  if (std::find(held.begin(), held.end(), button) == held.end()) held.push_back(button);
  events.push_back(Press(KeyNumber(pad, button), std::move(text)));
}

void GamepadTranslator::ReleaseButton(SDL_JoystickID pad, int button, std::vector<InputEvent>& events) {
  if (ButtonText(button).empty()) return;
  std::vector<int>& held = pads_[pad].held_buttons;
  held.erase(std::remove(held.begin(), held.end(), button), held.end());
  events.push_back(Release(KeyNumber(pad, button)));
}

namespace {

// The stick's four directions, in the order that settles a tie on an exact diagonal. Down
// is positive on SDL's vertical axis.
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

void GamepadTranslator::MoveStick(SDL_JoystickID pad, const SDL_ControllerAxisEvent& motion,
                                  std::vector<InputEvent>& events) {
  Pad& state = pads_[pad];
  if (motion.axis == SDL_CONTROLLER_AXIS_LEFTX) {
    state.stick_x = motion.value;
  } else if (motion.axis == SDL_CONTROLLER_AXIS_LEFTY) {
    state.stick_y = motion.value;
  } else {
    return;
  }
  const int way = StickWayFor(state.stick_way, state.stick_x, state.stick_y);
  if (way == state.stick_way) return;
  if (state.stick_way != kNoWay) events.push_back(Release(KeyNumber(pad, kStickKey)));
  state.stick_way = way;
  if (way != kNoWay) events.push_back(Press(KeyNumber(pad, kStickKey), *kStickWays[way].text));
}

void GamepadTranslator::LetGoOfPad(SDL_JoystickID pad, std::vector<InputEvent>& events) {
  const auto found = pads_.find(pad);
  if (found == pads_.end()) return;
  for (int button : found->second.held_buttons) events.push_back(Release(KeyNumber(pad, button)));
  if (found->second.stick_way != kNoWay) events.push_back(Release(KeyNumber(pad, kStickKey)));
  pads_.erase(found);
}

}  // namespace nimbo::sdl
