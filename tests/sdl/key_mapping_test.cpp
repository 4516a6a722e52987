// SPDX-License-Identifier: MIT
// Key texts made from SDL's keyboard events, as the game's keyboard receives them.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "platform/sdl/sdl_keys.h"
#include "platform/services.h"

namespace nimbo::sdl {
namespace {

// Feeds hand-made SDL events to a KeyTranslator and checks the optional InputEvent that comes
// back, where an empty result means the game hears nothing. The builders start from a zeroed event
// and fill in the fields the tests vary, so no real keyboard is involved. A key press carries the
// scan code as its key number and, for keys that type no text of their own, the key text; letters
// arrive in a separate text event. The translator remembers earlier events, because a text event
// can pass or be dropped depending on the key press before it. The order of calls within a test
// therefore matters, and the table cases each start with a new translator.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, SDL_Scancode scan_code, Uint16 mod = KMOD_NONE,
                   Uint8 repeat = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scan_code;
  event.key.keysym.mod = mod;
  event.key.repeat = repeat;
  return event;
}

SDL_Event KeyDown(SDL_Keycode sym, SDL_Scancode scan_code, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  return KeyEvent(SDL_KEYDOWN, sym, scan_code, mod, repeat);
}

// SDL delivers typed text as UTF-8 in a fixed array inside the event. Copying one byte less than
// the array holds leaves the last byte at the zero set above, so the text stays terminated even
// when it is cut.
SDL_Event TextInput(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  SDL_Scancode scan_code;
  Uint16 mod;
  // This is a std::string because the extended keys begin with a zero byte: Delete is the two
  // bytes 0 and 'S', which a plain C string would end before the first character. Empty means the
  // press is still reported, but without text.
  std::string text;
  bool modifier;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyDownTextTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDownTextTest, GivesTheKeyTextOfThePcKeyboard) {
  const KeyCase& c = GetParam();
  // A new translator for each case keeps a press in one row from affecting the next.
  KeyTranslator keys;
  const auto event = keys.Translate(KeyDown(c.sym, c.scan_code, c.mod));
  // The event must exist even where the expected text is empty, as for the letter and the
  // modifiers. The assertion also stops the test before the optional is read below.
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind, InputEvent::Kind::KeyDown);
  // The key number is the scan code and not the symbol, so it names the physical key whatever Num
  // Lock or Shift make of it.
  EXPECT_EQ(event->key, static_cast<int>(c.scan_code));
  EXPECT_EQ(event->text, c.text);
  EXPECT_EQ(event->modifier, c.modifier);
}

