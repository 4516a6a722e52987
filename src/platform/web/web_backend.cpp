// SPDX-License-Identifier: MIT
#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "platform/web/page.h"

#ifdef NIMBO_WEB_TEST_HOOKS
#include "platform/web/test_hooks.h"
#endif

namespace nimbo {
namespace {

static_assert(offsetof(PageEvent, file_size) == 24 && offsetof(PageEvent, code) == 28 &&
                  offsetof(PageEvent, text) == 92 && sizeof(PageEvent) == 348,
              "web/nimbo_library.js writes the page's events at these places");

// The gamepads the page reads at most; the Gamepad API has four slots.
constexpr int kPadSlots = 4;
// The canvas's pixels live in the program's memory, which is fixed at start. Past this
// many (a 4K display filled, 3840 x 2400) the canvas is drawn at a lower resolution and
// the browser enlarges it.
constexpr std::int64_t kMostCanvasPixels = 3840 * 2400;

// The colours as the canvas takes them: R, G, B, A in memory, one 32-bit word each.
common::ColourTable CanvasColours() {
  common::ColourTable colours{};
  for (int index = 0; index < 256; ++index) {
    const std::uint32_t argb = PaletteArgb(index);
    colours[static_cast<std::size_t>(index)] =
        0xFF000000u | (argb & 0xFFu) << 16 | (argb & 0xFF00u) | (argb >> 16 & 0xFFu);
  }
  return colours;
}

}  // namespace

WebBackend::WebBackend() : colours_(CanvasColours()) {
  start_now_micros_ = web::MicrosOfPageMs(emscripten_get_now());
  start_time_of_day_micros_ = web::MicrosOfPageMs(nimbo_time_of_day_ms());
  pictures_.SetRefreshMicros(web::MicrosOfPageMs(nimbo_refresh_ms()));
}

std::int64_t WebBackend::NowMicros() { return web::MicrosOfPageMs(emscripten_get_now()) - start_now_micros_; }

// Read from the wall clock once; from then on only the steady clock moves it on, as on
// the desktop.
std::int64_t WebBackend::TimeOfDayMicros() { return (start_time_of_day_micros_ + NowMicros()) % kMicrosPerDay; }

void WebBackend::SleepUntil(std::int64_t micros) {
  const std::size_t seen_before = events_seen_.size();
  const bool pads_found_before = pads_found_;
  for (;;) {
    TakePageEvents();
    // A key wakes the game at once instead of at the end of its sleep, and so does a
    // first gamepad, to be read while its first press still holds.
    if (events_seen_.size() > seen_before || pads_found_ != pads_found_before) return;
    const std::int64_t now = NowMicros();
    ShowPictureIfDue(now);
    if (now >= micros) return;
    std::int64_t wake = micros;
    if (pictures_.Waiting()) wake = std::min(wake, pictures_.NextDueMicros());
    nimbo_wait(static_cast<double>(std::max<std::int64_t>(wake - now, 0)) / 1000.0);
  }
}

// Whatever the page hears ends a sleep; only gamepads, which the browser never announces
// but a first one, must be looked at again and again once there is one.
bool WebBackend::SleepEndsForAllInput() { return !pads_found_; }

void WebBackend::TakePageEvents() {
  PageEvent event{};
  for (nimbo_next_event(&event); event.kind != PageEvent::kNone; nimbo_next_event(&event)) {
    const web::BrowserKey key{event.code, event.text, event.ctrl != 0, event.alt != 0, event.meta != 0,
                              event.alt_graph != 0, event.repeat != 0};
    switch (event.kind) {
      case PageEvent::kKeyDown:
        keys_.Down(key, events_seen_);
        break;
      case PageEvent::kKeyUp:
        keys_.Up(key, events_seen_);
        break;
      case PageEvent::kKeyboardLost:
        keys_.LetGoOfAll(events_seen_);
        break;
      case PageEvent::kHidden:
        keys_.LetGoOfAll(events_seen_);
        pictures_.SetHidden(true);
        break;
      case PageEvent::kShown:
        pictures_.SetHidden(false);
        pictures_.DrawWholeNext();
        break;
      case PageEvent::kResized:
        FollowCanvasSize();
        break;
      case PageEvent::kPadFound:
        pads_found_ = true;
        break;
      case PageEvent::kRefreshMeasured:
        pictures_.SetRefreshMicros(web::MicrosOfPageMs(nimbo_refresh_ms()));
        break;
      case PageEvent::kPadsLetGo:
        pads_found_ = false;
        break;
      case PageEvent::kFileOffered: {
        const auto size = static_cast<std::size_t>(event.file_size);
        OfferedFile file{event.text, size, {}};
        // The page has not read a file larger than the handler takes.
        if (size <= largest_file_) {
          file.bytes.resize(size);
          nimbo_take_file(file.bytes.data());
        }
        files_offered_.push_back(std::move(file));
        break;
      }
      default:
        break;
    }
    event = PageEvent{};
  }
}

void WebBackend::PumpInput(std::vector<InputEvent>& events) {
  TakePageEvents();
  LookAtGamepads();
  events.insert(events.end(), events_seen_.begin(), events_seen_.end());
  events_seen_.clear();
  // The game takes a file in at one of its polls, where it may also save.
  std::vector<OfferedFile> files = std::move(files_offered_);
  files_offered_.clear();
  for (const OfferedFile& file : files) {
    if (file_handler_) file_handler_(file.name, file.size, file.bytes);
  }
  // The page's lock of the storage is no lock of the tab's own: the work must not ask
  // for it again while it is held.
  if (poll_work_ && !storage_held_) poll_work_();
}

void WebBackend::LookAtGamepads() {
  double readings[kPadSlots * 4] = {};
  const int slots = nimbo_read_pads(readings, kPadSlots);
  if (slots == 0) return;
  std::vector<web::PadReading> pads(static_cast<std::size_t>(slots));
  for (int slot = 0; slot < slots; ++slot) {
    const double* reading = readings + slot * 4;
    pads[static_cast<std::size_t>(slot)] = {reading[0] != 0, static_cast<std::uint32_t>(reading[1]), reading[2],
                                            reading[3]};
  }
  gamepads_.Look(pads, events_seen_);
}

void WebBackend::FollowCanvasSize() {
  int width = 0;
  int height = 0;
  nimbo_canvas_size(&width, &height);
  width = std::max(width, 1);
  height = std::max(height, 1);
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  if (pixels > kMostCanvasPixels) {
    const double shrink = std::sqrt(static_cast<double>(kMostCanvasPixels) / static_cast<double>(pixels));
    width = std::max(1, static_cast<int>(width * shrink));
    height = std::max(1, static_cast<int>(height * shrink));
  }
  if (width == canvas_width_ && height == canvas_height_) return;
  // The old pixels go first, so that the fixed memory holds the largest canvas.
  // Left as they come: the canvas is given only pixels drawn here first.
  canvas_.reset();
  canvas_.reset(new std::uint32_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)]);
  canvas_width_ = width;
  canvas_height_ = height;
  scaler_.SetWindowSize(width, height);
  // Setting the canvas's size clears it.
  pictures_.DisplayCleared();
}

