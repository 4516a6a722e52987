// SPDX-License-Identifier: MIT
// A game's record: what it takes to play a daily game again, pass by pass, with the
// game's own code, and get the same capture at the same pass with the same seconds. The
// board believes a time only after it has played the record itself.
//
// Format 1, a few hundred bytes. Numbers are unsigned LEB128 varints (7 bits a byte, the
// lowest first, the top bit set on every byte but the last) unless a byte is named:
//   "NMBR"                 4 bytes, the mark of a record
//   format                 1 byte, 1
//   rules                  varint, the version of the game's rules it was played by
//   day                    varint, days since 1970-01-01 in UTC
//   field, slowness        1 byte each
//   seed                   varint, the random source's seed at the first pass: the game
//                          seeds it right before the set-up and draws nothing before it
//   first pass             varint, the local time of day in microseconds at which the
//                          first pass was due: the clock's phase
//   flags                  1 byte: bit 0 set when the first pass counted a second (it
//                          does not only in a run's first game in its first second after
//                          midnight); the other bits 0
//   passes                 varint, the number of the pass that captured
//   seconds                varint, the seconds the game showed
//   key count, then keys   varint; each key one varint: (passes since the last key's
//                          pass, or since 0 for the first) * 8 + key, where key 0 to 3 is
//                          down, right, up, left and 4 any other key; one key a pass
//   late count, then late  varint; each late pass two varints: the passes since the last
//                          late pass's (0 allowed), then amount * 2 + kind. Kind 0: this
//                          pass read the clock that many whole seconds after its due
//                          time's; kind 1: from this pass on the passes are due that many
//                          microseconds later (the game fell behind and took up its pace
//                          afresh)
// Pass k is due (k - 1) * kPassPeriodMicros after the first, plus the moves of kind 1 up
// to it. Nothing follows the last late pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/daily_runner.h"

namespace nimbo {

inline constexpr int kRecordFormat = 1;
// Changes whenever a change of the game would play a record differently.
inline constexpr int kRulesVersion = 1;
// No game is that long (more than three hours of passes); a longer record is refused.
inline constexpr std::int32_t kMostRecordedPasses = 500'000;

enum class RecordedKeyKind : std::uint8_t { kDown = 0, kRight = 1, kUp = 2, kLeft = 3, kOther = 4 };

struct RecordedKey {
  std::int32_t pass = 0;
  RecordedKeyKind key = RecordedKeyKind::kOther;
};

struct LatePass {
  enum class Kind : std::uint8_t { kReadLate = 0, kMovedOn = 1 };
  std::int32_t pass = 0;
  Kind kind = Kind::kReadLate;
  std::int64_t amount = 0;  // whole seconds for kReadLate, microseconds for kMovedOn
};

struct GameRecord {
  int rules = kRulesVersion;
  std::int64_t day = 0;
  int field = 0;
  int slowness = 0;
  std::uint64_t seed = 0;
  std::int64_t first_pass_micros = 0;
  bool first_pass_counted = true;
  std::int32_t passes = 0;
  std::int32_t seconds = 0;
  std::vector<RecordedKey> keys;
  std::vector<LatePass> late;
};

std::string EncodeRecord(const GameRecord& record);
// Empty when the bytes are a record of this format; otherwise what is wrong with them.
std::string DecodeRecord(std::string_view bytes, GameRecord& record);
// The record's name: the SHA-256 of its bytes, in 64 lower-case hex digits.
std::string RecordId(std::string_view bytes);
std::string HexOf(std::string_view bytes);
// False for anything but an even number of hex digits.
bool BytesOfHex(std::string_view hex, std::string& bytes);

// The key text a recorded key stands for, and the recorded key of a key text.
std::string KeyTextOf(RecordedKeyKind key);
RecordedKeyKind RecordedKeyOf(const std::string& key_text);

// The whole second the clock shows at a local time of day, as TickSeconds reads it.
std::int32_t WholeSecondAt(std::int64_t time_of_day_micros);

// When each pass of a recorded game reads the clock: due on the pace of the passes, moved
// on where the record says the game fell behind, with the record's late readings, or with
// none of its lateness at all. Asked pass after pass from the first.
class PassClock {
 public:
  PassClock(const GameRecord& record, bool with_lateness);
  // The local time of day at which the pass reads the clock.
  std::int64_t TimeOfDayOf(std::int32_t pass);

 private:
  const GameRecord& record_;
  bool with_lateness_;
  std::size_t next_late_ = 0;
  std::int64_t moved_micros_ = 0;
};

// Writes down a daily game while it is played: the pass loop tells it when the first pass
// is due and when the game fell behind, and it looks at each pass once it has run.
class GameRecorder {
 public:
  explicit GameRecorder(const DailyRunner& runner);
  void FirstPassDue(std::int64_t time_of_day_micros);
  // The game fell behind after the pass just run and the next one is due this much later.
  void PassesMovedOn(std::int64_t micros);
  void PassRun();
  const GameRecord& Record() const { return record_; }

 private:
  GameRecord record_;
  std::int64_t moved_micros_ = 0;
};

}  // namespace nimbo
