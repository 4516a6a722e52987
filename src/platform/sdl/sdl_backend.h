// SPDX-License-Identifier: MIT
// The real machine: one resizable window with the picture, the keyboard, the clocks and
// the sound device, all through SDL.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/common/picture_layout.h"
#include "platform/common/picture_pacing.h"
#include "platform/common/resize_settling.h"
#include "platform/common/tone_synthesis.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_presenter.h"
#include "platform/sdl/sdl_x_connection.h"

namespace nimbo {

// The window could not be opened (no display, no video driver).
class SdlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the window and the sound start: what the player chose, which the program keeps
// between runs.
struct SdlStart {
  bool fullscreen = false;
  // Nothing: a comfortable size for the desktop.
  std::optional<common::WindowSize> window_size = std::nullopt;
  // Without sound, or at volume 0, no sound device is opened and the tunes are only
  // waited out, so that the game goes on as if they had played.
  bool sound = true;
  int volume = common::kFullVolume;  // of the tunes' full level
};

// A change the player made to the window, for the program to keep: one of the two.
struct WindowChange {
  std::optional<bool> fullscreen = std::nullopt;       // switched with F11 or Alt+Enter
  std::optional<common::WindowSize> size = std::nullopt;  // a resize that has ended
};

class SdlBackend : public Backend {
 public:
  // Opens the window; throws SdlError.
  explicit SdlBackend(const SdlStart& start = {});
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  // The picture the desktop shows for the window (title bar, task switcher).
  void SetWindowIcon(const PictureBlock& icon);
  // Told of each change as the player makes it; a resize still moving when the program
  // ends is told then.
  void WhenPlayerChangesWindow(std::function<void(const WindowChange&)> listener);

  std::int64_t NowMicros() override;
  std::int64_t TimeOfDayMicros() override;
  void SleepUntil(std::int64_t micros) override;
  bool SleepEndsForAllInput() override;
  void PumpInput(std::vector<InputEvent>& events) override;
  void Present(const std::uint8_t* pixels, const DamageRegion& damage) override;
  void PlayTones(const std::vector<Tone>& tones) override;
  void ReportError(const std::string& message) override;

 private:
  void HandleEvent(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void ToggleFullscreen();
  void NoteResize(const SDL_WindowEvent& event);
  void TellSettledResize();
  void ReadRefreshRate();
  bool LeaveRequested() const;
  void CloseRestingSound();
  void ShowPictureIfDue(std::int64_t now);
  bool WindowEventsDue(int timeout_ms);
  void TakeWindowEvents();

  SDL_Window* window_ = nullptr;
  std::unique_ptr<sdl::Presenter> presenter_;
  std::unique_ptr<sdl::XConnection> x_connection_;
  // Showing a picture waits for the display server's answer, which can bring events
  // along that Xlib keeps without a look at the connection: the next look asks SDL.
  bool events_may_wait_ = true;
  std::int64_t events_taken_micros_ = 0;
  common::PicturePacer pictures_;

  std::int64_t start_steady_micros_ = 0;
  std::int64_t start_time_of_day_micros_ = 0;

  sdl::KeyTranslator keys_;
  sdl::GamepadTranslator gamepads_;
  std::vector<InputEvent> events_seen_;

  common::ResizeSettling resize_{{0, 0}};
  std::function<void(const WindowChange&)> window_listener_;

  bool sound_ = true;
  common::ToneSynthesizer synthesizer_;
  // Open only while tunes play and shortly after.
  std::unique_ptr<sdl::AudioOutput> audio_;
  std::int64_t tune_ended_micros_ = 0;
};

}  // namespace nimbo
