// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/game_machine.h"
#include "game/game_record.h"
#include "support/chase.h"
#include "support/grid_invariant.h"

namespace nimbo::testing {
namespace {

// The arrow for the hunter's first step along a shortest way to the runner's cell.
std::string ArrowTowardsRunner() {
  const std::string* arrow = ArrowTowards(State().RunnerRow, State().RunnerColumn);
  return arrow != nullptr ? *arrow : "";
}

void ExpectGridInvariant() { ASSERT_EQ(GridFault(), ""); }

using PassLoopTest = GameMachine;

TEST_F(PassLoopTest, SetUpPutsBothPiecesOnTheirStartCellsAndKeepsTheOptions) {
  GameState& state = State();
  state.SlownessLevel = 7;
  state.FieldNumber = 3;
  state.GameSeconds = 12;
  state.PaceCount = 4;
  state.RunSteps = 2;
  state.Captured = true;
  state.LastWholeSecond = 99;
  SetUpGame();
  EXPECT_EQ(state.SlownessLevel, 7);
  EXPECT_EQ(state.FieldNumber, 3);
  EXPECT_EQ(state.GameSeconds, 0);
  EXPECT_EQ(state.PaceCount, 0);
  EXPECT_EQ(state.RunSteps, 5);
  EXPECT_FALSE(state.Captured);
  EXPECT_EQ(state.LastWholeSecond, 99);
  EXPECT_EQ(state.HunterRow, 0);
  EXPECT_EQ(state.HunterColumn, 0);
  EXPECT_EQ(state.RunnerRow, 17);
  EXPECT_EQ(state.RunnerColumn, 28);
  ExpectGridInvariant();
}

// The runner stands still, the player holds the right arrow for a while and lets go, and
// later walks the hunter onto the runner.
TEST_F(PassLoopTest, HeldArrowMovesTheHunterWithEveryRepeatAndStopsOnRelease) {
  State().SlownessLevel = 2.5f;
  DrawFieldNumber(0);
  const double start = backend.ElapsedSeconds();
  backend.PressKey(start + 0.1, kKeyRight);
  backend.ReleaseKey(start + 0.9, kKeyRight);
  int column_at_release = -1;
  int column_later = -1;
  backend.At(start + 0.9, [&] { column_at_release = State().HunterColumn; });
  backend.At(start + 1.8, [&] { column_later = State().HunterColumn; });
  backend.PressKey(start + 2.0, kKeyRight);
  backend.ReleaseKey(start + 3.5, kKeyRight);
  backend.PressKey(start + 4.0, kKeyDown);
  backend.ReleaseKey(start + 5.5, kKeyDown);
  PlayGame();
  // The press and the nine repeats due before the release, each one step.
  EXPECT_EQ(column_at_release, 10);
  EXPECT_LE(column_later - column_at_release, 1);
  EXPECT_TRUE(State().Captured);
  EXPECT_EQ(State().HunterRow, 17);
  EXPECT_EQ(State().HunterColumn, 28);
  // A standing runner counts every pass; the passes keep a fixed schedule of 40 a second.
  const double elapsed = backend.ElapsedSeconds() - start;
  EXPECT_EQ(State().PaceCount, static_cast<int>(std::floor(elapsed / 0.025)) + 1);
}

// Some passes are held up while the game runs; the runner stands still and so counts the
// passes, and the player walks the hunter onto it at the end.
TEST_F(PassLoopTest, LatePassesKeepTheScheduleAndALongStallBringsNoBurst) {
  State().SlownessLevel = 2.5f;
  DrawFieldNumber(0);
  const double start = backend.ElapsedSeconds();
  std::vector<double> pass_times;
  int passes_seen = 0;
  for (int ms = 0; ms < 3000; ++ms) {
    backend.At(start + ms / 1000.0, [&] {
      if (State().PaceCount == passes_seen) return;
      // Passes come one at a time, never two within a millisecond.
      EXPECT_EQ(State().PaceCount, passes_seen + 1) << "at " << backend.ElapsedSeconds() - start;
      passes_seen = State().PaceCount;
      pass_times.push_back(backend.ElapsedSeconds() - start);
      // Ten times the next pass starts about 10 ms late, and once 0.2 s late.
      if (passes_seen % 4 == 2 && passes_seen < 40) backend.SleepUntil(backend.NowMicros() + 34'000);
      if (passes_seen == 60) backend.SleepUntil(backend.NowMicros() + 200'000);
    });
  }
  backend.PressKey(start + 3.1, kKeyRight);
  backend.ReleaseKey(start + 4.5, kKeyRight);
  backend.PressKey(start + 5.0, kKeyDown);
  backend.ReleaseKey(start + 6.5, kKeyDown);
  PlayGame();
  ASSERT_TRUE(State().Captured);
  ASSERT_GT(pass_times.size(), 65u);
  EXPECT_EQ(std::count_if(pass_times.begin(), pass_times.end(), [](double t) { return t < 1.0; }), 40);
  // After the long stall the passes go on at their pace, with no rush to catch up.
  for (std::size_t pass = 61; pass < 65; ++pass) EXPECT_NEAR(pass_times[pass] - pass_times[pass - 1], 0.025, 0.0015) << pass;
}

// A machine whose looks at the outside world are counted: a look is a wake of the game.
class CountingBackend : public VirtualBackend {
 public:
  using VirtualBackend::VirtualBackend;
  void PumpInput(std::vector<InputEvent>& events) override {
    ++looks;
    VirtualBackend::PumpInput(events);
  }
  int looks = 0;
};

struct ScriptedGame {
  GameRecord record;
  int hunter_row = 0, hunter_column = 0;
  int looks = 0;
  int looks_before_first_key = 0;
};

// A level-9 game on the open field, the same every time: an arrow held long enough to
// repeat, the machine held up twice (once past a whole second), and then a player who taps
// an arrow towards the runner every tenth of a second until the catch. Every key and every
// hold-up comes halfway between two passes.
ScriptedGame PlayScriptedGame(bool sleep_ends_for_all_input) {
  CountingBackend backend(10 * 3600.0 + 0.3);
  backend.EndSleepsForAllInput(sleep_ends_for_all_input);
  UseBackend(backend);
  ResetGameWorld();
  ResetGameData();
  BuildSprites();
  State().SlownessLevel = 9;
  DrawField();
  SeedRandom(4711);
  GameRecorder recorder(DailyRunner{.day = 20800, .field = 0, .slowness = 9, .seed = 4711});
  const double start = backend.ElapsedSeconds();
  backend.PressKey(start + 0.5125, kKeyRight);
  backend.ReleaseKey(start + 1.3125, kKeyRight);
  // A hold-up of 37.4 ms right before pass 28, one of 1.2124 s right before pass 91: each
  // makes that pass late, and the passes after it keep their place halfway between the keys.
  backend.At(start + 0.6625, [&] { backend.SleepUntil(backend.NowMicros() + 37'400); });
  backend.At(start + 2.2625, [&] {
    const std::int64_t until = backend.NowMicros() + 1'212'400;
    while (backend.NowMicros() < until) backend.SleepUntil(until);
  });
  std::function<void()> tap = [&] {
    if (State().Captured) return;
    if (const std::string* arrow = ArrowTowards(State().RunnerRow, State().RunnerColumn)) backend.TapKey(backend.ElapsedSeconds(), *arrow);
    backend.At(backend.ElapsedSeconds() + 0.1, tap);
  };
  backend.At(start + 4.0125, tap);
  int looks_before_first_key = 0;
  const int looks_at_start = backend.looks;
  backend.At(start + 0.5, [&] { looks_before_first_key = backend.looks - looks_at_start; });
  PlayGame(&recorder);
  return {recorder.Record(), State().HunterRow, State().HunterColumn, backend.looks - looks_at_start, looks_before_first_key};
}

// Where every input ends the sleep, the game sleeps through the passes in which nothing can
// happen, and wakes for each key at the pass that would have read it: the same keys at the
// same passes, the same lateness, the same catch with the same seconds, with far fewer wakes.
TEST_F(PassLoopTest, SleepingThroughQuietPassesReadsEveryKeyAtItsPassAndSeesLateness) {
  const ScriptedGame every_pass = PlayScriptedGame(false);
  const ScriptedGame slept = PlayScriptedGame(true);
  UseBackend(backend);
  const GameRecord& woken = every_pass.record;
  ASSERT_GT(woken.passes, 200);
  ASSERT_GE(woken.keys.size(), 20u);
  EXPECT_EQ(slept.record.passes, woken.passes);
  EXPECT_EQ(slept.record.seconds, woken.seconds);
  EXPECT_EQ(slept.record.first_pass_micros, woken.first_pass_micros);
  EXPECT_EQ(slept.hunter_row, every_pass.hunter_row);
  EXPECT_EQ(slept.hunter_column, every_pass.hunter_column);
  ASSERT_EQ(slept.record.keys.size(), woken.keys.size());
  for (std::size_t i = 0; i < woken.keys.size(); ++i) {
    EXPECT_EQ(slept.record.keys[i].pass, woken.keys[i].pass) << "key " << i;
    EXPECT_EQ(slept.record.keys[i].key, woken.keys[i].key) << "key " << i;
  }
  // Both hold-ups are seen at their pass: pass 28 is moved on, pass 91 reads a later second.
  ASSERT_EQ(slept.record.late.size(), woken.late.size());
  bool read_late = false;
  for (std::size_t i = 0; i < woken.late.size(); ++i) {
    EXPECT_EQ(slept.record.late[i].pass, woken.late[i].pass) << "late " << i;
    EXPECT_EQ(slept.record.late[i].kind, woken.late[i].kind) << "late " << i;
    EXPECT_EQ(slept.record.late[i].amount, woken.late[i].amount) << "late " << i;
    read_late = read_late || woken.late[i].kind == LatePass::Kind::kReadLate;
  }
  EXPECT_TRUE(read_late);
  EXPECT_GE(woken.late.size(), 3u);
  // Awake at every pass the game looks twice a pass. Asleep in between, it looks only in
  // the passes in which the runner tries a step or a second begins, and for each key.
  EXPECT_GE(every_pass.looks, 2 * woken.passes);
  EXPECT_LT(slept.looks, every_pass.looks * 2 / 3);
  EXPECT_GE(every_pass.looks_before_first_key, 40);
  EXPECT_LE(slept.looks_before_first_key, 12);
}

TEST_F(PassLoopTest, GridKeepsOneMarkOfEachPieceOffTheWallsThroughManyGames) {
  std::mt19937 chance(20240611);
  const std::vector<std::string> other_keys = {"a", "\r", "\x1b", std::string("\0\x3b", 2)};
  for (int game = 0; game < 60; ++game) {
    SCOPED_TRACE("game " + std::to_string(game));
    State().SlownessLevel = game % 11 == 10 ? 2.5f : static_cast<float>(game % 10);
    DrawFieldNumber(game % 5);
    ASSERT_EQ(CountMarks(kHunterLayer) + CountMarks(kRunnerLayer), 0);
    SetUpGame();
    ExpectGridInvariant();
    int passes = 0;
    for (; passes < 20000; ++passes) {
      const auto roll = chance() % 12;
      if (roll < 3) QueueKey(ArrowTowardsRunner());
      if (roll == 3) QueueKey(*kArrowKeys[chance() % 4]);
      if (roll == 4) QueueKey(other_keys[chance() % other_keys.size()]);
      RunPass();
      if (State().Captured) break;
      ExpectGridInvariant();
      if (HasFatalFailure()) return;
      Pause(0.025);
    }
    ASSERT_TRUE(State().Captured) << "no capture in " << passes << " passes";
    ASSERT_GT(passes, 0);
  }
}

}  // namespace
}  // namespace nimbo::testing
