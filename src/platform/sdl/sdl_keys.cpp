// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_keys.h"

#include <string>

#include "platform/cp437.h"

namespace nimbo::sdl {
namespace {

std::string ScanCodeText(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

bool IsModifier(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// With NumLock off the keypad is the PC's second cursor block, as on the original
// keyboard (8 up, 4 left, 6 right, 2 down, 7 Home ...); 5 then gives nothing.
std::string KeypadText(SDL_Keycode sym, bool num_lock) {
  struct KeypadKey {
    SDL_Keycode sym;
    char digit;
    int cursor_scan_code;  // 0: none
  };
  static constexpr KeypadKey kKeypad[] = {
      {SDLK_KP_0, '0', 82}, {SDLK_KP_1, '1', 79}, {SDLK_KP_2, '2', 80}, {SDLK_KP_3, '3', 81},
      {SDLK_KP_4, '4', 75}, {SDLK_KP_5, '5', 0},  {SDLK_KP_6, '6', 77}, {SDLK_KP_7, '7', 71},
      {SDLK_KP_8, '8', 72}, {SDLK_KP_9, '9', 73},
  };
  for (const KeypadKey& key : kKeypad) {
    if (key.sym != sym) continue;
    if (num_lock) return std::string(1, key.digit);
    return key.cursor_scan_code == 0 ? std::string() : ScanCodeText(key.cursor_scan_code);
  }
  // The keypad's point is Del without NumLock; with it, the system types the decimal
  // separator of the player's layout as text.
  if (sym == SDLK_KP_PERIOD && !num_lock) return ScanCodeText(83);
  return {};
}

bool IsKeypadDigit(SDL_Keycode sym) { return sym >= SDLK_KP_1 && sym <= SDLK_KP_0; }

// The text a key has by itself, as the PC keyboard gave it: control characters for
// Enter, Esc, Backspace and Tab, character 0 and the scan code for the cursor block and
// the function keys. Keys with a printable character get it through text input instead.
std::string KeyDownText(const SDL_Keysym& keysym) {
  switch (keysym.sym) {
    case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return "\r";
    case SDLK_ESCAPE: return "\x1b";
    case SDLK_BACKSPACE: return "\b";
    case SDLK_TAB: return "\t";
    case SDLK_UP: return ScanCodeText(72);
    case SDLK_LEFT: return ScanCodeText(75);
    case SDLK_RIGHT: return ScanCodeText(77);
    case SDLK_DOWN: return ScanCodeText(80);
    case SDLK_HOME: return ScanCodeText(71);
    case SDLK_PAGEUP: return ScanCodeText(73);
    case SDLK_END: return ScanCodeText(79);
    case SDLK_PAGEDOWN: return ScanCodeText(81);
    case SDLK_INSERT: return ScanCodeText(82);
    case SDLK_DELETE: return ScanCodeText(83);
    default: break;
  }
  if (keysym.sym >= SDLK_F1 && keysym.sym <= SDLK_F10) {
    return ScanCodeText(59 + static_cast<int>(keysym.sym - SDLK_F1));
  }
  return KeypadText(keysym.sym, (keysym.mod & KMOD_NUM) != 0);
}

// Ctrl+C in the window leaves the game as it does in a terminal.
bool IsLeaveKey(const SDL_Keysym& keysym) {
  return keysym.sym == SDLK_c && (keysym.mod & KMOD_CTRL) != 0 && (keysym.mod & KMOD_ALT) == 0;
}

}  // namespace

bool IsFullscreenToggle(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  if (sym == SDLK_F11) return true;
  return (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT) != 0;
}

std::optional<InputEvent> KeyTranslator::Translate(const SDL_Event& event) {
  InputEvent result;
  switch (event.type) {
    case SDL_QUIT:
      result.kind = InputEvent::Kind::Quit;
      return result;
    case SDL_KEYDOWN: {
      // The system's repeats are dropped together with the text they type: the
      // keyboard makes its own, at the same pace on every desktop.
      if (event.key.repeat != 0) {
        swallow_text_ = SwallowText::kAll;
        return std::nullopt;
      }
      swallow_text_ = SwallowText::kNone;
      if (IsFullscreenToggle(event.key)) return std::nullopt;
      if (IsLeaveKey(event.key.keysym)) {
        result.kind = InputEvent::Kind::Quit;
        return result;
      }
      result.kind = InputEvent::Kind::KeyDown;
      result.key = static_cast<int>(event.key.keysym.scancode);
      result.modifier = IsModifier(event.key.keysym.sym);
      if (!result.modifier) result.text = KeyDownText(event.key.keysym);
      if (IsKeypadDigit(event.key.keysym.sym) && result.text.size() == 1) {
        swallow_text_ = SwallowText::kKeypadDigit;
        keypad_digit_ = result.text[0];
      }
      return result;
    }
    case SDL_KEYUP:
      if (event.key.keysym.sym == SDLK_F11) return std::nullopt;
      result.kind = InputEvent::Kind::KeyUp;
      result.key = static_cast<int>(event.key.keysym.scancode);
      return result;
    case SDL_TEXTINPUT: {
      const std::string typed = event.text.text;
      if (swallow_text_ == SwallowText::kAll) return std::nullopt;
      if (swallow_text_ == SwallowText::kKeypadDigit && typed == std::string(1, keypad_digit_)) {
        swallow_text_ = SwallowText::kNone;
        return std::nullopt;
      }
      result.kind = InputEvent::Kind::Text;
      result.text = Utf8ToCp437(typed);
      if (result.text.empty()) return std::nullopt;
      return result;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace nimbo::sdl
