// SPDX-License-Identifier: MIT
// Daily games played by the chasing player on a fresh virtual machine and written down by
// the game's recorder, as the desktop plays them: taps along a shortest way, wrong
// arrows, arrows held long enough to repeat, and now and then a machine so busy that a
// pass comes late or the passes fall behind and take up their pace afresh.
#pragma once

#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "data/data_lines.h"
#include "data/field_drawing.h"
#include "data/sprites.h"
#include "game/daily_runner.h"
#include "game/game_record.h"
#include "game/game_state.h"
#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "support/chase.h"

namespace nimbo {

struct RecordedDailyGame {
  std::string bytes;
  GameRecord record;
  int shown_seconds = 0;
};

struct DailyHand {
  unsigned seed = 1;
  double start_time_of_day = 10 * 3600.0;
  bool held_keys = true;
  bool busy_machine = true;
  // As the real window's: every input ends a sleep, and the game sleeps through its quiet passes.
  bool sleep_ends_for_all_input = false;
};

inline RecordedDailyGame PlayRecordedDailyGame(const DailyRunner& runner, const DailyHand& style) {
  constexpr double kLookEvery = 0.025;
  constexpr int kMostLooks = 400'000;
  VirtualBackend backend(style.start_time_of_day);
  backend.EndSleepsForAllInput(style.sleep_ends_for_all_input);
  UseBackend(backend);
  ResetGameWorld();
  ResetGameData();
  BuildSprites();
  State().SlownessLevel = static_cast<float>(runner.slowness);
  State().FieldNumber = static_cast<float>(runner.field);
  DrawField();
  SeedRandom(runner.seed);
  GameRecorder recorder(runner);
  std::mt19937 hand(style.seed);
  bool playing = true;
  int looks = 0;
  std::function<void()> look;
  look = [&] {
    if (!playing) return;
    if (++looks > kMostLooks) throw std::runtime_error("the chasing player never caught the runner");
    const double now = backend.ElapsedSeconds();
    const auto roll = hand() % 48;
    const std::string* towards = ArrowTowards(State().RunnerRow, State().RunnerColumn);
    if (roll < 6 && towards != nullptr) {
      backend.TapKey(now, *towards);
    } else if (roll == 6) {
      backend.TapKey(now, *kArrowKeys[hand() % 4]);
    } else if (roll == 7 && style.held_keys && towards != nullptr) {
      backend.PressKey(now, *towards);
      backend.ReleaseKey(now + 0.55 + 0.01 * static_cast<double>(hand() % 60), *towards);
    } else if (roll == 8 && style.busy_machine && hand() % 4 == 0) {
      // Busy for a moment, or now and then for more than a second.
      const auto stall = hand() % 8 == 0 ? 1'000'000 + hand() % 1'500'000 : 2'000 + hand() % 60'000;
      const std::int64_t until = backend.NowMicros() + static_cast<std::int64_t>(stall);
      while (backend.NowMicros() < until) backend.SleepUntil(until);
    }
    backend.At(now + kLookEvery, look);
  };
  backend.At(backend.ElapsedSeconds() + kLookEvery / 2, look);
  PlayGame(&recorder);
  playing = false;
  RecordedDailyGame game;
  game.record = recorder.Record();
  game.bytes = EncodeRecord(game.record);
  game.shown_seconds = State().GameSeconds;
  return game;
}

}  // namespace nimbo