void WebBackend::Present(const std::uint8_t* pixels, const DamageRegion& damage) {
  pictures_.Offer(pixels, damage);
  ShowPictureIfDue(NowMicros());
}

void WebBackend::ShowPictureIfDue(std::int64_t now) {
  if (!canvas_) FollowCanvasSize();
  auto picture = pictures_.TakeDue(now);
  if (!picture) return;
  const common::WindowPixels window{canvas_.get(), canvas_width_, canvas_height_,
                                    canvas_width_ * static_cast<int>(sizeof(std::uint32_t))};
  drawn_rects_.clear();
  if (picture->whole) {
    scaler_.DrawWindow(picture->pixels, colours_, window);
  } else {
    for (const ScreenRect& rect : picture->changed.Rects()) {
      const common::PixelRect drawn = scaler_.DrawRect(picture->pixels, colours_, rect, window);
      if (drawn.width > 0 && drawn.height > 0) drawn_rects_.insert(drawn_rects_.end(), {drawn.x, drawn.y, drawn.width, drawn.height});
    }
  }
  int rect_count = static_cast<int>(drawn_rects_.size() / 4);
#ifdef NIMBO_WEB_TEST_HOOKS
  if (!picture->whole && !picture->cleared && rect_count > 0 && nimbo_test_drop_rect()) --rect_count;
#endif
  const DrawKind kind = picture->cleared ? kDrawOnClearedCanvas : picture->whole ? kDrawWhole : kDrawRects;
  nimbo_draw(canvas_.get(), canvas_width_, canvas_height_, drawn_rects_.data(), rect_count, kind);
  pictures_.Drawn(true);
#ifdef NIMBO_WEB_TEST_HOOKS
  nimbo_test_picture_drawn(picture->pixels, colours_.data());
#endif
}

