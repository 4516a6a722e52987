// SPDX-License-Identifier: MIT
// Key texts made from the browser's gamepad readings, through the desktop's mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/web/web_gamepads.h"

namespace nimbo::web {
namespace {

// The standard layout's numbers of the buttons the game uses.
constexpr int kA = 0, kB = 1, kX = 2, kBack = 8, kStart = 9, kUp = 12, kDown = 13, kLeft = 14, kRight = 15;

PadReading Pad(std::vector<int> pressed = {}, double x = 0, double y = 0) {
  PadReading reading;
  reading.connected = true;
  for (const int button : pressed) reading.buttons |= 1u << button;
  reading.stick_x = x;
  reading.stick_y = y;
  return reading;
}

// "+" and the key text for a press, "-" for a release, with the key numbers.
struct Heard {
  std::vector<std::string> events;
  std::vector<int> keys;
};

Heard Look(GamepadWatcher& pads, const std::vector<PadReading>& slots) {
  std::vector<InputEvent> events;
  pads.Look(slots, events);
  Heard heard;
  for (const InputEvent& event : events) {
    heard.events.push_back(event.kind == InputEvent::Kind::KeyDown ? "+" + event.text : "-");
    heard.keys.push_back(event.key);
  }
  return heard;
}

TEST(WebGamepadsTest, TheButtonsOfTheStandardLayoutAreTheDesktopsKeys) {
  struct ButtonCase {
    int button;
    std::string text;  // empty: no use in the game
  };
  for (const ButtonCase& c : {ButtonCase{kUp, kKeyUp}, ButtonCase{kDown, kKeyDown}, ButtonCase{kLeft, kKeyLeft},
                              ButtonCase{kRight, kKeyRight}, ButtonCase{kA, kKeyEnter}, ButtonCase{kStart, kKeyEnter},
                              ButtonCase{kB, kKeyEscape}, ButtonCase{kBack, kKeyEscape}, ButtonCase{kX, ""}}) {
    GamepadWatcher pads;
    EXPECT_TRUE(Look(pads, {Pad()}).events.empty()) << c.button;
    const Heard pressed = Look(pads, {Pad({c.button})});
    EXPECT_TRUE(Look(pads, {Pad({c.button})}).events.empty()) << "a held button is pressed once";
    const Heard released = Look(pads, {Pad()});
    if (c.text.empty()) {
      EXPECT_TRUE(pressed.events.empty() && released.events.empty()) << c.button;
      continue;
    }
    EXPECT_EQ(pressed.events, std::vector<std::string>{"+" + c.text}) << c.button;
    ASSERT_EQ(released.events, std::vector<std::string>{"-"}) << c.button;
    EXPECT_EQ(released.keys[0], pressed.keys[0]);
    EXPECT_GE(pressed.keys[0], common::kGamepadKeyBase);
  }
}

// The stick from -1 to 1 is the desktop's -32767 to 32767, with its hysteresis.
TEST(WebGamepadsTest, TheStickIsHeldPastHalfWayAndLetGoWithinAQuarter) {
  GamepadWatcher pads;
  EXPECT_TRUE(Look(pads, {Pad({}, 0.49, 0)}).events.empty());
  EXPECT_EQ(Look(pads, {Pad({}, 0.51, 0)}).events, std::vector<std::string>{"+" + kKeyRight});
  EXPECT_TRUE(Look(pads, {Pad({}, 0.3, 0)}).events.empty());
  EXPECT_EQ(Look(pads, {Pad({}, 0.2, 0)}).events, std::vector<std::string>{"-"});
  EXPECT_EQ(Look(pads, {Pad({}, 0, -1.0)}).events, std::vector<std::string>{"+" + kKeyUp});
  EXPECT_EQ(Look(pads, {Pad({}, 0, 1.0)}).events, (std::vector<std::string>{"-", "+" + kKeyDown}));
}

TEST(WebGamepadsTest, APadPulledOutLetsGoAndOnePluggedInAgainIsANewPad) {
  GamepadWatcher pads;
  const Heard first = Look(pads, {Pad(), Pad({kRight})});
  ASSERT_EQ(first.events, std::vector<std::string>{"+" + kKeyRight});
  EXPECT_EQ(Look(pads, {Pad(), PadReading{}}).events, std::vector<std::string>{"-"});
  const Heard again = Look(pads, {Pad(), Pad({kRight})});
  ASSERT_EQ(again.events, std::vector<std::string>{"+" + kKeyRight});
  EXPECT_NE(again.keys[0], first.keys[0]);
  // A slot the browser no longer lists is a pad pulled out too.
  EXPECT_EQ(Look(pads, {Pad()}).events, std::vector<std::string>{"-"});
}

TEST(WebGamepadsTest, TwoPadsHoldTheirKeysApart) {
  GamepadWatcher pads;
  const Heard both = Look(pads, {Pad({kLeft}), Pad({kLeft})});
  ASSERT_EQ(both.events.size(), 2u);
  EXPECT_NE(both.keys[0], both.keys[1]);
  const Heard one = Look(pads, {Pad(), Pad({kLeft})});
  ASSERT_EQ(one.events, std::vector<std::string>{"-"});
  EXPECT_EQ(one.keys[0], both.keys[0]);
}

}  // namespace
}  // namespace nimbo::web
