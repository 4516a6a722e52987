// SPDX-License-Identifier: MIT
#include "replay/record_replay.h"

#include <time.h>

#include <algorithm>
#include <optional>

#include "data/data_lines.h"
#include "data/field_drawing.h"
#include "data/sprites.h"
#include "game/game_state.h"
#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"

namespace nimbo {
namespace {

constexpr std::int32_t kSecondsPerDay = 86'400;
// The processor time is looked at after this many passes, about a millisecond of them.
constexpr std::int32_t kPassesBetweenLooks = 1024;

// The machine of memory whose time of day stands where the record says, pass by pass;
// between games it runs on as the virtual machine's does, for the field drawing.
class ReplayBackend : public VirtualBackend {
 public:
  std::int64_t TimeOfDayMicros() override { return pinned ? *pinned : VirtualBackend::TimeOfDayMicros(); }
  std::optional<std::int64_t> pinned;
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

ReplayResult ReplayRecord(const GameRecord& record, bool with_lateness, double most_cpu_seconds) {
  const double cpu_limit = ThreadCpuSeconds() + most_cpu_seconds;
  ReplayBackend backend;
  UseBackend(backend);
  ResetGameWorld();
  ResetGameData();
  BuildSprites();
  GameState& state = State();
  state.SlownessLevel = static_cast<float>(record.slowness);
  state.FieldNumber = static_cast<float>(record.field);
  DrawField();
  SeedRandom(static_cast<double>(record.seed));
  SetUpGame();
  PassClock clock(record, with_lateness);
  auto next_key = record.keys.begin();
  ReplayResult result;
  for (std::int32_t pass = 1; pass <= record.passes; ++pass) {
    if (pass % kPassesBetweenLooks == 0 && ThreadCpuSeconds() > cpu_limit) {
      result.out_of_time = true;
      break;
    }
    backend.pinned = clock.TimeOfDayOf(pass);
    if (pass == 1) {
      const std::int32_t first = WholeSecondAt(*backend.pinned);
      state.LastWholeSecond = record.first_pass_counted ? (first + kSecondsPerDay - 1) % kSecondsPerDay : first;
    }
    if (next_key != record.keys.end() && next_key->pass == pass) {
      // Pressed and let go at once: the key waits for this pass's poll, and never repeats.
      const std::string text = KeyTextOf(next_key->key);
      backend.PressKey(backend.ElapsedSeconds(), text);
      backend.ReleaseKey(backend.ElapsedSeconds(), text);
      ++next_key;
    }
    RunPass();
    result.pass = pass;
    result.seconds = state.GameSeconds;
    if (state.Captured) {
      result.captured = true;
      break;
    }
  }
  return result;
}

Verdict VerifyDailyRecord(const std::string& bytes, std::int64_t today, double most_cpu_seconds) {
  Verdict verdict;
  GameRecord& record = verdict.record;
  if (std::string why = DecodeRecord(bytes, record); !why.empty()) {
    verdict.refusal = "the record is malformed: " + why;
    verdict.malformed = true;
    return verdict;
  }
  if (record.rules != kRulesVersion) {
    verdict.refusal = "the record was played by the rules of version " + std::to_string(record.rules) +
                      ", and this board plays version " + std::to_string(kRulesVersion);
    return verdict;
  }
  // A game finished after midnight, or sent once the board could be reached, is a day late.
  if (record.day != today && record.day != today - 1) {
    verdict.refusal = "the record is of " + DayIsoText(record.day) + ", not of today's or yesterday's runner";
    return verdict;
  }
  const DailyRunner runner = DailyRunnerOf(record.day);
  if (record.field != runner.field || record.slowness != runner.slowness) {
    verdict.refusal = "the record is not played on the field and slowness of " + DayIsoText(record.day);
    return verdict;
  }
  if (record.seed != static_cast<std::uint64_t>(runner.seed)) {
    verdict.refusal = "the record's seed is not the seed of " + DayIsoText(record.day);
    return verdict;
  }
  const ReplayResult played = ReplayRecord(record, true, most_cpu_seconds);
  if (played.out_of_time) {
    verdict.refusal = "the record's replay took too long";
    return verdict;
  }
  if (!played.captured) {
    verdict.refusal = "the record's keys never reach the runner";
    return verdict;
  }
  if (played.pass != record.passes) {
    verdict.refusal = "the record reaches the runner at pass " + std::to_string(played.pass) + ", not at its last pass " +
                      std::to_string(record.passes);
    return verdict;
  }
  if (played.seconds != record.seconds) {
    verdict.refusal = "the record's seconds were edited: its game shows " + std::to_string(played.seconds) +
                      " seconds, not " + std::to_string(record.seconds);
    return verdict;
  }
  verdict.seconds = played.seconds;
  // The same game on time and with its first pass counted, as every first pass counts but
  // one a run in the first second after midnight: a record's lateness and its first pass
  // are its own claims, so they may only ever cost time.
  if (!record.late.empty() || !record.first_pass_counted) {
    GameRecord plain = record;
    plain.first_pass_counted = true;
    const ReplayResult on_time = ReplayRecord(plain, false, most_cpu_seconds);
    if (on_time.out_of_time) {
      verdict.refusal = "the record's replay took too long";
      return verdict;
    }
    verdict.seconds = std::max(verdict.seconds, on_time.seconds);
  }
  return verdict;
}

}  // namespace nimbo
