// SPDX-License-Identifier: MIT
// Key texts made from the browser's keyboard events, as the game's keyboard receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/web/web_keys.h"

namespace nimbo::web {
namespace {

BrowserKey Key(const char* code, const char* key) {
  BrowserKey browser_key;
  browser_key.code = code;
  browser_key.key = key;
  return browser_key;
}

// What the keyboard hears, written short: "+" and the key text for a press ("+mod" for a
// modifier), "=" and the typed text, "-" for a release.
std::vector<std::string> Heard(const std::vector<InputEvent>& events) {
  std::vector<std::string> heard;
  for (const InputEvent& event : events) {
    switch (event.kind) {
      case InputEvent::Kind::KeyDown:
        heard.push_back(event.modifier ? "+mod" : "+" + event.text);
        break;
      case InputEvent::Kind::KeyUp:
        heard.push_back("-");
        break;
      case InputEvent::Kind::Text:
        heard.push_back("=" + event.text);
        break;
      case InputEvent::Kind::Quit:
        heard.push_back("quit");
        break;
    }
  }
  return heard;
}

struct KeyCase {
  const char* name;
  BrowserKey key;
  std::vector<std::string> heard;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

BrowserKey With(BrowserKey key, bool ctrl, bool alt, bool meta, bool alt_graph) {
  key.ctrl = ctrl;
  key.alt = alt;
  key.meta = meta;
  key.alt_graph = alt_graph;
  return key;
}

class KeyDownTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDownTest, GivesTheKeyTextOfThePcKeyboard) {
  KeyTranslator keys;
  std::vector<InputEvent> events;
  keys.Down(GetParam().key, events);
  EXPECT_EQ(Heard(events), GetParam().heard);
}

const std::string kHome = std::string("\0G", 2);
const std::string kDelete = std::string("\0S", 2);

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDownTest,
    testing::Values(
        KeyCase{"Up", Key("ArrowUp", "ArrowUp"), {"+" + kKeyUp}},
        KeyCase{"Left", Key("ArrowLeft", "ArrowLeft"), {"+" + kKeyLeft}},
        KeyCase{"Right", Key("ArrowRight", "ArrowRight"), {"+" + kKeyRight}},
        KeyCase{"Down", Key("ArrowDown", "ArrowDown"), {"+" + kKeyDown}},
        KeyCase{"Enter", Key("Enter", "Enter"), {"+\r"}},
        KeyCase{"KeypadEnter", Key("NumpadEnter", "Enter"), {"+\r"}},
        KeyCase{"Esc", Key("Escape", "Escape"), {"+\x1b"}},
        KeyCase{"Backspace", Key("Backspace", "Backspace"), {"+\b"}},
        KeyCase{"Tab", Key("Tab", "Tab"), {"+\t"}},
        KeyCase{"Home", Key("Home", "Home"), {"+" + kHome}},
        KeyCase{"Delete", Key("Delete", "Delete"), {"+" + kDelete}},
        KeyCase{"F1", Key("F1", "F1"), {"+" + std::string("\0;", 2)}},
        KeyCase{"F10", Key("F10", "F10"), {"+" + std::string("\0D", 2)}},
        KeyCase{"F12HasNoPcText", Key("F12", "F12"), {"+"}},
        KeyCase{"Keypad8NumLock", Key("Numpad8", "8"), {"+8"}},
        KeyCase{"Keypad0NumLock", Key("Numpad0", "0"), {"+0"}},
        KeyCase{"Keypad8NoNumLock", Key("Numpad8", "ArrowUp"), {"+" + kKeyUp}},
        KeyCase{"Keypad4NoNumLock", Key("Numpad4", "ArrowLeft"), {"+" + kKeyLeft}},
        KeyCase{"Keypad6NoNumLock", Key("Numpad6", "ArrowRight"), {"+" + kKeyRight}},
        KeyCase{"Keypad2NoNumLock", Key("Numpad2", "ArrowDown"), {"+" + kKeyDown}},
        KeyCase{"Keypad7NoNumLock", Key("Numpad7", "Home"), {"+" + kHome}},
        KeyCase{"Keypad5NoNumLock", Key("Numpad5", "Clear"), {"+"}},
        KeyCase{"KeypadPointNoNumLock", Key("NumpadDecimal", "Delete"), {"+" + kDelete}},
        KeyCase{"KeypadPointNumLock", Key("NumpadDecimal", ","), {"+", "=,"}},
        KeyCase{"KeypadPlus", Key("NumpadAdd", "+"), {"+", "=+"}},
        KeyCase{"Letter", Key("KeyA", "a"), {"+", "=a"}},
        KeyCase{"ShiftedLetter", Key("KeyA", "A"), {"+", "=A"}},
        KeyCase{"Digit", Key("Digit7", "7"), {"+", "=7"}},
        KeyCase{"Space", Key("Space", " "), {"+", "= "}},
        KeyCase{"UUmlaut", Key("BracketLeft", "\xC3\xBC"), {"+", "=\x81"}},
        KeyCase{"SharpS", Key("Minus", "\xC3\x9F"), {"+", "=\xE1"}},
        KeyCase{"EuroHasNoCode", Key("KeyE", "\xE2\x82\xAC"), {"+"}},
        KeyCase{"DeadKeyTypesLater", Key("Equal", "Dead"), {"+"}},
        KeyCase{"CtrlLetterIsAShortcut", With(Key("KeyC", "c"), true, false, false, false), {"+"}},
        KeyCase{"CommandLetterIsAShortcut", With(Key("KeyV", "v"), false, false, true, false), {"+"}},
        KeyCase{"AltGrTypes", With(Key("KeyQ", "@"), true, true, false, true), {"+", "=@"}},
        KeyCase{"LeftShift", Key("ShiftLeft", "Shift"), {"+mod"}},
        KeyCase{"RightCtrl", Key("ControlRight", "Control"), {"+mod"}},
        KeyCase{"LeftAlt", Key("AltLeft", "Alt"), {"+mod"}},
        KeyCase{"AltGr", Key("AltRight", "AltGraph"), {"+mod"}},
        KeyCase{"CapsLock", Key("CapsLock", "CapsLock"), {"+mod"}}),
    [](const testing::TestParamInfo<KeyCase>& param_info) { return std::string(param_info.param.name); });

// The browser repeats a held key on its own; the keyboard makes its own repeats from one
// press and one release, at the same pace as on the desktop.
TEST(WebKeysTest, TheBrowsersRepeatsAreDropped) {
  KeyTranslator keys;
  std::vector<InputEvent> events;
  BrowserKey right = Key("ArrowRight", "ArrowRight");
  keys.Down(right, events);
  right.repeat = true;
  for (int repeat = 0; repeat < 20; ++repeat) keys.Down(right, events);
  BrowserKey letter = Key("KeyA", "a");
  keys.Down(letter, events);
  letter.repeat = true;
  keys.Down(letter, events);
  keys.Up(right, events);
  EXPECT_EQ(Heard(events), (std::vector<std::string>{"+" + kKeyRight, "+", "=a", "-"}));
}

TEST(WebKeysTest, AReleaseNamesThePhysicalKeyOfItsPress) {
  KeyTranslator keys;
  std::vector<InputEvent> events;
  keys.Down(Key("ArrowRight", "ArrowRight"), events);
  keys.Down(Key("Numpad8", "8"), events);
  // NumLock was switched meanwhile: the same key now means something else.
  keys.Up(Key("Numpad8", "ArrowUp"), events);
  keys.Up(Key("ArrowRight", "ArrowRight"), events);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].key, events[1].key);
  EXPECT_EQ(events[3].key, events[0].key);
  EXPECT_NE(events[0].key, events[1].key);
}

