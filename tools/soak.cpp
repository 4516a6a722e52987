// SPDX-License-Identifier: MIT
// Plays many whole games in a row on the virtual machine to shake out faults that only a
// long run shows: a chasing bot plays each game on a random field at a random slowness,
// the grid is checked after every pass, each time is ranked into the best-times lists,
// and every 100 games the lists are saved and loaded again and must come back the same.
// It runs in a fresh folder of its own and prints the games played per second.
//
//   soak [games, 1000 unless given] [seed, 1 unless given]
//
// With --records it plays daily games instead, on every field and slowness in turn, with
// held keys and a machine now and then too busy to keep its pace, writes each down with
// the game's recorder and plays every record again: the replay must capture at the same
// pass with the seconds the game showed. It prints the replays verified per second.
//
//   soak --records [games] [seed]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "data/data_lines.h"
#include "data/field_drawing.h"
#include "data/sprites.h"
#include "game/game_state.h"
#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "scores/high_scores.h"
#include "scores/ranking.h"
#include "scores/score_file_format.h"
#include "replay/record_replay.h"
#include "support/chase.h"
#include "support/daily_games.h"
#include "support/grid_invariant.h"

namespace nimbo {
namespace {

constexpr int kGamesBetweenSaves = 100;
constexpr int kMostPasses = 200'000;  // about 80 minutes of play: a game that long is stuck
constexpr double kPassPause = 0.025;

struct SoakFault {
  std::string what;
};

// The names and times as they read back from a file: a never-filled name is blanks there.
std::string ListAsSaved(const scores::FieldPlaces& places) {
  std::string bytes = scores::FieldFileBytes(places);
  for (char& c : bytes) {
    if (c == '\0') c = ' ';
  }
  return bytes;
}

void PutEmptyLists() {
  for (int field = 0; field < kScoreFields; ++field) {
    std::ofstream(scores::FieldFileName(field), std::ios::binary) << scores::FieldFileBytes(scores::FieldPlaces{});
  }
}

// One game to the capture: the bot taps an arrow along a shortest way to the runner on
// about one pass in three, now and then a wrong arrow.
void PlayOneGame(VirtualBackend& backend, std::mt19937& hand, int game) {
  State().SlownessLevel = static_cast<float>(hand() % 10);
  State().FieldNumber = static_cast<float>(hand() % kScoreFields);
  DrawField();
  SetUpGame();
  for (int pass = 0; pass < kMostPasses; ++pass) {
    const auto roll = hand() % 12;
    const std::string* arrow = roll < 4 ? ArrowTowards(State().RunnerRow, State().RunnerColumn)
                                        : roll == 4 ? kArrowKeys[hand() % 4] : nullptr;
    if (arrow != nullptr) backend.TapKey(backend.ElapsedSeconds(), *arrow);
    RunPass();
    if (State().Captured) return;
    if (std::string fault = GridFault(); !fault.empty()) throw SoakFault{"game " + std::to_string(game) + ": " + fault};
    Pause(kPassPause);
  }
  throw SoakFault{"game " + std::to_string(game) + " was not caught in " + std::to_string(kMostPasses) + " passes"};
}

// True when the time earned a place.
bool RankTheTime(int game) {
  const int field = static_cast<int>(State().FieldNumber);
  const int seconds = scores::TimeForList(State().GameSeconds);
  const int place = FindPlace(field, seconds);
  if (place != 0) InsertEntry(field, place, "Bot" + std::to_string(game % 1000), seconds);
  return place != 0;
}

void SaveAndLoadAgain(int game) {
  HighScoreTable before = HighScores();
  SaveHighScores();
  LoadHighScores();
  for (int field = 0; field < kScoreFields; ++field) {
    if (ListAsSaved(HighScores().places[field]) != ListAsSaved(before.places[field])) {
      throw SoakFault{"after game " + std::to_string(game) + " list " + std::to_string(field) + " came back changed"};
    }
  }
}

int Soak(int games, unsigned seed) {
  VirtualBackend backend;
  UseBackend(backend);
  ResetGameWorld();
  ResetGameData();
  BuildSprites();
  PutEmptyLists();
  LoadHighScores();
  SeedRandom(seed);
  std::mt19937 hand(seed);
  const auto start = std::chrono::steady_clock::now();
  int entries = 0;
  try {
    for (int game = 1; game <= games; ++game) {
      PlayOneGame(backend, hand, game);
      entries += RankTheTime(game) ? 1 : 0;
      if (game % kGamesBetweenSaves == 0 || game == games) SaveAndLoadAgain(game);
    }
  } catch (const SoakFault& fault) {
    std::fprintf(stderr, "soak: %s\n", fault.what.c_str());
    return 1;
  } catch (const ProgramEnd&) {
    for (const std::string& error : backend.Errors()) std::fprintf(stderr, "soak: %s\n", error.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d games in %.2f s: %.0f games a second; %.0f hours of play, %d entries in the lists\n", games,
              seconds, games / seconds, backend.ElapsedSeconds() / 3600, entries);
  return 0;
}

int SoakRecords(int games, unsigned seed) {
  double replay_seconds = 0;
  long long passes = 0;
  for (int game = 0; game < games; ++game) {
    DailyRunner runner = DailyRunnerOf(20000 + game);
    runner.field = game % kScoreFields;
    runner.slowness = (game / kScoreFields) % 10;
    const double start = game % 7 == 0 ? 86'400 - 30.0 : 3600.0 * (game % 24) + 0.01 * (game % 100);
    const RecordedDailyGame played =
        PlayRecordedDailyGame(runner, {.seed = seed * 100'003 + static_cast<unsigned>(game), .start_time_of_day = start});
    const auto replay_start = std::chrono::steady_clock::now();
    const ReplayResult replay = ReplayRecord(played.record, true, 10.0);
    replay_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - replay_start).count();
    passes += played.record.passes;
    if (!replay.captured || replay.pass != played.record.passes || replay.seconds != played.shown_seconds) {
      std::fprintf(stderr, "soak: daily game %d (field %d, slowness %d) showed %d seconds at pass %d, its replay %d at pass %d\n",
                   game, runner.field, runner.slowness, played.shown_seconds, played.record.passes, replay.seconds, replay.pass);
      return 1;
    }
  }
  std::printf("%d daily games replayed as played: %.0f replays a second on one core, %.0f passes each on average\n",
              games, games / replay_seconds, static_cast<double>(passes) / games);
  return 0;
}

}  // namespace
}  // namespace nimbo

int main(int argc, char** argv) {
  const bool records = argc > 1 && std::string(argv[1]) == "--records";
  if (records) {
    --argc;
    ++argv;
  }
  const int games = argc > 1 ? std::atoi(argv[1]) : 1000;
  const auto seed = static_cast<unsigned>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
  if (games <= 0) {
    std::fprintf(stderr, "usage: soak [--records] [games] [seed]\n");
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "nimbo-soak-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::fprintf(stderr, "soak: cannot make a folder to play in\n");
    return 2;
  }
  const int status = records ? nimbo::SoakRecords(games, seed) : nimbo::Soak(games, seed);
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return status;
}
