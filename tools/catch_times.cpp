// SPDX-License-Identifier: MIT
// How long a player needs to catch the runner at each slowness level: a chasing bot plays
// many seeded games on the virtual machine, at the game's own pass pace, and the median and
// 90th-percentile catch times are printed per level for fields 0 and 1.
//
// The bot plays like a quick human: one arrow tap every 1/15 to 1/10 of a second, each
// along a shortest way (on the field's walls) to the cell where the runner stands then.
// A second table gives the bot a human's reaction time: it steers to the cell where the
// runner stood a quarter of a second earlier.
//
//   catch-times [games per level and field, 200 unless given]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/data_lines.h"
#include "data/field_drawing.h"
#include "data/sprites.h"
#include "game/game_state.h"
#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "support/chase.h"

namespace nimbo {
namespace {

constexpr double kFastestTap = 1.0 / 15;
constexpr double kSlowestTap = 1.0 / 10;
constexpr double kGiveUpSeconds = 1200;  // a game not caught by then counts as lost
constexpr double kHumanReaction = 0.25;
constexpr double kLookInterval = 0.005;

struct GiveUp {};

struct Cell {
  int row;
  int column;
};

// Plays one game with the bot and returns the seconds from the first pass to the capture,
// or a negative number when the bot gave up.
double PlayOneGame(int field, int level, unsigned seed, double reaction) {
  VirtualBackend backend;
  UseBackend(backend);
  ResetGameWorld();
  ResetGameData();
  BuildSprites();
  SeedRandom(seed);
  State().SlownessLevel = static_cast<float>(level);
  State().FieldNumber = static_cast<float>(field);
  DrawField();
  const double start = backend.ElapsedSeconds();
  std::mt19937 hand(seed);
  std::uniform_real_distribution<double> tap_gap(kFastestTap, kSlowestTap);
  // What the player has seen of the runner, oldest first.
  std::deque<std::pair<double, Cell>> seen = {{start, Cell{kFieldRows - 1, kFieldColumns - 1}}};
  std::function<void()> look = [&] {
    seen.emplace_back(backend.ElapsedSeconds(), Cell{State().RunnerRow, State().RunnerColumn});
    while (seen.size() > 1 && seen[1].first <= backend.ElapsedSeconds() - reaction) seen.pop_front();
    backend.At(backend.ElapsedSeconds() + kLookInterval, look);
  };
  std::function<void()> tap = [&] {
    if (backend.ElapsedSeconds() - start > kGiveUpSeconds) throw GiveUp{};
    const Cell target = reaction > 0 ? seen.front().second : Cell{State().RunnerRow, State().RunnerColumn};
    if (const std::string* arrow = ArrowTowards(target.row, target.column)) backend.TapKey(backend.ElapsedSeconds(), *arrow);
    backend.At(backend.ElapsedSeconds() + tap_gap(hand), tap);
  };
  if (reaction > 0) backend.At(start, look);
  backend.At(start + tap_gap(hand), tap);
  try {
    PlayGame();
  } catch (const GiveUp&) {
    return -1;
  }
  return backend.ElapsedSeconds() - start;
}

double Percentile(std::vector<double> times, double fraction) {
  std::sort(times.begin(), times.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1) + 0.5);
  return times[index];
}

void PrintTable(int games, double reaction) {
  std::printf("Catch times in seconds, %d games per level and field; bot: 10 to 15 taps a second, reaction %.2f s\n\n",
              games, reaction);
  std::printf("| level | field 0 median | field 0 90th pct | field 1 median | field 1 90th pct |\n");
  std::printf("|---|---|---|---|---|\n");
  int lost = 0;
  for (int level = 0; level <= 9; ++level) {
    std::printf("| %d |", level);
    for (int field = 0; field <= 1; ++field) {
      std::vector<double> times;
      for (int game = 0; game < games; ++game) {
        const auto seed = static_cast<unsigned>(1000 * level + 100000 * field + game + 1);
        const double time = nimbo::PlayOneGame(field, level, seed, reaction);
        if (time < 0) {
          ++lost;
        } else {
          times.push_back(time);
        }
      }
      if (times.empty()) {
        std::printf(" - | - |");
      } else {
        std::printf(" %.1f | %.1f |", nimbo::Percentile(times, 0.5), nimbo::Percentile(times, 0.9));
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("\nGames not caught within %.0f s: %d\n\n", nimbo::kGiveUpSeconds, lost);
}

}  // namespace
}  // namespace nimbo

int main(int argc, char** argv) {
  const int games = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  nimbo::PrintTable(games, 0);
  nimbo::PrintTable(games, nimbo::kHumanReaction);
  return 0;
}
