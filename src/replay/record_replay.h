// SPDX-License-Identifier: MIT
// A daily game's record played again with the game's own code on a machine of memory:
// the keys go in at the passes that read them, and each pass reads the clock at the
// moment the record gives it. What the board believes, and what the tests hold the game to.
#pragma once

#include <cstdint>
#include <string>

#include "game/game_record.h"

namespace nimbo {

struct ReplayResult {
  bool captured = false;
  std::int32_t pass = 0;     // the pass that captured, or the last one played
  std::int32_t seconds = 0;  // the seconds the game shows after it
  bool out_of_time = false;  // stopped at the processor time given
};

// Binds the machine to a backend of its own for the replay: the caller binds its own
// again afterwards. Plays at most the record's passes and the processor time given.
ReplayResult ReplayRecord(const GameRecord& record, bool with_lateness, double most_cpu_seconds);

struct Verdict {
  // Empty when the record is believed; otherwise why not, for the player.
  std::string refusal;
  GameRecord record;
  // The seconds ranked: the game's own, or more where its lateness (or a first pass that
  // did not count) made them fewer than the same game on time would show, since lateness
  // may only ever cost time.
  std::int32_t seconds = 0;
  // Whether the refusal lies in the bytes themselves rather than in what they claim.
  bool malformed = false;
};

// Believes a record only if it is today's (or, sent late, yesterday's) runner played by
// these rules and its replay captures at its last pass with its seconds.
Verdict VerifyDailyRecord(const std::string& bytes, std::int64_t today, double most_cpu_seconds);

}  // namespace nimbo
