// SPDX-License-Identifier: MIT
// The real window on a private X server: the game runs on the SDL backend as in play,
// behind a thin wrapper that types its keys and, at chosen moments, holds the game inside
// its offer of a picture, waits until the window shows it and compares what the X server
// holds with that picture scaled by the plain reference scaler. Between those moments the
// window is only ever updated where something changed, so a changed rectangle that is
// not pushed shows up as a difference. A resize and a covered window that comes back in
// view must redraw it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/services.h"
#include "program.h"
#include "scores/scores_test_support.h"
#include "support/reference_scaler.h"
#include "support/x_server.h"

// SDL's use of D-Bus keeps one buffer for the life of the process; the leak check of the
// sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace nimbo {
namespace {

using Clock = std::chrono::steady_clock;
// How long the window may take to show a picture.
constexpr auto kDeadline = std::chrono::seconds(10);

// The colours of the window's pixels on a 24-bit X server.
common::ColourTable WindowColours() {
  common::ColourTable colours{};
  for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = PaletteArgb(i) & 0xFFFFFF;
  return colours;
}

// The first pixel where the window differs from the picture scaled, or an empty text.
std::string Difference(const Capture& capture, const std::vector<std::uint8_t>& picture) {
  if (capture.width == 0) return "no picture of the window";
  const common::ReferencePicture expected = common::ReferenceScale(picture.data(), WindowColours(), capture.width, capture.height);
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      const std::uint32_t seen = capture.pixels[static_cast<std::size_t>(y) * capture.width + x];
      if (seen != expected.At(x, y)) {
        char text[160];
        std::snprintf(text, sizeof text, "in a %d x %d window at %d,%d: %06x instead of %06x", capture.width,
                      capture.height, x, y, seen, expected.At(x, y));
        return text;
      }
    }
  }
  return "";
}

struct RunOver {};

// The real window, with keys typed at given moments and looks taken at others. Each look
// runs inside the game's offer of a picture, when the screen is exactly what was offered.
class WatchedWindow : public Backend {
 public:
  struct Look {
    double at_seconds;
    std::string what;
    std::function<void()> before;  // done to the window first, if anything
  };

  WatchedWindow(SdlBackend& real, XLook& x) : real_(real), x_(x) {}
  void Key(double at_seconds, const std::string& key_text) { keys_.push_back({at_seconds, key_text}); }
  void LookAt(Look look) { looks_.push_back(std::move(look)); }
  // The run ends at that moment, or after the last look when the looks ran late: on a
  // slow machine each look may take longer than the time planned for it.
  void EndAt(double at_seconds) { end_seconds_ = at_seconds; }
  const std::vector<std::string>& Results() const { return results_; }
  int LooksTaken() const { return looks_taken_; }

  std::int64_t NowMicros() override { return real_.NowMicros(); }
  std::int64_t TimeOfDayMicros() override { return real_.TimeOfDayMicros(); }
  void SleepUntil(std::int64_t micros) override { real_.SleepUntil(micros); }
  void PumpInput(std::vector<InputEvent>& events) override {
    real_.PumpInput(events);
    if (looks_.empty() && Seconds() >= end_seconds_) throw RunOver{};
    while (!keys_.empty() && Seconds() >= keys_.front().at_seconds) {
      events.push_back({InputEvent::Kind::KeyDown, 1000 + next_key_, keys_.front().text, false});
      events.push_back({InputEvent::Kind::KeyUp, 1000 + next_key_, "", false});
      ++next_key_;
      keys_.erase(keys_.begin());
    }
  }
  void Present(const std::uint8_t* pixels, const DamageRegion& damage) override {
    real_.Present(pixels, damage);
    if (looks_.empty() || Seconds() < looks_.front().at_seconds) return;
    const Look look = looks_.front();
    looks_.erase(looks_.begin());
    ++looks_taken_;
    if (look.before) look.before();
    results_.push_back(look.what + ": " + WaitForTheWindowToShow(pixels));
  }
  void PlayTones(const std::vector<Tone>& tones) override { real_.PlayTones(tones); }
  void ReportError(const std::string& message) override { real_.ReportError(message); }

 private:
  struct TimedKey {
    double at_seconds;
    std::string text;
  };
  double Seconds() { return static_cast<double>(real_.NowMicros()) / 1e6; }

