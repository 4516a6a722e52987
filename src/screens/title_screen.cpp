// SPDX-License-Identifier: MIT
// The title: "Pluck the Nimbo" in a framed window, whose letters wander once a key is
// pressed, until Esc. The random source is seeded here, once for the whole run.
#include <array>
#include <cmath>

#include "data/sprites.h"
#include "platform/services.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

constexpr int kFramesPerBlock = 20;
// The window x and y a letter's top-left pixel keeps clear of: it stays within 1 to 192
// and 1 to 92, so its picture and clearing square fit the 201 x 101 window.
constexpr int kRightLimit = 193;
constexpr int kBottomLimit = 93;

struct Step {
  int dx;
  int dy;
};
// Directions 1 to 8, clockwise from up.
constexpr std::array<Step, 9> kDirectionSteps = {{
    {0, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1},
}};

std::array<int, kLetterCount + 1> LetterX{};
std::array<int, kLetterCount + 1> LetterY{};
std::array<int, kLetterCount + 1> LetterDirection{};

bool IsBlank(int index) { return index == 6 || index == 10; }

int StartX(int index) { return 36 + 8 * index; }
constexpr int kStartY = 46;

int RandomDirection() { return static_cast<int>(std::floor(Random() * 8)) + 1; }

const PictureBlock& Letter(int index) {
  return GameSprites().LetterSprite[static_cast<std::size_t>(index)];
}

void ShowStillTitle() {
  ClearScreen();
  SetViewport(60, 50, 260, 150, 3);
  for (int index = 1; index <= kLetterCount; ++index) {
    PutBlock(StartX(index), kStartY, Letter(index), PutMode::ExclusiveOr);
  }
  SetTextColour(10);
  PlaceCursor(21, 16);
  PrintText("March 2001", true);
  PlaceCursor(22, 17);
  PrintText("Ver. 1.0", true);
  SetTextColour(11);
  PlaceCursor(23, 15);
  PrintText("Press (Enter)", true);
}

void PlaceLettersAtStart() {
  for (int index = 1; index <= kLetterCount; ++index) {
    if (IsBlank(index)) continue;
    LetterX[index] = StartX(index);
    LetterY[index] = kStartY;
  }
}

// Whether the letter may take its step without leaving the room it wanders in.
bool StepAllowed(int x, int y, Step step) {
  if (step.dy < 0 && y - 1 <= 0) return false;
  if (step.dy > 0 && y + 1 >= kBottomLimit) return false;
  if (step.dx > 0 && x + 1 >= kRightLimit) return false;
  if (step.dx < 0 && x - 1 <= 0) return false;
  return true;
}

// Clears the letter's old picture with a square one pixel larger than the letter, steps
// it (or, when blocked, gives it a new direction for the next frame) and draws it.
void MoveLetter(int index) {
  int& x = LetterX[index];
  int& y = LetterY[index];
  FillBox(x, y, x + 8, y + 8, 0);
  const Step step = kDirectionSteps[static_cast<std::size_t>(LetterDirection[index])];
  if (StepAllowed(x, y, step)) {
    x += step.dx;
    y += step.dy;
  } else {
    LetterDirection[index] = RandomDirection();
  }
  PutBlock(x, y, Letter(index), PutMode::Replace);
}

void RunLetterFrame(int frame) {
  if (frame == 1) {
    // The blanks take a draw too, so every block uses 15 values before the letters move.
    for (int index = 1; index <= kLetterCount; ++index) LetterDirection[index] = RandomDirection();
  }
  for (int index = 1; index <= kLetterCount; ++index) {
    if (!IsBlank(index)) MoveLetter(index);
  }
  WaitClockStep();
}

}  // namespace

void ShowTitleScreen() {
  ShowStillTitle();
  AwaitKeys(AwaitedKeys::AnyKey, false);
  WaitKey();
  SetTextColour(11);
  PlaceCursor(23, 10);
  PrintText("Press (Esc) to continue", true);
  AwaitKeys(AwaitedKeys::Escape, false);
  PlaceLettersAtStart();
  SeedRandom(ClockSeconds());
  // The keyboard is read only after a whole block, so the letters keep moving meanwhile.
  for (;;) {
    for (int frame = 1; frame <= kFramesPerBlock; ++frame) RunLetterFrame(frame);
    if (PollKey() == kKeyEscape) break;
  }
  ResetViewport();
}

}  // namespace nimbo
