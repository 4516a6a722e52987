// SPDX-License-Identifier: MIT
// How much of the processor the real window costs while the game waits, and how closely
// its clock steps keep time. Needs a display; run by hand, not by the test suite:
//   idle_bench            (about 80 seconds)
// Targets: under 3 % of one core while idling, under 0.1 % drift over 1,000 clock steps.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/services.h"

namespace {

using nimbo::Backend;
using nimbo::InputEvent;

// The real window, with one key pressed at a given moment so that a WaitKey can end.
class KeyAtBackend : public Backend {
 public:
  explicit KeyAtBackend(Backend& real) : real_(real) {}
  void PressEnterAt(std::int64_t micros) {
    press_at_ = micros;
    pressed_ = false;
  }

  std::int64_t NowMicros() override { return real_.NowMicros(); }
  std::int64_t TimeOfDayMicros() override { return real_.TimeOfDayMicros(); }
  void SleepUntil(std::int64_t micros) override { real_.SleepUntil(micros); }
  void PumpInput(std::vector<InputEvent>& events) override {
    real_.PumpInput(events);
    if (pressed_ || real_.NowMicros() < press_at_) return;
    pressed_ = true;
    events.push_back({InputEvent::Kind::KeyDown, -1, "\r", false});
    events.push_back({InputEvent::Kind::KeyUp, -1, "", false});
  }
  void Present(const std::uint8_t* pixels, const nimbo::DamageRegion& damage) override {
    real_.Present(pixels, damage);
  }
  void PlayTones(const std::vector<nimbo::Tone>& tones) override { real_.PlayTones(tones); }
  void ReportError(const std::string& message) override { real_.ReportError(message); }

 private:
  Backend& real_;
  std::int64_t press_at_ = INT64_MAX;
  bool pressed_ = true;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Measure {
  double wall_seconds;
  double cpu_share;  // of one core
};

Measure Run(const std::function<void()>& work) {
  const double cpu = CpuSeconds();
  const double wall = WallSeconds();
  work();
  const double wall_used = WallSeconds() - wall;
  return {wall_used, (CpuSeconds() - cpu) / wall_used};
}

void Report(const char* what, const Measure& measure) {
  std::printf("%-46s %6.2f s  CPU %5.2f %% of one core  %s\n", what, measure.wall_seconds,
              100 * measure.cpu_share, measure.cpu_share < 0.03 ? "ok" : "OVER 3 %");
}

constexpr double kIdleSeconds = 8;

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::printf("idle_bench: no display, skipped\n");
    return 0;
  }
  try {
    nimbo::SdlBackend window;
    KeyAtBackend backend(window);
    nimbo::UseBackend(backend);
    nimbo::ClearScreen();
    nimbo::PlaceCursor(12, 12);
    nimbo::PrintText("Measuring ...", false);
    nimbo::Pause(1);  // the window appears and settles

    Report("WaitKey, no key", Run([&] {
             backend.PressEnterAt(window.NowMicros() + static_cast<std::int64_t>(kIdleSeconds * 1e6));
             nimbo::WaitKey();
             nimbo::PollKey();
           }));
    Report("menu loop: PollKey + Pause(0.05)", Run([] {
             const double end = WallSeconds() + kIdleSeconds;
             while (WallSeconds() < end) {
               nimbo::PollKey();
               nimbo::Pause(0.05);
             }
           }));
    Report("animation: a new picture every clock step", Run([] {
             for (int step = 0; step < 150; ++step) {
               nimbo::FillBox(100 + step % 100, 120, 110 + step % 100, 130, step % 16);
               nimbo::WaitClockStep();
             }
           }));

    nimbo::WaitClockStep();  // start on a step
    const Measure steps = Run([] {
      for (int step = 0; step < 1000; ++step) nimbo::WaitClockStep();
    });
    Report("1,000 x WaitClockStep", steps);
    const double expected = 1000.0 * nimbo::kClockTickNumerator / nimbo::kClockTickDenominator;
    const double drift = (steps.wall_seconds - expected) / expected;
    std::printf("%-46s %6.3f s against %.3f s: drift %+.4f %%  %s\n", "1,000 clock steps took", steps.wall_seconds,
                expected, 100 * drift, std::abs(drift) < 0.001 ? "ok" : "OVER 0.1 %");
  } catch (const nimbo::SdlError& error) {
    std::printf("idle_bench: %s, skipped\n", error.what());
  }
  return 0;
}
