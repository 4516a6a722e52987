// The real machine: one resizable window with the picture, the keyboard, the clocks and
// the sound device, all through SDL.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_layout.h"

namespace nimbo {

// The window could not be opened (no display, no video driver).
class SdlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SdlBackend : public Backend {
 public:
  // Opens the window at a comfortable size for the desktop; throws SdlError.
  SdlBackend();
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  // The picture the desktop shows for the window (title bar, task switcher).
  void SetWindowIcon(const PictureBlock& icon);

  std::int64_t NowMicros() override;
  std::int64_t TimeOfDayMicros() override;
  void SleepUntil(std::int64_t micros) override;
  void PumpInput(std::vector<InputEvent>& events) override;
  void Present(const std::uint8_t* pixels, std::uint64_t version) override;
  void PlayTones(const std::vector<Tone>& tones) override;
  void ReportError(const std::string& message) override;

 private:
  void CreateTextures();
  void DestroyTextures();
  void HandleEvent(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void ToggleFullscreen();
  void ReadRefreshRate();
  bool PictureWaiting() const;
  bool LeaveRequested() const;
  void ShowPictureIfDue(std::int64_t now);
  void ShowPicture();
  void CopyPictureToTexture();
  void EnlargeSharply(const sdl::PictureLayout& layout);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  // The 320 x 200 picture in full colour, and that picture enlarged by whole factors.
  SDL_Texture* picture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  int sharp_scale_x_ = 0, sharp_scale_y_ = 0;
  std::array<std::uint32_t, 256> colours_{};

  // The machine's screen as last offered; it lives as long as the program, so the newest
  // picture is always shown, even one offered while a refresh was not yet due.
  const std::uint8_t* offered_pixels_ = nullptr;
  std::uint64_t offered_version_ = 0;
  // What the window shows, kept to tell a real change from a redraw of the same pixels.
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> shown_pixels_{};
  std::uint64_t shown_version_ = 0;
  bool window_needs_drawing_ = true;
  std::int64_t last_shown_micros_ = 0;
  std::int64_t refresh_micros_ = 1'000'000 / 60;

  std::int64_t start_steady_micros_ = 0;
  std::int64_t start_time_of_day_micros_ = 0;

  sdl::KeyTranslator keys_;
  sdl::GamepadTranslator gamepads_;
  std::vector<InputEvent> events_seen_;

  sdl::ToneSynthesizer synthesizer_;
  std::unique_ptr<sdl::AudioOutput> audio_;
};

}  // namespace nimbo
