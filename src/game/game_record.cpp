// SPDX-License-Identifier: MIT
#include "game/game_record.h"

#include "game/game_state.h"
#include "game/sha256.h"
#include "platform/backend.h"
#include "platform/services.h"

namespace nimbo {
namespace {

constexpr char kMark[] = "NMBR";
constexpr std::int32_t kSecondsPerDay = 86'400;
constexpr std::uint8_t kFirstPassCounted = 1;
constexpr int kKeyKinds = 8;  // room for the five keys in the low three bits

void PutVarint(std::string& bytes, std::uint64_t value) {
  while (value >= 0x80) {
    bytes.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  bytes.push_back(static_cast<char>(value));
}

// Reads the record's bytes in order; the first fault stops every further read.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t Varint(const char* what) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) return Fail(std::string("it ends inside ") + what);
      const auto byte = static_cast<unsigned char>(bytes_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return Fail(std::string("its ") + what + " is too long a number");
  }

  std::uint64_t Bounded(const char* what, std::uint64_t highest) {
    const std::uint64_t value = Varint(what);
    if (fault_.empty() && value > highest) return Fail(std::string("its ") + what + " is out of range");
    return value;
  }

  std::uint8_t Byte(const char* what) {
    if (at_ >= bytes_.size()) return static_cast<std::uint8_t>(Fail(std::string("it ends before ") + what));
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }

  std::uint64_t Fail(std::string why) {
    if (fault_.empty()) fault_ = std::move(why);
    at_ = bytes_.size();
    return 0;
  }

  bool AtEnd() const { return at_ == bytes_.size(); }
  const std::string& Fault() const { return fault_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::string fault_;
};

}  // namespace

std::string EncodeRecord(const GameRecord& record) {
  std::string bytes(kMark);
  bytes.push_back(static_cast<char>(kRecordFormat));
  PutVarint(bytes, static_cast<std::uint64_t>(record.rules));
  PutVarint(bytes, static_cast<std::uint64_t>(record.day));
  bytes.push_back(static_cast<char>(record.field));
  bytes.push_back(static_cast<char>(record.slowness));
  PutVarint(bytes, record.seed);
  PutVarint(bytes, static_cast<std::uint64_t>(record.first_pass_micros));
  bytes.push_back(static_cast<char>(record.first_pass_counted ? kFirstPassCounted : 0));
  PutVarint(bytes, static_cast<std::uint64_t>(record.passes));
  PutVarint(bytes, static_cast<std::uint64_t>(record.seconds));
  PutVarint(bytes, record.keys.size());
  std::int32_t last = 0;
  for (const RecordedKey& key : record.keys) {
    PutVarint(bytes, static_cast<std::uint64_t>(key.pass - last) * kKeyKinds + static_cast<std::uint64_t>(key.key));
    last = key.pass;
  }
  PutVarint(bytes, record.late.size());
  last = 0;
  for (const LatePass& late : record.late) {
    PutVarint(bytes, static_cast<std::uint64_t>(late.pass - last));
    PutVarint(bytes, static_cast<std::uint64_t>(late.amount) * 2 + static_cast<std::uint64_t>(late.kind));
    last = late.pass;
  }
  return bytes;
}

std::string DecodeRecord(std::string_view bytes, GameRecord& record) {
  record = GameRecord{};
  if (bytes.substr(0, 4) != kMark) return "it is not a game's record";
  Reader read(bytes.substr(4));
  if (const int format = read.Byte("its format"); read.Fault().empty() && format != kRecordFormat) {
    return "its format " + std::to_string(format) + " is not this board's " + std::to_string(kRecordFormat);
  }
  record.rules = static_cast<int>(read.Bounded("rules' version", 1'000'000));
  record.day = static_cast<std::int64_t>(read.Bounded("day", 10'000'000));
  record.field = read.Byte("its field");
  record.slowness = read.Byte("its slowness");
  record.seed = read.Varint("seed");
  record.first_pass_micros = static_cast<std::int64_t>(read.Bounded("clock's phase", kMicrosPerDay - 1));
  const std::uint8_t flags = read.Byte("its flags");
  record.passes = static_cast<std::int32_t>(read.Bounded("number of passes", kMostRecordedPasses));
  record.seconds = static_cast<std::int32_t>(read.Bounded("seconds", kMostRecordedPasses));
  if (!read.Fault().empty()) return read.Fault();
  if (record.field > 4) return "its field " + std::to_string(record.field) + " is not one of 0 to 4";
  if (record.slowness > 9) return "its slowness " + std::to_string(record.slowness) + " is not one of 0 to 9";
  if ((flags & ~kFirstPassCounted) != 0) return "its flags are not this format's";
  if (record.passes < 1) return "it has no pass";
  record.first_pass_counted = (flags & kFirstPassCounted) != 0;
  const std::uint64_t key_count = read.Bounded("number of keys", static_cast<std::uint64_t>(record.passes));
  std::int64_t pass = 0;
  for (std::uint64_t i = 0; i < key_count && read.Fault().empty(); ++i) {
    const std::uint64_t value = read.Varint("a key");
    const std::uint64_t step = value / kKeyKinds;
    const std::uint64_t key = value % kKeyKinds;
    if (!read.Fault().empty()) break;
    if (step == 0 || step > static_cast<std::uint64_t>(record.passes - pass)) return "its keys are not one a pass within its passes";
    if (key > static_cast<std::uint64_t>(RecordedKeyKind::kOther)) return "it holds a key of no kind";
    pass += static_cast<std::int64_t>(step);
    record.keys.push_back({static_cast<std::int32_t>(pass), static_cast<RecordedKeyKind>(key)});
  }
  const std::uint64_t late_count = read.Bounded("number of late passes", 2 * static_cast<std::uint64_t>(record.passes));
  pass = 0;
  for (std::uint64_t i = 0; i < late_count && read.Fault().empty(); ++i) {
    const std::uint64_t step = read.Varint("a late pass");
    const std::uint64_t value = read.Bounded("lateness", 2 * static_cast<std::uint64_t>(kMicrosPerDay));
    if (!read.Fault().empty()) break;
    if (step > static_cast<std::uint64_t>(record.passes - pass)) return "a late pass lies beyond its passes";
    pass += static_cast<std::int64_t>(step);
    LatePass late{static_cast<std::int32_t>(pass), static_cast<LatePass::Kind>(value % 2), static_cast<std::int64_t>(value / 2)};
    // Lateness is always some time later; a pass can never come early.
    if (late.amount < 1 || (late.kind == LatePass::Kind::kReadLate && late.amount >= kSecondsPerDay)) {
      return "a late pass is not late";
    }
    record.late.push_back(late);
  }
  if (!read.Fault().empty()) return read.Fault();
  if (!read.AtEnd()) return "bytes follow its end";
  return {};
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return hex;
}

bool BytesOfHex(std::string_view hex, std::string& bytes) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const int high = digit(hex[at]);
    const int low = digit(hex[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::string RecordId(std::string_view bytes) {
  const auto digest = Sha256(bytes);
  return HexOf(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string KeyTextOf(RecordedKeyKind key) {
  switch (key) {
    case RecordedKeyKind::kDown: return kKeyDown;
    case RecordedKeyKind::kRight: return kKeyRight;
    case RecordedKeyKind::kUp: return kKeyUp;
    case RecordedKeyKind::kLeft: return kKeyLeft;
    case RecordedKeyKind::kOther: break;
  }
  return "x";
}

RecordedKeyKind RecordedKeyOf(const std::string& key_text) {
  if (key_text == kKeyDown) return RecordedKeyKind::kDown;
  if (key_text == kKeyRight) return RecordedKeyKind::kRight;
  if (key_text == kKeyUp) return RecordedKeyKind::kUp;
  if (key_text == kKeyLeft) return RecordedKeyKind::kLeft;
  return RecordedKeyKind::kOther;
}

std::int32_t WholeSecondAt(std::int64_t time_of_day_micros) {
  return static_cast<std::int32_t>(ClockSecondsAt(time_of_day_micros));
}

PassClock::PassClock(const GameRecord& record, bool with_lateness) : record_(record), with_lateness_(with_lateness) {}

std::int64_t PassClock::TimeOfDayOf(std::int32_t pass) {
  std::int64_t read_late = 0;
  while (next_late_ < record_.late.size() && record_.late[next_late_].pass <= pass) {
    const LatePass& late = record_.late[next_late_++];
    if (!with_lateness_) continue;
    if (late.kind == LatePass::Kind::kMovedOn) moved_micros_ += late.amount;
    else if (late.pass == pass) read_late += late.amount;
  }
  const std::int64_t due = (record_.first_pass_micros + kPassPeriodMicros * (pass - 1) + moved_micros_) % kMicrosPerDay;
  if (read_late == 0) return due;
  // Any moment within the later second will do: the pass reads only its whole second.
  const std::int64_t second = (WholeSecondAt(due) + read_late) % kSecondsPerDay;
  return second * 1'000'000 + 500'000;
}

GameRecorder::GameRecorder(const DailyRunner& runner) {
  record_.day = runner.day;
  record_.field = runner.field;
  record_.slowness = runner.slowness;
  record_.seed = static_cast<std::uint64_t>(runner.seed);
}

void GameRecorder::FirstPassDue(std::int64_t time_of_day_micros) { record_.first_pass_micros = time_of_day_micros; }

void GameRecorder::PassesMovedOn(std::int64_t micros) {
  record_.late.push_back({record_.passes + 1, LatePass::Kind::kMovedOn, micros});
  moved_micros_ += micros;
}

void GameRecorder::PassRun() {
  const GameState& state = State();
  const std::int32_t pass = ++record_.passes;
  if (!state.KeyText.empty()) record_.keys.push_back({pass, RecordedKeyOf(state.KeyText)});
  const std::int64_t due = (record_.first_pass_micros + kPassPeriodMicros * (pass - 1) + moved_micros_) % kMicrosPerDay;
  // After TickSeconds the last whole second is the one this pass read, counted or not.
  const std::int32_t expected = WholeSecondAt(due);
  if (state.LastWholeSecond != expected) {
    record_.late.push_back({pass, LatePass::Kind::kReadLate, (state.LastWholeSecond - expected + kSecondsPerDay) % kSecondsPerDay});
  }
  if (pass == 1) record_.first_pass_counted = state.GameSeconds == 1;
  record_.seconds = state.GameSeconds;
}

}  // namespace nimbo
