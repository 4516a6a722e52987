// SPDX-License-Identifier: MIT
// Key texts made from SDL's game controller events, as the game's keyboard receives them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/sdl/sdl_gamepad.h"
#include "platform/services.h"
#include "support/virtual_machine.h"

namespace nimbo::sdl {
namespace {

constexpr SDL_JoystickID kPad = 3;

SDL_Event ButtonEvent(Uint32 type, int button, SDL_JoystickID pad = kPad) {
  SDL_Event event{};
  event.type = type;
  event.cbutton.which = pad;
  event.cbutton.button = static_cast<Uint8>(button);
  event.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  return event;
}

SDL_Event ButtonDown(int button, SDL_JoystickID pad = kPad) { return ButtonEvent(SDL_CONTROLLERBUTTONDOWN, button, pad); }
SDL_Event ButtonUp(int button, SDL_JoystickID pad = kPad) { return ButtonEvent(SDL_CONTROLLERBUTTONUP, button, pad); }

SDL_Event AxisMotion(int axis, int value, SDL_JoystickID pad = kPad) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERAXISMOTION;
  event.caxis.which = pad;
  event.caxis.axis = static_cast<Uint8>(axis);
  event.caxis.value = static_cast<Sint16>(value);
  return event;
}

SDL_Event Unplugged(SDL_JoystickID pad = kPad) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERDEVICEREMOVED;
  event.cdevice.which = pad;
  return event;
}

// What the keyboard hears, written short: "+" and the key text for a press, "-" for a
// release; with the key numbers, to check that each release names its press.
struct Heard {
  std::vector<std::string> events;
  std::vector<int> keys;
};

Heard Hear(GamepadTranslator& pads, const std::vector<SDL_Event>& sdl_events) {
  Heard heard;
  std::vector<InputEvent> events;
  for (const SDL_Event& event : sdl_events) pads.Translate(event, events);
  for (const InputEvent& event : events) {
    EXPECT_FALSE(event.modifier);
    if (event.kind == InputEvent::Kind::KeyDown) {
      heard.events.push_back("+" + event.text);
    } else {
      EXPECT_EQ(event.kind, InputEvent::Kind::KeyUp);
      EXPECT_EQ(event.text, "");
      heard.events.push_back("-");
    }
    heard.keys.push_back(event.key);
  }
  return heard;
}

std::vector<std::string> Presses(std::initializer_list<std::string> texts) {
  std::vector<std::string> events;
  for (const std::string& text : texts) events.push_back(text == "-" ? text : "+" + text);
  return events;
}

struct ButtonCase {
  const char* name;
  int button;
  std::string text;  // empty: the game has no use for the button
};

void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.name; }

class GamepadButtonTest : public testing::TestWithParam<ButtonCase> {};

