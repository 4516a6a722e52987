// SPDX-License-Identifier: MIT
#include "platform/keyboard.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {

namespace {

struct KeyboardState {
  std::deque<std::string> waiting;
  std::uint64_t press_count = 0;
  // Only the key pressed last repeats, as on a PC; releasing it ends the repeat, even when
  // an earlier key is still held.
  bool holding = false;
  int held_key = 0;
  std::string held_text;  // empty until its character is known
  bool awaiting_text = false;  // the held key's character is still to come as Text
  std::int64_t pressed_at = 0;
  std::int64_t repeats_due = 0;  // repeats whose moment has passed, queued or skipped
};

KeyboardState& Keys() {
  static KeyboardState state;
  return state;
}

void QueueKey(std::string text) {
  if (Keys().waiting.size() < platform::kKeyQueueCapacity) Keys().waiting.push_back(std::move(text));
}

// A modifier counts as a press for WaitKey but queues nothing, and a held arrow goes on
// repeating when Shift is brushed.
void PressKey(const InputEvent& event, std::int64_t now_micros) {
  KeyboardState& keys = Keys();
  ++keys.press_count;
  if (event.modifier) return;
  if (!event.text.empty()) QueueKey(event.text);
  keys.holding = true;
  keys.held_key = event.key;
  keys.held_text = event.text;
  keys.awaiting_text = event.text.empty();
  keys.pressed_at = now_micros;
  keys.repeats_due = 0;
}

void ReleaseKey(const InputEvent& event) {
  KeyboardState& keys = Keys();
  if (keys.holding && keys.held_key == event.key) {
    keys.holding = false;
    keys.awaiting_text = false;
  }
}

// Each character is a key of its own. The held key that brought the text repeats its
// last character.
void TypeText(const InputEvent& event) {
  KeyboardState& keys = Keys();
  if (event.text.empty()) return;
  for (char c : event.text) QueueKey(std::string(1, c));
  if (keys.awaiting_text) {
    keys.held_text = event.text.substr(event.text.size() - 1);
    keys.awaiting_text = false;
  } else {
    ++keys.press_count;
  }
}

std::int64_t RepeatMoment(std::int64_t pressed_at, std::int64_t repeat_index) {
  return pressed_at + platform::kRepeatDelayMicros + repeat_index * 1'000'000 / platform::kRepeatsPerSecond;
}

}  // namespace

namespace platform {

void ResetKeyboard() { Keys() = KeyboardState{}; }

void FeedKeyboard(const InputEvent& event, std::int64_t now_micros) {
  switch (event.kind) {
    case InputEvent::Kind::KeyDown:
      PressKey(event, now_micros);
      break;
    case InputEvent::Kind::KeyUp:
      ReleaseKey(event);
      break;
    case InputEvent::Kind::Text:
      TypeText(event);
      break;
    case InputEvent::Kind::Quit:
      break;
  }
}

void RepeatHeldKey(std::int64_t now_micros) {
  KeyboardState& keys = Keys();
  if (!keys.holding || keys.held_text.empty()) return;
  bool due = false;
  while (RepeatMoment(keys.pressed_at, keys.repeats_due) <= now_micros) {
    ++keys.repeats_due;
    due = true;
  }
  // A repeat joins only an empty queue: when the game is busy, repeats do not pile up
  // behind it, so the piece stops as soon as the key is let go.
  if (due && keys.waiting.empty()) keys.waiting.push_back(keys.held_text);
}

std::uint64_t KeyPressCount() { return Keys().press_count; }

// Where a key ends the sleep by itself, only the held key's repeats need a look of their
// own, at their moment; elsewhere the wait looks every slice.
std::int64_t NextKeyboardLook(std::int64_t now_micros) {
  if (!CurrentBackend().SleepEndsForAllInput()) return now_micros + kWaitSliceMicros;
  const KeyboardState& keys = Keys();
  if (keys.holding && !keys.held_text.empty()) {
    return std::max(now_micros, RepeatMoment(keys.pressed_at, keys.repeats_due));
  }
  return now_micros + kLongestUnwatchedSleepMicros;
}

std::string WaitForKeyText() {
  Backend& backend = CurrentBackend();
  for (;;) {
    std::string key = PollKey();
    if (!key.empty()) return key;
    backend.SleepUntil(NextKeyboardLook(backend.NowMicros()));
  }
}

}  // namespace platform

std::string PollKey() {
  platform::PumpEvents();
  KeyboardState& keys = Keys();
  if (keys.waiting.empty()) return "";
  std::string key = std::move(keys.waiting.front());
  keys.waiting.pop_front();
  return key;
}

bool KeyWaiting() {
  platform::PumpEvents();
  return !Keys().waiting.empty();
}

// Only a fresh press ends the wait, not the repeats of a key held from before, so that a
// key still held from the last screen does not skip the next.
void WaitKey() {
  Backend& backend = CurrentBackend();
  platform::PumpEvents();
  const std::uint64_t presses_before = platform::KeyPressCount();
  while (platform::KeyPressCount() == presses_before) {
    backend.SleepUntil(platform::NextKeyboardLook(backend.NowMicros()));
    platform::PumpEvents();
  }
}

}  // namespace nimbo
