// SPDX-License-Identifier: MIT
// The maker's banner: printed, bent by two ripples and wiped out by the running figure.
#include <string>

#include "data/sprites.h"
#include "platform/services.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

const std::string kHyphenLine(23, '-');

// A ripple step moves its strip seven times one way, then six times the other.
constexpr int kRipplePhases = 13;
constexpr int kLastPhaseOneWay = 6;

int RipplePhase = 0;
int FigurePose = 0;

bool EscPressed() { return PollKey() == kKeyEscape; }

void PrintBanner() {
  ClearScreen();
  PlaceCursor(10, 10);
  SetTextColour(15);
  PrintText(kHyphenLine, true);
  PlaceCursor(11, 11);
  SetTextColour(4);
  PrintText("Torvik Blans presents", true);
  PlaceCursor(12, 10);
  SetTextColour(15);
  PrintText(kHyphenLine, true);
}

// The strip goes back one pixel up (or left) in the first part of a cycle, else one
// pixel down (or right).
int RippleOffset() { return RipplePhase <= kLastPhaseOneWay ? -1 : 1; }

void StepRipplePhase() { RipplePhase = (RipplePhase + 1) % kRipplePhases; }

// Returns false when the player pressed Esc.
bool RunVerticalRipple() {
  for (int x = 50; x <= 260; ++x) {
    const PictureBlock strip_buffer = CaptureBlock(x, 50, x + 12, 98);
    PutBlock(x, 50 + RippleOffset(), strip_buffer, PutMode::Replace);
    StepRipplePhase();
    WaitClockStep();
    if (EscPressed()) return false;
  }
  return true;
}

bool RunHorizontalRipple() {
  for (int y = 60; y <= 110; ++y) {
    const PictureBlock strip_buffer = CaptureBlock(40, y, 260, y + 12);
    PutBlock(40 + RippleOffset(), y, strip_buffer, PutMode::Replace);
    StepRipplePhase();
    WaitClockStep();
    if (EscPressed()) return false;
  }
  return true;
}

// Each step draws the figure, shows it for two clock steps and clears its square again,
// so the figure leaves a black trail over the banner line it runs along.
bool RunFigure() {
  const Sprites& sprites = GameSprites();
  FigurePose = 0;
  for (int run = 1; run <= 3; ++run) {
    const int y = 60 + 8 * run;
    for (int x = 40; x <= 250; ++x) {
      FigurePose = FigurePose % 2 + 1;
      const PictureBlock& figure = sprites.FigureSprite[static_cast<std::size_t>(FigurePose)];
      PutBlock(x, y, figure, PutMode::Replace);
      WaitClockStep();
      WaitClockStep();
      PutBlock(x, y, figure, PutMode::ExclusiveOr);
      if (EscPressed()) return false;
    }
  }
  return true;
}

}  // namespace

void ShowIntroBanner() {
  AwaitKeys(AwaitedKeys::Escape, false);
  PrintBanner();
  if (EscPressed()) return;
  RipplePhase = 0;
  if (!RunVerticalRipple()) return;
  if (!RunHorizontalRipple()) return;
  RunFigure();
}

}  // namespace nimbo