  // Lets the window look after itself until it shows the picture, or the deadline passes.
  std::string WaitForTheWindowToShow(const std::uint8_t* pixels) {
    const std::vector<std::uint8_t> picture(pixels, pixels + kScreenWidth * kScreenHeight);
    const auto deadline = Clock::now() + kDeadline;
    std::string difference = "the game's window is not there";
    while (Clock::now() < deadline) {
      real_.SleepUntil(real_.NowMicros() + 5'000);
      const std::vector<XWindow> windows = x_.GameWindows();
      if (windows.size() != 1) continue;
      difference = Difference(x_.Grab(windows.front()), picture);
      if (difference.empty()) return "shown";
    }
    return difference;
  }

  SdlBackend& real_;
  XLook& x_;
  std::vector<TimedKey> keys_;
  std::vector<Look> looks_;
  std::vector<std::string> results_;
  double end_seconds_ = 60;
  int next_key_ = 0;
  int looks_taken_ = 0;
};

TEST(RealWindowTest, ShowsEveryChangeOfTheGamesPictureAfterResizeAndExposeToo) {
  PrivateXServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  XLook x(server.Display());
  ASSERT_TRUE(x.Open());
  testing::ListFolder folder;
  for (int field = 0; field < kScoreFields; ++field) {
    folder.PutList(field, testing::ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / testing::ListName(field)));
  }

  SdlBackend real;
  WatchedWindow window(real, x);
  std::vector<XWindow> first_window;
  // The banner's ripple, then the title with its wandering letters, the menu's changing
  // colour and a game with the hunter moving: each look comes after many updates of
  // changed rectangles only.
  window.LookAt({0.6, "banner", [&] { first_window = x.GameWindows(); }});
  window.LookAt({1.2, "banner later", {}});
  window.Key(1.5, kKeyEscape);
  window.Key(2.3, kKeyEnter);
  window.LookAt({3.0, "title letters", {}});
  window.LookAt({3.6, "title letters later", {}});
  window.Key(4.0, kKeyEscape);
  window.LookAt({4.6, "menu", {}});
  window.LookAt({5.1, "menu later", {}});
  window.Key(5.5, "1");
  window.Key(6.0, "9");
  window.Key(6.2, kKeyEnter);
  window.Key(6.6, "0");
  window.Key(6.8, kKeyEnter);
  for (int step = 0; step < 12; ++step) window.Key(9.0 + 0.25 * step, step % 4 < 2 ? kKeyRight : kKeyDown);
  window.LookAt({9.6, "a game", {}});
  window.LookAt({10.4, "a game, the hunter moved", {}});
  window.LookAt({11.6, "a game, the hunter moved on", {}});
  window.LookAt({12.0, "resized to 1001 x 777", [&] {
                   for (XWindow w : x.GameWindows()) x.Resize(w, 1001, 777);
                 }});
  window.LookAt({12.6, "after more moves in the resized window", {}});
  window.LookAt({13.0, "covered and in view again", [&] {
                   const XWindow cover = x.Cover();
                   // Covered for certain once the X server shows nothing but the cover.
                   const auto deadline = Clock::now() + kDeadline;
                   while (Clock::now() < deadline) {
                     const Capture screen = x.GrabScreen();
                     if (std::all_of(screen.pixels.begin(), screen.pixels.end(), [](std::uint32_t p) { return p == 0xFFFFFF; })) break;
                   }
                   x.Uncover(cover);
                 }});
  window.LookAt({13.5, "after more moves", {}});
  window.EndAt(14.0);
  UseBackend(window);
  try {
    RunProgram();
  } catch (const RunOver&) {
  }

  EXPECT_EQ(window.LooksTaken(), 13);
  for (const std::string& result : window.Results()) {
    EXPECT_TRUE(result.ends_with(": shown")) << result;
  }
  // Nothing of OpenGL was loaded to show the picture.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : {"libGL", "libEGL", "libLLVM", "_dri.so", "libgallium"}) {
      EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
  }
  // One window, mapped once and never replaced.
  EXPECT_EQ(first_window.size(), 1u);
  EXPECT_EQ(x.GameWindows(), first_window);
  EXPECT_EQ(x.MapsOfOtherWindows(), 1);
}

}  // namespace
}  // namespace nimbo