TEST_P(GamepadButtonTest, PressGivesTheKeyTextAndReleaseLetsGoOfTheSameKey) {
  const ButtonCase& c = GetParam();
  GamepadTranslator pads;
  const Heard heard = Hear(pads, {ButtonDown(c.button), ButtonUp(c.button)});
  if (c.text.empty()) {
    EXPECT_TRUE(heard.events.empty());
    return;
  }
  EXPECT_EQ(heard.events, Presses({c.text, "-"}));
  ASSERT_EQ(heard.keys.size(), 2u);
  EXPECT_EQ(heard.keys[0], heard.keys[1]);
  EXPECT_GE(heard.keys[0], common::kGamepadKeyBase);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, GamepadButtonTest,
    testing::Values(ButtonCase{"DpadUp", SDL_CONTROLLER_BUTTON_DPAD_UP, kKeyUp},
                    ButtonCase{"DpadLeft", SDL_CONTROLLER_BUTTON_DPAD_LEFT, kKeyLeft},
                    ButtonCase{"DpadRight", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kKeyRight},
                    ButtonCase{"DpadDown", SDL_CONTROLLER_BUTTON_DPAD_DOWN, kKeyDown},
                    ButtonCase{"A", SDL_CONTROLLER_BUTTON_A, kKeyEnter},
                    ButtonCase{"Start", SDL_CONTROLLER_BUTTON_START, kKeyEnter},
                    ButtonCase{"B", SDL_CONTROLLER_BUTTON_B, kKeyEscape},
                    ButtonCase{"Back", SDL_CONTROLLER_BUTTON_BACK, kKeyEscape},
                    ButtonCase{"X", SDL_CONTROLLER_BUTTON_X, ""},
                    ButtonCase{"Y", SDL_CONTROLLER_BUTTON_Y, ""},
                    ButtonCase{"Guide", SDL_CONTROLLER_BUTTON_GUIDE, ""},
                    ButtonCase{"LeftShoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ""},
                    ButtonCase{"LeftStickClick", SDL_CONTROLLER_BUTTON_LEFTSTICK, ""}),
    [](const testing::TestParamInfo<ButtonCase>& param_info) { return std::string(param_info.param.name); });

// The stick moved from its centre to one place, an axis at a time as SDL reports it.
struct StickCase {
  const char* name;
  int x, y;
  std::string text;  // empty: nothing is pressed
};

void PrintTo(const StickCase& c, std::ostream* out) { *out << c.name; }

class GamepadStickTest : public testing::TestWithParam<StickCase> {};

TEST_P(GamepadStickTest, PushedPastHalfWayGivesTheDirectionItLeansToMost) {
  const StickCase& c = GetParam();
  GamepadTranslator pads;
  const Heard heard = Hear(pads, {AxisMotion(SDL_CONTROLLER_AXIS_LEFTX, c.x), AxisMotion(SDL_CONTROLLER_AXIS_LEFTY, c.y)});
  if (c.text.empty()) {
    EXPECT_TRUE(heard.events.empty());
    return;
  }
  EXPECT_EQ(heard.events, Presses({c.text}));
}

INSTANTIATE_TEST_SUITE_P(
    Pushes, GamepadStickTest,
    testing::Values(StickCase{"Right", 20'000, 0, kKeyRight}, StickCase{"Left", -20'000, 0, kKeyLeft},
                    StickCase{"Up", 0, -20'000, kKeyUp}, StickCase{"Down", 0, 20'000, kKeyDown},
                    StickCase{"FullyLeft", -32'768, 0, kKeyLeft}, StickCase{"FullyDown", 0, 32'767, kKeyDown},
                    StickCase{"JustHalfWay", common::kStickPushed, 0, kKeyRight},
                    StickCase{"MostlyRightABitUp", 25'000, -12'000, kKeyRight},
                    StickCase{"MostlyUpABitLeft", -12'000, -25'000, kKeyUp},
                    StickCase{"Centre", 0, 0, ""}, StickCase{"RestingOffCentre", 3'000, -2'500, ""},
                    StickCase{"JustShortOfHalfWay", common::kStickPushed - 1, 0, ""},
                    StickCase{"ShortOfHalfWayUp", 0, -(common::kStickPushed - 1), ""},
                    StickCase{"DiagonalShortOfHalfWay", 14'000, 14'000, ""}),
    [](const testing::TestParamInfo<StickCase>& param_info) { return std::string(param_info.param.name); });

// The stick walked through a path, each step one axis reported; after each step the
// keyboard hears what the step says.
struct StickStep {
  int axis;
  int value;
  std::vector<std::string> heard;
};

void WalkStick(const std::vector<StickStep>& path) {
  GamepadTranslator pads;
  for (std::size_t i = 0; i < path.size(); ++i) {
    EXPECT_EQ(Hear(pads, {AxisMotion(path[i].axis, path[i].value)}).events, path[i].heard) << "step " << i;
  }
}

constexpr int kX = SDL_CONTROLLER_AXIS_LEFTX;
constexpr int kY = SDL_CONTROLLER_AXIS_LEFTY;

TEST(GamepadStickPathTest, AHeldDirectionLastsUntilTheStickIsBackWithinAQuarter) {
  WalkStick({
      {kX, 20'000, Presses({kKeyRight})},
      {kX, 12'000, {}},  // between a quarter and half-way: still held, no flicker
      {kX, 16'500, {}},
      {kX, common::kStickLetGo, {}},
      {kX, common::kStickLetGo - 1, Presses({"-"})},
      {kX, 16'000, {}},  // not yet half-way again
      {kX, 17'000, Presses({kKeyRight})},
      {kX, 0, Presses({"-"})},
  });
}

TEST(GamepadStickPathTest, OnADiagonalTheHeldDirectionStaysUntilTheOtherLeadsByAQuarter) {
  WalkStick({
      {kX, 20'000, Presses({kKeyRight})},
      {kY, 20'000, {}},  // exactly diagonal
      {kY, 25'000, {}},  // down leads, but by less than a quarter
      {kY, 25'001, Presses({"-", kKeyDown})},
      {kY, 22'000, {}},  // right leads by less than a quarter now: down stays
      {kX, 28'000, Presses({"-", kKeyRight})},
      {kX, 0, Presses({"-", kKeyDown})},
      {kY, 0, Presses({"-"})},
  });
}

TEST(GamepadStickPathTest, ASwingAcrossTheCentreLetsGoAndPressesTheOtherWay) {
  WalkStick({
      {kX, 30'000, Presses({kKeyRight})},
      {kX, -30'000, Presses({"-", kKeyLeft})},
      {kX, 32'767, Presses({"-", kKeyRight})},
  });
}

TEST(GamepadStickPathTest, TheRightStickAndTheTriggersGiveNothing) {
  GamepadTranslator pads;
  const Heard heard = Hear(pads, {AxisMotion(SDL_CONTROLLER_AXIS_RIGHTX, 32'767), AxisMotion(SDL_CONTROLLER_AXIS_RIGHTY, -32'768),
                                  AxisMotion(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32'767),
                                  AxisMotion(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32'767)});
  EXPECT_TRUE(heard.events.empty());
}

TEST(GamepadKeyTest, PadsUseKeyNumbersOfTheirOwnApartFromTheKeyboardAndEachOther) {
  GamepadTranslator pads;
  const Heard heard = Hear(pads, {ButtonDown(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), AxisMotion(kX, 30'000),
                                  ButtonDown(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPad + 1)});
  ASSERT_EQ(heard.keys.size(), 3u);
  for (int key : heard.keys) EXPECT_GE(key, SDL_NUM_SCANCODES);
  EXPECT_NE(heard.keys[0], heard.keys[1]);  // the d-pad and the stick
  EXPECT_NE(heard.keys[0], heard.keys[2]);  // the same button on two pads
}

TEST(GamepadKeyTest, AnUnpluggedPadLetsGoOfEverythingItHeldAndOnlyThat) {
  GamepadTranslator pads;
  Hear(pads, {ButtonDown(SDL_CONTROLLER_BUTTON_A), ButtonDown(SDL_CONTROLLER_BUTTON_DPAD_LEFT), AxisMotion(kY, -30'000),
              ButtonDown(SDL_CONTROLLER_BUTTON_A), ButtonUp(SDL_CONTROLLER_BUTTON_A),
              ButtonDown(SDL_CONTROLLER_BUTTON_B, kPad + 1)});
  const Heard heard = Hear(pads, {Unplugged()});
  EXPECT_EQ(heard.events, Presses({"-", "-"}));  // the d-pad and the stick; A was let go
  // Plugged in again under the same number, the pad starts with nothing held.
  EXPECT_TRUE(Hear(pads, {Unplugged()}).events.empty());
  EXPECT_EQ(Hear(pads, {AxisMotion(kY, -30'000)}).events, Presses({kKeyUp}));
  // The other pad still holds its B.
  EXPECT_EQ(Hear(pads, {Unplugged(kPad + 1)}).events, Presses({"-"}));
}

// A direction held on the pad, through the game's keyboard on the virtual clock: the
// first key at once, repeats from half a second on at 30 a second, and none after the
// direction is let go, whichever way it is let go.
struct HoldCase {
  const char* name;
  std::vector<SDL_Event> hold;
  std::vector<SDL_Event> let_go;
  std::string text;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class GamepadHoldTest : public VirtualMachineTest, public testing::WithParamInterface<HoldCase> {
 protected:
  void Send(double at_seconds, const std::vector<SDL_Event>& sdl_events) {
    std::vector<InputEvent> events;
    for (const SDL_Event& event : sdl_events) pads_.Translate(event, events);
    for (const InputEvent& event : events) backend.Schedule(at_seconds, event);
  }

 private:
  GamepadTranslator pads_;
};

TEST_P(GamepadHoldTest, AHeldDirectionRepeatsLikeAHeldArrowKeyAndStopsWhenLetGo) {
  const HoldCase& c = GetParam();
  Send(1.0, c.hold);
  Send(1.99, c.let_go);
  const std::vector<TimedKey> keys = PollUntil(3.0);
  ASSERT_EQ(keys.size(), 16u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double due = i == 0 ? 1.0 : 1.5 + static_cast<double>(i - 1) / 30.0;
    EXPECT_EQ(keys[i].key, c.text);
    EXPECT_GE(keys[i].at_seconds, due - 1e-6) << "key " << i;
    EXPECT_LE(keys[i].at_seconds, due + 2e-4) << "key " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holds, GamepadHoldTest,
    testing::Values(
        HoldCase{"StickRightBackToCentre", {AxisMotion(kX, 24'000)}, {AxisMotion(kX, 2'000)}, kKeyRight},
        HoldCase{"DpadDownReleased", {ButtonDown(SDL_CONTROLLER_BUTTON_DPAD_DOWN)}, {ButtonUp(SDL_CONTROLLER_BUTTON_DPAD_DOWN)}, kKeyDown},
        HoldCase{"StickUpUnplugged", {AxisMotion(kY, -24'000)}, {Unplugged()}, kKeyUp},
        HoldCase{"DpadLeftUnplugged", {ButtonDown(SDL_CONTROLLER_BUTTON_DPAD_LEFT)}, {Unplugged()}, kKeyLeft}),
    [](const testing::TestParamInfo<HoldCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace nimbo::sdl
