// SPDX-License-Identifier: MIT
// A backend made of memory: keys scheduled at virtual times, a virtual clock that moves
// only when the program waits or polls, tones recorded instead of played. A whole run on
// it is deterministic and takes milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace nimbo {

struct RecordedTone {
  int frequency_hz = 0;
  double sound_seconds = 0;
  double rest_seconds = 0;
  double start_seconds = 0;  // virtual time since the backend was made
};

class VirtualBackend : public Backend {
 public:
  // Each poll of the keyboard costs this much virtual time, so even a loop that only
  // polls moves the clock on.
  static constexpr std::int64_t kPollCostMicros = 100;
  // How long a scripted key is held before it is released (shorter than the repeat delay).
  static constexpr std::int64_t kTapMicros = 50'000;

  // The virtual clock starts at the given local time of day (seconds since midnight).
  explicit VirtualBackend(double start_time_of_day_seconds = 10 * 3600.0);

  // Scripting, in seconds of virtual time since the backend was made. A tap is a press
  // followed by a release kTapMicros later; a key text is "\r", "a", kKeyRight ...
  void TapKey(double at_seconds, const std::string& key_text);
  // Taps the characters one after another, 0.1 s apart, starting at the given time.
  void TypeText(double at_seconds, const std::string& cp437_text);
  void PressKey(double at_seconds, const std::string& key_text);
  void ReleaseKey(double at_seconds, const std::string& key_text);
  void TapModifier(double at_seconds);
  void RequestQuit(double at_seconds);
  void Schedule(double at_seconds, const InputEvent& event);
  // Runs the action when virtual time reaches the given moment, while the program sleeps,
  // polls or plays tones; the clock stands at that moment while it runs. An action may
  // look at the screen, or end the run by throwing.
  void At(double at_seconds, std::function<void()> action);

  double ElapsedSeconds() const;
  const std::vector<RecordedTone>& Tones() const { return tones_; }
  // How many pictures were offered with something drawn (a rough count of frames).
  int PresentCount() const { return present_count_; }
  // The picture as last offered, to tell whether the player can see a drawing.
  const std::vector<std::uint8_t>& PresentedPixels() const { return shown_pixels_; }
  // The messages the program reported before it failed.
  const std::vector<std::string>& Errors() const { return errors_; }
  // The warnings it gave without stopping.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // What the program said it waited for, in order, each with whether a game was on.
  struct Awaited {
    AwaitedKeys keys;
    bool in_game;
    bool operator==(const Awaited&) const = default;
  };
  const std::vector<Awaited>& AwaitedSoFar() const { return awaited_; }

  // Whether every sleep ends as soon as an event is due, one that a hook schedules while
  // the program sleeps included, as the real window's sleep ends for every input. Off by
  // default: then the program looks at the keyboard as a backend that cannot tell, and an
  // event a hook schedules waits for its next look.
  void EndSleepsForAllInput(bool ends) { ends_for_all_input_ = ends; }
  bool SleepEndsForAllInput() override { return ends_for_all_input_; }

  std::int64_t NowMicros() override;
  std::int64_t TimeOfDayMicros() override;
  void SleepUntil(std::int64_t micros) override;
  void PumpInput(std::vector<InputEvent>& events) override;
  void Present(const std::uint8_t* pixels, const DamageRegion& damage) override;
  void PlayTones(const std::vector<Tone>& tones) override;
  void ReportError(const std::string& message) override;
  void ReportWarning(const std::string& message) override;
  void AwaitKeys(AwaitedKeys keys, bool in_game) override { awaited_.push_back({keys, in_game}); }

 private:
  struct Scheduled {
    std::int64_t at_micros;
    InputEvent event;
  };
  struct Hook {
    std::int64_t at_micros;
    std::function<void()> action;
  };
  // Moves the clock on to the given moment, running the hooks due on the way.
  void AdvanceTo(std::int64_t micros);
  // Runs the first hook at its moment.
  void RunFirstHook();
  // How many scheduled events are due by now, for the next poll to take.
  std::size_t DueEvents() const;
  bool ends_for_all_input_ = false;
  std::int64_t now_micros_ = 0;
  std::int64_t start_time_of_day_micros_;
  std::deque<Scheduled> script_;  // kept in time order
  std::deque<Hook> hooks_;        // kept in time order
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  std::vector<Awaited> awaited_;
  std::vector<RecordedTone> tones_;
  std::vector<std::uint8_t> shown_pixels_;
  int present_count_ = 0;
};

}  // namespace nimbo
