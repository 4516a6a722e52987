// SPDX-License-Identifier: MIT
#include "platform/web/web_keys.h"

#include <string_view>

#include "platform/cp437.h"

namespace nimbo::web {
namespace {

std::string ScanCodeText(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

bool IsModifier(std::string_view key) {
  for (const std::string_view name : {"Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "Fn",
                                      "CapsLock", "NumLock", "ScrollLock"}) {
    if (key == name) return true;
  }
  return false;
}

// The text a key has by itself, as the PC keyboard gave it: control characters for
// Enter, Esc, Backspace and Tab, character 0 and the scan code for the cursor block and
// the function keys. The browser names the keypad's keys by what NumLock makes of them,
// so the keypad's 8 without NumLock is "ArrowUp" and its 5 is "Clear", which gives
// nothing, as on the PC's second cursor block.
std::string KeyDownText(std::string_view key) {
  struct NamedKey {
    std::string_view name;
    int scan_code;
  };
  static constexpr NamedKey kCursorBlock[] = {
      {"ArrowUp", 72}, {"ArrowLeft", 75}, {"ArrowRight", 77}, {"ArrowDown", 80}, {"Home", 71},  {"PageUp", 73},
      {"End", 79},     {"PageDown", 81},  {"Insert", 82},     {"Delete", 83},    {"F1", 59},    {"F2", 60},
      {"F3", 61},      {"F4", 62},        {"F5", 63},         {"F6", 64},        {"F7", 65},    {"F8", 66},
      {"F9", 67},      {"F10", 68},
  };
  if (key == "Enter") return "\r";
  if (key == "Escape") return "\x1b";
  if (key == "Backspace") return "\b";
  if (key == "Tab") return "\t";
  for (const NamedKey& named : kCursorBlock) {
    if (named.name == key) return ScanCodeText(named.scan_code);
  }
  return {};
}

// The keypad's digits with NumLock are keys with a text of their own on the PC, so that
// a held one repeats like Enter does.
bool IsKeypadDigit(const BrowserKey& key) {
  return key.code.size() == 7 && key.code.compare(0, 6, "Numpad") == 0 && key.key.size() == 1 && key.key[0] >= '0' &&
         key.key[0] <= '9';
}

// One character that the key types: the browser names other keys with whole words.
bool TypesOneCharacter(std::string_view key) {
  if (key.empty()) return false;
  const auto first = static_cast<unsigned char>(key[0]);
  const std::size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  return key.size() == length && !(first < 0x20 || first == 0x7F);
}

}  // namespace

int KeyTranslator::KeyNumber(const BrowserKey& key) {
  // Some on-screen keyboards leave the code empty; their key then names itself.
  const std::string name = key.code.empty() ? "key " + key.key : key.code;
  const auto [entry, added] = numbers_.emplace(name, static_cast<int>(numbers_.size()) + 1);
  return entry->second;
}

void KeyTranslator::Down(const BrowserKey& key, std::vector<InputEvent>& events) {
  // The keyboard makes its own repeats, at the same pace in every browser.
  if (key.repeat) return;
  InputEvent press;
  press.kind = InputEvent::Kind::KeyDown;
  press.key = KeyNumber(key);
  held_.insert(press.key);
  press.modifier = IsModifier(key.key);
  if (press.modifier) {
    events.push_back(press);
    return;
  }
  if (IsKeypadDigit(key)) {
    press.text = key.key;
    events.push_back(press);
    return;
  }
  press.text = KeyDownText(key.key);
  events.push_back(press);
  // Ctrl or the Command key with a letter is the browser's shortcut, not typing; AltGr
  // types (some systems report it as Ctrl and Alt together).
  const bool shortcut = (key.ctrl || key.meta) && !key.alt_graph;
  if (!press.text.empty() || shortcut || !TypesOneCharacter(key.key)) return;
  InputEvent typed;
  typed.kind = InputEvent::Kind::Text;
  typed.text = Utf8ToCp437(key.key);
  if (!typed.text.empty()) events.push_back(typed);
}

void KeyTranslator::Up(const BrowserKey& key, std::vector<InputEvent>& events) {
  const int number = KeyNumber(key);
  held_.erase(number);
  events.push_back(KeyReleased(number));
}

void KeyTranslator::LetGoOfAll(std::vector<InputEvent>& events) {
  for (const int number : held_) events.push_back(KeyReleased(number));
  held_.clear();
}

}  // namespace nimbo::web
