// SPDX-License-Identifier: MIT
// One game's world: the cell grid with its frame and three layers, the game state shared
// by the pass loop and its neighbours, the cell-to-pixel geometry, and the operations of
// a game. All of it is global and lives for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nimbo {

inline constexpr int kFieldColumns = 29;
// The longest run of the runner; RunSteps at this value makes its next attempt draw a new
// direction, which is also how every game begins.
inline constexpr int kRunLength = 5;
inline constexpr int kFieldRows = 18;

enum Layer { kHunterLayer = 0, kRunnerLayer = 1, kWallLayer = 2 };

// 29 x 18 playing cells with a frame of one cell on every side (rows -1 to 18, columns
// -1 to 29). The frame is never written, so a look past the field's edge finds 0.
struct CellGrid {
  std::array<std::uint8_t, (kFieldRows + 2) * (kFieldColumns + 2) * 3> values{};
  std::uint8_t& At(int row, int column, Layer layer) {
    return values[static_cast<std::size_t>(((row + 1) * (kFieldColumns + 2) + (column + 1)) * 3 + layer)];
  }
};

struct GameState {
  float SlownessLevel = 0;  // kept as typed: a fraction makes the runner stand still
  float FieldNumber = 0;
  int HunterColumn = 0, HunterRow = 0;
  int RunnerColumn = 0, RunnerRow = 0;
  std::string KeyText;
  int PaceCount = 0;
  int RunSteps = 0;
  int RunDirection = 0;
  bool StepMade = false;
  bool Captured = false;
  int GameSeconds = 0;
  std::int32_t LastWholeSecond = 0;
};

CellGrid& Grid();
GameState& State();
// Everything back to its state at program start (all cells 0, all fields 0).
void ResetGameWorld();

// Cell-to-pixel geometry: cells are 11 pixels apart.
inline constexpr int kCellPitch = 11;
inline constexpr int SpriteX(int column) { return kCellPitch * column + 2; }
inline constexpr int SpriteY(int row) { return kCellPitch * row + 2; }

void SetUpGame();
void RunPass();
void MoveHunter();
void MoveRunner();
// How many passes from the next on go by without an attempt of the runner, at most the
// number given.
int PassesBeforeRunnerAttempt(int most);
void TickSeconds();
void DrawPieces();

// 40 passes a second: faster than the keyboard repeats a held key (about 30 a second), so
// repeats never pile up and the hunter stops as soon as the key is let go, and slow
// enough that the runner, which steps at most once a pass, goes from 40 cells a second at
// level 0 (hard) down to under 5 at level 9 (easy) while the player's own 10 to 15 steps
// a second stay in between.
inline constexpr std::int64_t kPassPeriodMicros = 25'000;

class GameRecorder;
// Plays one game on the field already drawn: set-up, then passes until the capture. A
// recorder, when given, writes the game down.
void PlayGame(GameRecorder* recorder = nullptr);

}  // namespace nimbo
