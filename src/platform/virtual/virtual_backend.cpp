// SPDX-License-Identifier: MIT
#include "platform/virtual/virtual_backend.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nimbo {

namespace {

// The script's one modifier key, numbered past every key text so that it collides with none.
constexpr int kModifierKey = 512;

std::int64_t ToMicros(double seconds) { return std::llround(seconds * 1e6); }

// Every key text stands for a physical key of its own, so that releasing it stops exactly
// its repeat.
int KeyNumber(const std::string& key_text) {
  if (key_text.size() == 2 && key_text[0] == '\0') return 256 + static_cast<unsigned char>(key_text[1]);
  return key_text.empty() ? 0 : static_cast<unsigned char>(key_text[0]);
}

InputEvent KeyEvent(InputEvent::Kind kind, const std::string& key_text) {
  InputEvent event;
  event.kind = kind;
  event.key = KeyNumber(key_text);
  if (kind == InputEvent::Kind::KeyDown) event.text = key_text;
  return event;
}

}  // namespace

VirtualBackend::VirtualBackend(double start_time_of_day_seconds)
    : start_time_of_day_micros_((ToMicros(start_time_of_day_seconds) % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay) {}

void VirtualBackend::TapKey(double at_seconds, const std::string& key_text) {
  PressKey(at_seconds, key_text);
  ReleaseKey(at_seconds + kTapMicros / 1e6, key_text);
}

void VirtualBackend::TypeText(double at_seconds, const std::string& cp437_text) {
  for (std::size_t i = 0; i < cp437_text.size(); ++i) {
    TapKey(at_seconds + 0.1 * static_cast<double>(i), std::string(1, cp437_text[i]));
  }
}

void VirtualBackend::PressKey(double at_seconds, const std::string& key_text) {
  Schedule(at_seconds, KeyEvent(InputEvent::Kind::KeyDown, key_text));
}

void VirtualBackend::ReleaseKey(double at_seconds, const std::string& key_text) {
  Schedule(at_seconds, KeyEvent(InputEvent::Kind::KeyUp, key_text));
}

void VirtualBackend::TapModifier(double at_seconds) {
  InputEvent press;
  press.kind = InputEvent::Kind::KeyDown;
  press.key = kModifierKey;
  press.modifier = true;
  Schedule(at_seconds, press);
  Schedule(at_seconds + kTapMicros / 1e6, KeyReleased(kModifierKey));
}

void VirtualBackend::RequestQuit(double at_seconds) {
  InputEvent quit;
  quit.kind = InputEvent::Kind::Quit;
  Schedule(at_seconds, quit);
}

void VirtualBackend::Schedule(double at_seconds, const InputEvent& event) {
  const std::int64_t at = ToMicros(at_seconds);
  // After the events already scheduled for the same moment, so they arrive in script order.
  auto later = std::upper_bound(script_.begin(), script_.end(), at,
                                [](std::int64_t moment, const Scheduled& s) { return moment < s.at_micros; });
  script_.insert(later, Scheduled{at, event});
}

void VirtualBackend::At(double at_seconds, std::function<void()> action) {
  const std::int64_t at = ToMicros(at_seconds);
  auto later = std::upper_bound(hooks_.begin(), hooks_.end(), at,
                                [](std::int64_t moment, const Hook& h) { return moment < h.at_micros; });
  hooks_.insert(later, Hook{at, std::move(action)});
}

double VirtualBackend::ElapsedSeconds() const { return static_cast<double>(now_micros_) / 1e6; }

std::int64_t VirtualBackend::NowMicros() { return now_micros_; }

std::int64_t VirtualBackend::TimeOfDayMicros() { return (start_time_of_day_micros_ + now_micros_) % kMicrosPerDay; }

void VirtualBackend::RunFirstHook() {
  // Taken off the list first: the action may throw, and must not run twice.
  Hook hook = std::move(hooks_.front());
  hooks_.pop_front();
  now_micros_ = std::max(now_micros_, hook.at_micros);
  hook.action();
}

void VirtualBackend::AdvanceTo(std::int64_t micros) {
  while (!hooks_.empty() && hooks_.front().at_micros <= micros) RunFirstHook();
  now_micros_ = std::max(now_micros_, micros);
}

std::size_t VirtualBackend::DueEvents() const {
  const auto later = std::upper_bound(script_.begin(), script_.end(), now_micros_,
                                      [](std::int64_t moment, const Scheduled& s) { return moment < s.at_micros; });
  return static_cast<std::size_t>(later - script_.begin());
}

// Like the real window, a sleep ends when the next scripted event arrives.
void VirtualBackend::SleepUntil(std::int64_t micros) {
  auto until_next_event = [&] {
    if (!script_.empty() && script_.front().at_micros > now_micros_) micros = std::min(micros, script_.front().at_micros);
  };
  until_next_event();
  if (!ends_for_all_input_) {
    AdvanceTo(micros);
    return;
  }
  const std::size_t due_before = DueEvents();
  while (!hooks_.empty() && hooks_.front().at_micros <= micros) {
    RunFirstHook();
    if (DueEvents() > due_before) return;
    until_next_event();
  }
  now_micros_ = std::max(now_micros_, micros);
}

void VirtualBackend::PumpInput(std::vector<InputEvent>& events) {
  AdvanceTo(now_micros_ + kPollCostMicros);
  while (!script_.empty() && script_.front().at_micros <= now_micros_) {
    events.push_back(script_.front().event);
    script_.pop_front();
  }
}

void VirtualBackend::Present(const std::uint8_t* pixels, const DamageRegion& damage) {
  if (pixels == nullptr || damage.Empty()) return;
  shown_pixels_.assign(pixels, pixels + kScreenWidth * kScreenHeight);
  ++present_count_;
}

void VirtualBackend::PlayTones(const std::vector<Tone>& tones) {
  for (const Tone& tone : tones) {
    tones_.push_back(RecordedTone{tone.frequency_hz, static_cast<double>(tone.sound_micros) / 1e6,
                                  static_cast<double>(tone.rest_micros) / 1e6, ElapsedSeconds()});
    AdvanceTo(now_micros_ + tone.sound_micros + tone.rest_micros);
  }
}

void VirtualBackend::ReportError(const std::string& message) { errors_.push_back(message); }

void VirtualBackend::ReportWarning(const std::string& message) { warnings_.push_back(message); }

}  // namespace nimbo