// The keypad rows show that Num Lock decides the text: 8 gives "8" with it and the Up key text
// without it, while 5 without it gives an empty text. Shift held together with Num Lock still
// gives the digit. Modifiers have no text and are the rows that set the modifier flag.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDownTextTest,
    testing::Values(
        KeyCase{"Up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, kKeyUp, false},
        KeyCase{"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, kKeyLeft, false},
        KeyCase{"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, kKeyRight, false},
        KeyCase{"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, kKeyDown, false},
        KeyCase{"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, "\r", false},
        KeyCase{"KeypadEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, "\r", false},
        KeyCase{"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, "\x1b", false},
        KeyCase{"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, "\b", false},
        KeyCase{"Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, "\t", false},
        KeyCase{"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, std::string("\0S", 2), false},
        KeyCase{"F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, std::string("\0;", 2), false},
        KeyCase{"F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, std::string("\0D", 2), false},
        KeyCase{"Keypad8NumLock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, "8", false},
        KeyCase{"Keypad0NumLock", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NUM, "0", false},
        KeyCase{"Keypad5NumLockShift", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NUM | KMOD_LSHIFT, "5", false},
        KeyCase{"Keypad8NoNumLock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, kKeyUp, false},
        KeyCase{"Keypad4NoNumLock", SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NONE, kKeyLeft, false},
        KeyCase{"Keypad6NoNumLock", SDLK_KP_6, SDL_SCANCODE_KP_6, KMOD_NONE, kKeyRight, false},
        KeyCase{"Keypad2NoNumLock", SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NONE, kKeyDown, false},
        KeyCase{"Keypad5NoNumLock", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, "", false},
        KeyCase{"LetterComesAsText", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, "", false},
        KeyCase{"LeftShift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, "", true},
        KeyCase{"RightCtrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, "", true},
        KeyCase{"LeftAlt", SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, "", true},
        KeyCase{"AltGr", SDLK_MODE, SDL_SCANCODE_MODE, KMOD_MODE, "", true}),
    [](const testing::TestParamInfo<KeyCase>& param_info) { return std::string(param_info.param.name); });

TEST(KeyMappingTest, KeyUpNamesThePhysicalKeySoItsRepeatStops) {
  KeyTranslator keys;
  const auto event = keys.Translate(KeyEvent(SDL_KEYUP, SDLK_RIGHT, SDL_SCANCODE_RIGHT));
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind, InputEvent::Kind::KeyUp);
  // KeyDown reports the same number for this key, which lets a release be matched to its press.
  // The text plays no part in that.
  EXPECT_EQ(event->key, static_cast<int>(SDL_SCANCODE_RIGHT));
}

struct TextCase {
  const char* utf8;
  // One byte for each character: the two UTF-8 bytes C3 BC become the single byte 81, and "a"
  // followed by C3 A4 becomes 61 84.
  std::string cp437;  // empty: nothing reaches the keyboard
};

TEST(KeyMappingTest, TypedTextArrivesInCodePage437) {
  const TextCase cases[] = {
      {"a", "a"}, {"Z", "Z"}, {"7", "7"}, {" ", " "}, {"\xC3\xBC", "\x81"},  // ü
      {"\xC3\x9F", "\xE1"},                                                  // ß
      {"a\xC3\xA4", "a\x84"},                                                // aä
      {"\xE2\x82\xAC", ""},                                                  // € has no code
  };
  for (const TextCase& c : cases) {
    KeyTranslator keys;
    const auto event = keys.Translate(TextInput(c.utf8));
    // A character without a code gives no event at all, rather than an event with an empty text.
    if (c.cp437.empty()) {
      EXPECT_FALSE(event.has_value()) << c.utf8;
      continue;
    }
    ASSERT_TRUE(event.has_value()) << c.utf8;
    EXPECT_EQ(event->kind, InputEvent::Kind::Text);
    EXPECT_EQ(event->text, c.cp437) << c.utf8;
  }
}

TEST(KeyMappingTest, TheSystemsRepeatsAndTheTextTheyTypeAreDropped) {
  KeyTranslator keys;
  ASSERT_TRUE(keys.Translate(KeyDown(SDLK_a, SDL_SCANCODE_A)).has_value());
  ASSERT_TRUE(keys.Translate(TextInput("a")).has_value());
  // The final 1 marks a repeat made by the system. The text that follows it on the next line is
  // the same "a" that passed two calls earlier, so it is the repeat before it that gets it
  // dropped.
  EXPECT_FALSE(keys.Translate(KeyDown(SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 1)).has_value());
  EXPECT_FALSE(keys.Translate(TextInput("a")).has_value());
  // An arrow key types nothing, so no text event follows this repeat. The press of b must
  // therefore end the dropping by itself, or the "b" after it would be lost.
  EXPECT_FALSE(keys.Translate(KeyDown(SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, 1)).has_value());
  // A fresh press types again.
  ASSERT_TRUE(keys.Translate(KeyDown(SDLK_b, SDL_SCANCODE_B)).has_value());
  const auto typed = keys.Translate(TextInput("b"));
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->text, "b");
}

TEST(KeyMappingTest, AKeypadDigitArrivesOnceThoughTheSystemTypesItToo) {
  KeyTranslator keys;
  const auto press = keys.Translate(KeyDown(SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NUM));
  ASSERT_TRUE(press.has_value());
  // The digit already travels with the press, so the system's own "7" on the next line would be a
  // second one.
  EXPECT_EQ(press->text, "7");
  EXPECT_FALSE(keys.Translate(TextInput("7")).has_value());
  // Text that is not the keypad's own digit still gets through.
  ASSERT_TRUE(keys.Translate(KeyDown(SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NUM)).has_value());
  // The press before this is the same as the first one, but the text differs. Dropping whatever
  // text comes next would fail here; the translator has to compare it with the digit.
  const auto other = keys.Translate(TextInput("x"));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->text, "x");
}

TEST(KeyMappingTest, FullscreenKeysAreKeptFromTheGame) {
  const SDL_Event f11 = KeyDown(SDLK_F11, SDL_SCANCODE_F11);
  const SDL_Event alt_enter = KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
  const SDL_Event alt_keypad_enter = KeyDown(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT);
  const SDL_Event enter = KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN);
  // The check takes the keyboard part of the event and needs no translator, so it can be asked
  // separately. Either Alt key counts, and Enter without Alt does not.
  EXPECT_TRUE(IsFullscreenToggle(f11.key));
  EXPECT_TRUE(IsFullscreenToggle(alt_enter.key));
  EXPECT_TRUE(IsFullscreenToggle(alt_keypad_enter.key));
  EXPECT_FALSE(IsFullscreenToggle(enter.key));
  KeyTranslator keys;
  EXPECT_FALSE(keys.Translate(f11).has_value());
  // The release of F11 is withheld like its press, so the game never receives a release without a
  // press.
  EXPECT_FALSE(keys.Translate(KeyEvent(SDL_KEYUP, SDLK_F11, SDL_SCANCODE_F11)).has_value());
  EXPECT_FALSE(keys.Translate(alt_enter).has_value());
  EXPECT_TRUE(keys.Translate(enter).has_value());
}

TEST(KeyMappingTest, ClosingCtrlCAndSignalsAskToLeave) {
  KeyTranslator keys;
  // SDL by default turns SIGINT and SIGTERM into this same event, so it stands for signals as well
  // as for closing the window.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  const auto from_quit = keys.Translate(quit);
  ASSERT_TRUE(from_quit.has_value());
  EXPECT_EQ(from_quit->kind, InputEvent::Kind::Quit);
  // Symbol and scan code are the same as for the plain C below; the Ctrl bit alone turns the key
  // into a request to leave.
  const auto from_ctrl_c = keys.Translate(KeyDown(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL));
  ASSERT_TRUE(from_ctrl_c.has_value());
  EXPECT_EQ(from_ctrl_c->kind, InputEvent::Kind::Quit);
  const auto plain_c = keys.Translate(KeyDown(SDLK_c, SDL_SCANCODE_C));
  ASSERT_TRUE(plain_c.has_value());
  EXPECT_EQ(plain_c->kind, InputEvent::Kind::KeyDown);
}

// Events of other kinds must give an empty result instead of a key with default values.
TEST(KeyMappingTest, MouseAndWindowEventsAreNoKeys) {
  KeyTranslator keys;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  SDL_Event window{};
  window.type = SDL_WINDOWEVENT;
  EXPECT_FALSE(keys.Translate(motion).has_value());
  EXPECT_FALSE(keys.Translate(window).has_value());
}

}  // namespace
}  // namespace nimbo::sdl
