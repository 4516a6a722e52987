// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_backend.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/leave_signals.h"
#include "platform/sdl/sdl_message.h"
#include "platform/sdl/sdl_x11_quit.h"
#include "platform/services.h"

namespace nimbo {
namespace {

// SDL is asked at least this often even when the display server brought nothing, for
// what it does on its own at each look (keeping the screen saver away).
constexpr std::int64_t kLongestQuietMicros = 1'000'000;
// While a tune plays, how often the window is looked after.
constexpr std::int64_t kTuneWaitSliceMicros = 5'000;
// A resting sound device still costs: SDL keeps its thread feeding it silence. So the
// device is opened for a tune and closed once no tune has followed for this long; the
// five plays of the best-time tune keep it open from one to the next.
constexpr std::int64_t kSoundRestMicros = 2'000'000;

std::int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t LocalTimeOfDayMicros() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto fraction = std::chrono::duration_cast<std::chrono::microseconds>(
      now - std::chrono::system_clock::from_time_t(seconds));
  return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1'000'000 + fraction.count();
}

}  // namespace

SdlBackend::SdlBackend(const SdlStart& start)
    : sound_(start.sound && start.volume > 0) {
  synthesizer_.SetVolume(start.volume);
  // The desktop finds the window's entry and icon by its class (X11) or app id (Wayland).
  // SDL reads these from the environment; one the player set stays.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", NIMBO_APP_ID, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", NIMBO_APP_ID, 0);
  SDL_SetHint(SDL_HINT_APP_NAME, sdl::kGameTitle);
  // The game's own handlers turn the leave signals into requests to leave (services.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl::WatchForWakeupOfAGoneWindow();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    throw SdlError(std::string("cannot start the video system: ") + SDL_GetError());
  }
  // Without a desktop SDL falls back to drawing into memory, where nobody would see the
  // game waiting for keys.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "offscreen" || driver == "dummy") {
    SDL_Quit();
    throw SdlError("no display to open the window on");
  }
  SDL_Rect usable{0, 0, 1280, 800};
  SDL_GetDisplayUsableBounds(0, &usable);
  // In full screen the window keeps this size for when the player switches back.
  const common::WindowSize size = common::StartWindowSize(start.window_size, usable.w, usable.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (start.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(sdl::kGameTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                             size.height, flags);
  if (window_ == nullptr) {
    const std::string error = SDL_GetError();
    SDL_Quit();
    throw SdlError("cannot open the window: " + error);
  }
  SDL_SetWindowMinimumSize(window_, common::kSmallestWindowWidth, common::kSmallestWindowHeight);
  if (start.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  resize_ = common::ResizeSettling(size);
  try {
    presenter_ = sdl::OpenPresenter(window_);
  } catch (const SdlError&) {
    SDL_DestroyWindow(window_);
    SDL_Quit();
    throw;
  }
  x_connection_ = std::make_unique<sdl::XConnection>(window_);
  ReadRefreshRate();
  SDL_StartTextInput();
  sdl::StartGamepads();

  start_steady_micros_ = SteadyMicros();
  start_time_of_day_micros_ = LocalTimeOfDayMicros();
}

void SdlBackend::SetWindowIcon(const PictureBlock& icon) {
  std::vector<std::uint32_t> argb;
  argb.reserve(icon.pixels.size());
  for (const std::uint8_t index : icon.pixels) argb.push_back(PaletteArgb(index));
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;  // the window keeps the desktop's default icon
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void SdlBackend::WhenPlayerChangesWindow(std::function<void(const WindowChange&)> listener) {
  window_listener_ = std::move(listener);
}

SdlBackend::~SdlBackend() {
  if (auto size = resize_.SettleNow(); size && window_listener_) window_listener_({.size = size});
  audio_.reset();
  presenter_.reset();
  sdl::ForgiveWakeupOfAGoneWindow();
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

std::int64_t SdlBackend::NowMicros() { return SteadyMicros() - start_steady_micros_; }

// Read from the wall clock once; from then on only the steady clock moves it on, so a
// change of the system time does not make the game's clock jump.
std::int64_t SdlBackend::TimeOfDayMicros() {
  return (start_time_of_day_micros_ + NowMicros()) % kMicrosPerDay;
}

void SdlBackend::SleepUntil(std::int64_t micros) {
  const std::size_t seen_before = events_seen_.size();
  for (;;) {
    const std::int64_t now = NowMicros();
    ShowPictureIfDue(now);
    TellSettledResize();
    if (now >= micros) return;
    std::int64_t wake = micros;
    if (pictures_.Waiting()) wake = std::min(wake, pictures_.NextDueMicros());
    // Rounded up: waking a little late costs nothing, waking early would spin.
    const int timeout_ms = static_cast<int>(std::max<std::int64_t>(1, (wake - now + 999) / 1000));
    if (x_connection_->Open()) {
      // One wait on the connection per deadline; SDL reads it only when it has data.
      if (WindowEventsDue(timeout_ms)) TakeWindowEvents();
    } else {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, timeout_ms) != 0) HandleEvent(event);
    }
    // A key wakes the game at once instead of at the end of its sleep.
    if (events_seen_.size() > seen_before) return;
  }
}

bool SdlBackend::WindowEventsDue(int timeout_ms) {
  if (!x_connection_->Open() || events_may_wait_ || NowMicros() >= events_taken_micros_ + kLongestQuietMicros) {
    return true;
  }
  return x_connection_->Waiting(timeout_ms);
}

// What SDL has queued by itself (the pads' events, a window switched to full screen) is
// taken too.
void SdlBackend::TakeWindowEvents() {
  SDL_PumpEvents();
  events_may_wait_ = false;
  events_taken_micros_ = NowMicros();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) HandleEvent(event);
}

// The sleep waits on the display server's connection, which brings every key and every
// change of the window; a gamepad is only read when the game looks, so while one is there
// the waits look every slice. A signal to leave is seen at the next look, within a second.
bool SdlBackend::SleepEndsForAllInput() { return SDL_NumJoysticks() == 0; }

void SdlBackend::PumpInput(std::vector<InputEvent>& events) {
  CloseRestingSound();
  // One look at the pads and, when it brought something, the display server, then
  // whatever they brought.
  sdl::LookAtGamepads();
  if (WindowEventsDue(0)) {
    TakeWindowEvents();
  } else {
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) HandleEvent(event);
  }
  TellSettledResize();
  events.insert(events.end(), events_seen_.begin(), events_seen_.end());
  events_seen_.clear();
}