// Keys on an on-screen keyboard may come without a code; each key value is then a key.
TEST(WebKeysTest, KeysWithoutACodeAreToldApartByTheirValue) {
  KeyTranslator keys;
  std::vector<InputEvent> events;
  keys.Down(Key("", "a"), events);
  keys.Down(Key("", "b"), events);
  keys.Up(Key("", "a"), events);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_NE(events[0].key, events[2].key);
  EXPECT_EQ(events[4].key, events[0].key);
}

// A held arrow whose release went to another tab or window stops all the same.
TEST(WebKeysTest, LosingTheKeyboardLetsGoOfEveryHeldKey) {
  KeyTranslator keys;
  std::vector<InputEvent> events;
  keys.Down(Key("ArrowRight", "ArrowRight"), events);
  keys.Down(Key("ShiftLeft", "Shift"), events);
  keys.Down(Key("KeyA", "a"), events);
  keys.Up(Key("KeyA", "a"), events);
  const std::vector<int> held = {events[0].key, events[1].key};
  events.clear();
  keys.LetGoOfAll(events);
  std::vector<int> released;
  for (const InputEvent& event : events) {
    EXPECT_EQ(event.kind, InputEvent::Kind::KeyUp);
    released.push_back(event.key);
  }
  std::sort(released.begin(), released.end());
  std::vector<int> expected = held;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(released, expected);
  events.clear();
  keys.LetGoOfAll(events);
  EXPECT_TRUE(events.empty()) << "each key is let go once";
}

}  // namespace
}  // namespace nimbo::web