// The tune is one buffer of the desktop's own samples, at the volume the page's slider
// gives now; the wait ends when the browser has played it and its output has sounded the
// last of it. At volume 0, as without sound, the tune only takes its time.
void WebBackend::PlayTones(const std::vector<Tone>& tones) {
  const std::int64_t length_micros = common::TonesMicros(tones);
  const std::int64_t start = NowMicros();
  const int volume = nimbo_volume();
  synthesizer_.SetVolume(volume);
  const std::vector<float> samples = volume > 0 ? synthesizer_.Render(tones) : std::vector<float>();
  if (nimbo_play(samples.data(), static_cast<int>(samples.size()), common::kSampleRate) == 0) {
    while (NowMicros() < start + length_micros) SleepUntil(start + length_micros);
    return;
  }
  const std::int64_t give_up = start + length_micros + common::kTuneGraceMicros;
  for (double left = nimbo_sound_left_ms(); left > 0 && NowMicros() < give_up; left = nimbo_sound_left_ms()) {
    SleepUntil(std::min(give_up, NowMicros() + web::MicrosOfPageMs(left)));
  }
}

void WebBackend::AwaitKeys(AwaitedKeys keys, bool in_game) {
  nimbo_await_keys(static_cast<int>(keys), in_game ? 1 : 0);
}

void WebBackend::ReportError(const std::string& message) { nimbo_show_message(kMessageError, message.c_str()); }

void WebBackend::ReportWarning(const std::string& message) { ShowNotice(message); }

void WebBackend::ShowNotice(const std::string& message) { nimbo_show_message(kMessageNotice, message.c_str()); }

StorageWait WebBackend::HoldStorage(std::int64_t longest_wait_micros) {
  switch (nimbo_hold_storage(static_cast<double>(longest_wait_micros) / 1000.0)) {
    case kStorageHeldElsewhereTooLong:
      return StorageWait::TooLong;
    case kStoragePlayerStopped:
      return StorageWait::PlayerStopped;
    default:
      break;
  }
  storage_held_ = true;
  // A preparation that ends the program leaves the hold to the page's end.
  if (prepare_storage_) prepare_storage_();
  return StorageWait::Held;
}

void WebBackend::SetFileHandler(FileHandler handler, std::size_t largest_bytes) {
  file_handler_ = std::move(handler);
  largest_file_ = largest_bytes;
  nimbo_take_files_up_to(static_cast<double>(largest_bytes));
}

void WebBackend::KeepStorage() { nimbo_keep_storage(); }

void WebBackend::ReleaseStorage() {
  storage_held_ = false;
  nimbo_release_storage();
}

// The page's program ends where it stands: nothing is left to unwind that the page does
// not let go of itself (the lists' lock), and the page never wakes the game again.
void WebBackend::EndProgramInPlace(int exit_status) { nimbo_end_program(exit_status); }

}  // namespace nimbo