void SdlBackend::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      return;
    case SDL_RENDER_TARGETS_RESET:
      pictures_.DrawWholeNext();
      return;
    case SDL_RENDER_DEVICE_RESET:
      presenter_->DeviceReset();
      pictures_.DrawWholeNext();
      return;
    case SDL_KEYDOWN:
      if (sdl::IsFullscreenToggle(event.key) && event.key.repeat == 0) ToggleFullscreen();
      break;
    default:
      break;
  }
  sdl::FollowGamepadHotPlug(event);
  gamepads_.Translate(event, events_seen_);
  if (auto input = keys_.Translate(event)) events_seen_.push_back(std::move(*input));
}

void SdlBackend::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      ReadRefreshRate();
      pictures_.DrawWholeNext();
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      pictures_.SetHidden(true);
      break;
    case SDL_WINDOWEVENT_RESIZED:
      NoteResize(event);
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      pictures_.SetHidden(false);
      pictures_.DrawWholeNext();
      break;
    default:
      break;
  }
}

// Full screen takes the desktop's own resolution, so switching is quick and the monitor
// does not change its mode.
void SdlBackend::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  pictures_.DrawWholeNext();
  if (window_listener_) window_listener_({.fullscreen = !fullscreen});
}

// Only a size the player gave the window in a window is theirs to keep: full screen takes
// the desktop's, and a maximised window returns to its own size.
void SdlBackend::NoteResize(const SDL_WindowEvent& event) {
  if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0) return;
  resize_.Seen({event.data1, event.data2}, NowMicros());
}

void SdlBackend::TellSettledResize() {
  if (auto size = resize_.Settle(NowMicros()); size && window_listener_) window_listener_({.size = size});
}

void SdlBackend::ReadRefreshRate() {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  int hertz = 60;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hertz = mode.refresh_rate;
  }
  pictures_.SetRefreshMicros(1'000'000 / hertz);
}

void SdlBackend::Present(const std::uint8_t* pixels, const DamageRegion& damage) {
  pictures_.Offer(pixels, damage);
  ShowPictureIfDue(NowMicros());
}

void SdlBackend::ShowPictureIfDue(std::int64_t now) {
  if (auto picture = pictures_.TakeDue(now)) {
    pictures_.Drawn(presenter_->Show(picture->pixels, picture->changed, picture->whole));
    events_may_wait_ = true;
  }
}

// A request to leave cuts a tune short: the five plays of the best-time tune would
// otherwise keep a closed window waiting for seconds.
bool SdlBackend::LeaveRequested() const {
  return platform::LeaveSignalWaiting() ||
         std::any_of(events_seen_.begin(), events_seen_.end(),
                     [](const InputEvent& event) { return event.kind == InputEvent::Kind::Quit; });
}

void SdlBackend::PlayTones(const std::vector<Tone>& tones) {
  const std::int64_t length_micros = common::TonesMicros(tones);
  const std::int64_t start = NowMicros();
  if (sound_ && !audio_) audio_ = std::make_unique<sdl::AudioOutput>();
  if (!audio_ || !audio_->Opened()) {
    while (NowMicros() < start + length_micros && !LeaveRequested()) {
      SleepUntil(std::min(start + length_micros, NowMicros() + kTuneWaitSliceMicros));
    }
    tune_ended_micros_ = NowMicros();
    return;
  }
  std::vector<float> samples = synthesizer_.Render(tones);
  audio_->Queue(samples);
  const std::int64_t give_up = start + length_micros + common::kTuneGraceMicros;
  while (audio_->WaitingSamples() > 0 && NowMicros() < give_up && !LeaveRequested()) {
    SleepUntil(NowMicros() + kTuneWaitSliceMicros);
  }
  // The device's last buffer is still sounding when the queue runs dry.
  if (!LeaveRequested()) SleepUntil(NowMicros() + audio_->DeviceDelayMicros());
  audio_->Stop();
  tune_ended_micros_ = NowMicros();
}

// Without a device the next tune looks for one again, so one plugged in meanwhile is heard.
void SdlBackend::CloseRestingSound() {
  if (audio_ && NowMicros() > tune_ended_micros_ + kSoundRestMicros) audio_.reset();
}

void SdlBackend::ReportError(const std::string& message) {
  sdl::ReportToPlayer(message, window_);
}

}  // namespace nimbo
