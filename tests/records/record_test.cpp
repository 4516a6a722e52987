// SPDX-License-Identifier: MIT
// Today's runner, a game's record and its replay: the day's choice, the record's format,
// replay equals play over many recorded games, and the records the board must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "game/daily_runner.h"
#include "game/game_record.h"
#include "game/sha256.h"
#include "replay/record_replay.h"
#include "support/daily_games.h"

namespace nimbo {
namespace {

constexpr double kReplaySeconds = 10.0;

std::int64_t DayOf(const std::string& text) {
  std::int64_t day = 0;
  EXPECT_TRUE(DayFromIsoText(text, day)) << text;
  return day;
}

TEST(DailyRunnerTest, TheDateNamesTheDayBothWays) {
  EXPECT_EQ(DayOf("1970-01-01"), 0);
  EXPECT_EQ(DayOf("2026-12-21"), 20808);
  EXPECT_EQ(DayText(20808), "21.12.2026");
  EXPECT_EQ(DayIsoText(DayOf("2000-02-29")), "2000-02-29");
  EXPECT_EQ(DayOfUnixSeconds(1'798'243'200), 20813);  // 2026-12-26 00:00 UTC
  EXPECT_EQ(DayOfUnixSeconds(1'798'243'199), 20812);
  std::int64_t day = 0;
  for (const char* wrong : {"2026-02-30", "2026-13-01", "26-12-21", "2026-12-21x", "", "2026/12/21"}) {
    EXPECT_FALSE(DayFromIsoText(wrong, day)) << wrong;
  }
}

TEST(DailyRunnerTest, EveryDayHasItsOwnRunnerWithinThePlayableLevels) {
  std::set<int> fields;
  std::set<int> slownesses;
  std::set<double> seeds;
  for (std::int64_t day = 20000; day < 20400; ++day) {
    const DailyRunner runner = DailyRunnerOf(day);
    EXPECT_EQ(runner.day, day);
    EXPECT_GE(runner.field, 0);
    EXPECT_LE(runner.field, 4);
    EXPECT_GE(runner.slowness, kHardestDailySlowness);
    EXPECT_LE(runner.slowness, kEasiestDailySlowness);
    EXPECT_EQ(runner.seed, static_cast<double>(static_cast<std::uint64_t>(runner.seed)));
    EXPECT_EQ(DailyRunnerOf(day).seed, runner.seed);
    fields.insert(runner.field);
    slownesses.insert(runner.slowness);
    seeds.insert(runner.seed);
  }
  EXPECT_EQ(fields.size(), 5u);
  EXPECT_EQ(slownesses.size(), static_cast<std::size_t>(kEasiestDailySlowness - kHardestDailySlowness + 1));
  EXPECT_EQ(seeds.size(), 400u);
}

TEST(RecordFormatTest, Sha256NamesTheKnownTexts) {
  const auto hex = [](std::string_view text) {
    const auto digest = Sha256(text);
    return HexOf(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  };
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(RecordFormatTest, ARecordReadsBackAsWrittenAndIsSmall) {
  const DailyRunner runner = DailyRunnerOf(DayOf("2026-12-21"));
  const RecordedDailyGame game = PlayRecordedDailyGame(runner, {.seed = 3});
  GameRecord read;
  ASSERT_EQ(DecodeRecord(game.bytes, read), "");
  EXPECT_EQ(EncodeRecord(read), game.bytes);
  EXPECT_EQ(read.day, runner.day);
  EXPECT_EQ(read.field, runner.field);
  EXPECT_EQ(read.slowness, runner.slowness);
  EXPECT_EQ(read.seed, static_cast<std::uint64_t>(runner.seed));
  EXPECT_EQ(read.seconds, game.shown_seconds);
  EXPECT_EQ(read.keys.size(), game.record.keys.size());
  EXPECT_EQ(read.late.size(), game.record.late.size());
  // About two bytes a key.
  EXPECT_LT(game.bytes.size(), 40 + 3 * read.keys.size() + 8 * read.late.size());
  std::string back;
  ASSERT_TRUE(BytesOfHex(HexOf(game.bytes), back));
  EXPECT_EQ(back, game.bytes);
  EXPECT_FALSE(BytesOfHex("abc", back));
  EXPECT_FALSE(BytesOfHex("zz", back));
}

// Plays a daily game of the field and slowness, its runner drawn from a day after the
// given one, and holds the replay of its record, lateness included, to the capture at its
// last pass with the seconds the game showed. False when the record does not read back.
bool PlayAndReplay(int first_day, int field, int slowness, const DailyHand& hand, RecordedDailyGame& game, GameRecord& read) {
  DailyRunner runner = DailyRunnerOf(first_day + 7 * field + slowness);
  runner.field = field;
  runner.slowness = slowness;
  game = PlayRecordedDailyGame(runner, hand);
  if (const std::string why = DecodeRecord(game.bytes, read); !why.empty()) {
    ADD_FAILURE() << why;
    return false;
  }
  const ReplayResult replay = ReplayRecord(read, true, kReplaySeconds);
  EXPECT_TRUE(replay.captured);
  EXPECT_EQ(replay.pass, read.passes);
  EXPECT_EQ(replay.seconds, game.shown_seconds);
  return true;
}

// Every field and slowness, each with several hands, some starting a moment before
// midnight: the replay captures at the same pass with the seconds the game showed.
TEST(ReplayTest, ReplayEqualsPlayOverManyRecordedGames) {
  int games = 0;
  int with_late_reads = 0;
  int with_moved_passes = 0;
  int with_held_repeats = 0;
  int total_seconds = 0;
  std::size_t total_bytes = 0;
  for (int field = 0; field <= 4; ++field) {
    for (int slowness = 0; slowness <= 9; ++slowness) {
      for (unsigned hand = 1; hand <= 4; ++hand) {
        const double start = hand == 4 ? 86'400 - 20.0 - slowness : 3600.0 * (field + 5 * hand) + 0.37 * slowness;
        SCOPED_TRACE("field " + std::to_string(field) + " slowness " + std::to_string(slowness) + " hand " +
                     std::to_string(hand));
        RecordedDailyGame game;
        GameRecord read;
        ASSERT_TRUE(PlayAndReplay(20800, field, slowness,
                                  {.seed = hand * 100 + static_cast<unsigned>(slowness), .start_time_of_day = start}, game, read));
        // Without its lateness the same keys catch the runner at the same pass; the time
        // is then close, and the lateness of a busy machine shows in most long games.
        const ReplayResult on_time = ReplayRecord(read, false, kReplaySeconds);
        EXPECT_TRUE(on_time.captured);
        EXPECT_EQ(on_time.pass, read.passes);
        ++games;
        total_seconds += game.shown_seconds;
        total_bytes += game.bytes.size();
        bool read_late = false, moved = false;
        for (const LatePass& late : read.late) (late.kind == LatePass::Kind::kReadLate ? read_late : moved) = true;
        with_late_reads += read_late;
        with_moved_passes += moved;
        for (std::size_t i = 1; i < read.keys.size(); ++i) {
          if (read.keys[i].pass - read.keys[i - 1].pass == 1 && read.keys[i].key == read.keys[i - 1].key) {
            ++with_held_repeats;
            break;
          }
        }
      }
    }
  }
  EXPECT_EQ(games, 200);
  std::printf("%d games, %.1f seconds and %.0f bytes of record a game on average\n", games,
              static_cast<double>(total_seconds) / games, static_cast<double>(total_bytes) / games);
  EXPECT_GT(with_late_reads, 10);
  EXPECT_GT(with_moved_passes, 50);
  EXPECT_GT(with_held_repeats, 50);
}

// Where every input ends the sleep the game sleeps through the passes in which nothing
// can happen, busy machine and held keys included: each record still replays to its
// capture at its last pass with the seconds the game showed.
TEST(ReplayTest, ReplayEqualsPlayWhereTheGameSleepsThroughQuietPasses) {
  int with_lateness = 0;
  for (int field = 0; field <= 4; ++field) {
    for (int slowness = 0; slowness <= 9; ++slowness) {
      for (unsigned hand = 1; hand <= 2; ++hand) {
        const double start = hand == 2 ? 86'400 - 20.0 - slowness : 3600.0 * (field + 7) + 0.41 * slowness;
        SCOPED_TRACE("field " + std::to_string(field) + " slowness " + std::to_string(slowness) + " hand " +
                     std::to_string(hand));
        RecordedDailyGame game;
        GameRecord read;
        ASSERT_TRUE(PlayAndReplay(20900, field, slowness,
                                  {.seed = hand * 1000 + static_cast<unsigned>(slowness),
                                   .start_time_of_day = start,
                                   .sleep_ends_for_all_input = true},
                                  game, read));
        with_lateness += !read.late.empty();
      }
    }
  }
  EXPECT_GT(with_lateness, 30);
}

struct Forgery {
  const char* what;
  void (*edit)(GameRecord& record);
  const char* refusal_starts;
};

class ForgeryTest : public ::testing::TestWithParam<Forgery> {};

TEST_P(ForgeryTest, IsRefusedWithItsReason) {
  const std::int64_t today = DayOf("2026-12-21");
  const RecordedDailyGame game = PlayRecordedDailyGame(DailyRunnerOf(today), {.seed = 11});
  ASSERT_EQ(VerifyDailyRecord(game.bytes, today, kReplaySeconds).refusal, "");
  GameRecord forged = game.record;
  GetParam().edit(forged);
  const Verdict verdict = VerifyDailyRecord(EncodeRecord(forged), today, kReplaySeconds);
  EXPECT_EQ(verdict.refusal.rfind(GetParam().refusal_starts, 0), 0u) << verdict.refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Records, ForgeryTest,
    ::testing::Values(
        Forgery{"fewer seconds", [](GameRecord& r) { r.seconds -= 1; }, "the record's seconds were edited"},
        Forgery{"more seconds", [](GameRecord& r) { r.seconds += 5; }, "the record's seconds were edited"},
        Forgery{"no late first pass", [](GameRecord& r) { r.first_pass_counted = false; }, "the record's seconds were edited"},
        Forgery{"keys cut", [](GameRecord& r) { r.keys.resize(r.keys.size() / 2); }, "the record's keys never reach"},
        Forgery{"keys that never reach",
                [](GameRecord& r) {
                  for (RecordedKey& key : r.keys) key.key = RecordedKeyKind::kOther;
                },
                "the record's keys never reach"},
        Forgery{"fewer passes",
                [](GameRecord& r) {
                  r.passes -= 1;
                  while (!r.keys.empty() && r.keys.back().pass > r.passes) r.keys.pop_back();
                  while (!r.late.empty() && r.late.back().pass > r.passes) r.late.pop_back();
                },
                "the record's keys never reach"},
        Forgery{"more passes", [](GameRecord& r) { r.passes += 40; }, "the record reaches the runner at pass"},
        Forgery{"another day", [](GameRecord& r) { r.day -= 3; }, "the record is of "},
        Forgery{"another field", [](GameRecord& r) { r.field = (r.field + 1) % 5; }, "the record is not played on the field"},
        Forgery{"another slowness", [](GameRecord& r) { r.slowness = r.slowness == 9 ? 8 : 9; }, "the record is not played on"},
        Forgery{"another seed", [](GameRecord& r) { r.seed += 1; }, "the record's seed is not"},
        Forgery{"another version", [](GameRecord& r) { r.rules = kRulesVersion + 1; }, "the record was played by the rules"}),
    [](const ::testing::TestParamInfo<Forgery>& forgery) {
      std::string name = forgery.param.what;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ForgeryTest, BrokenBytesAreMalformed) {
  const std::int64_t today = DayOf("2026-12-21");
  const RecordedDailyGame game = PlayRecordedDailyGame(DailyRunnerOf(today), {.seed = 12});
  for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{8}, game.bytes.size() / 2, game.bytes.size() - 1}) {
    const Verdict verdict = VerifyDailyRecord(game.bytes.substr(0, length), today, kReplaySeconds);
    EXPECT_TRUE(verdict.malformed) << length;
    EXPECT_EQ(verdict.refusal.rfind("the record is malformed", 0), 0u) << verdict.refusal;
  }
  EXPECT_TRUE(VerifyDailyRecord(game.bytes + "x", today, kReplaySeconds).malformed);
  std::string other_format = game.bytes;
  other_format[4] = 2;
  EXPECT_EQ(VerifyDailyRecord(other_format, today, kReplaySeconds).refusal,
            "the record is malformed: its format 2 is not this board's 1");
}

// A record that claims its first pass counted no second, and one second fewer, replays as
// it says; the board still ranks the second that every other first pass counts.
TEST(ForgeryTest, AFirstPassThatCountedNothingCostsTheSecondAllTheSame) {
  const std::int64_t today = DayOf("2026-12-21");
  const RecordedDailyGame game = PlayRecordedDailyGame(DailyRunnerOf(today), {.seed = 14, .busy_machine = false});
  GameRecord forged = game.record;
  forged.first_pass_counted = false;
  forged.seconds -= 1;
  const Verdict verdict = VerifyDailyRecord(EncodeRecord(forged), today, kReplaySeconds);
  EXPECT_EQ(verdict.refusal, "");
  EXPECT_EQ(verdict.seconds, game.shown_seconds);
  EXPECT_EQ(VerifyDailyRecord(game.bytes, today, kReplaySeconds).seconds, game.shown_seconds);
}

// A game the next day is believed a day late, not two.
TEST(ForgeryTest, YesterdaysRunnerIsTakenAndNoOlder) {
  const std::int64_t today = DayOf("2026-12-21");
  const RecordedDailyGame yesterday = PlayRecordedDailyGame(DailyRunnerOf(today - 1), {.seed = 13});
  EXPECT_EQ(VerifyDailyRecord(yesterday.bytes, today, kReplaySeconds).refusal, "");
  EXPECT_EQ(VerifyDailyRecord(yesterday.bytes, today + 1, kReplaySeconds).refusal,
            "the record is of 2026-12-20, not of today's or yesterday's runner");
  EXPECT_EQ(VerifyDailyRecord(yesterday.bytes, today - 2, kReplaySeconds).refusal.rfind("the record is of", 0), 0u);
}

}  // namespace
}  // namespace nimbo
