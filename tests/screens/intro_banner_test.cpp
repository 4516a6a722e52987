// SPDX-License-Identifier: MIT
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/sprites.h"
#include "game/game_machine.h"
#include "platform/services.h"
#include "scores/scores_test_support.h"
#include "screens/screens.h"
#include "support/golden.h"
#include "support/virtual_machine.h"

namespace nimbo::testing {
namespace {

constexpr double kTick = kClockTickSeconds;
constexpr int kVerticalSteps = 211;
constexpr int kHorizontalSteps = 51;
constexpr int kRippleSteps = kVerticalSteps + kHorizontalSteps;
constexpr int kFigureStepsPerRun = 211;

std::uint8_t& PixelOf(Screen& picture, int x, int y) { return picture[static_cast<std::size_t>(y * kScreenWidth + x)]; }

Screen Blacked(Screen picture, int x1, int y1, int x2, int y2) {
  PaintBox(picture, x1, y1, x2, y2, 0);
  return picture;
}

// Ripple steps are numbered on from the first ripple into the second: seven steps one way
// (up or left), then six the other, over and over.
bool MovesUpOrLeft(int ripple_step) { return (ripple_step - 1) % 13 < 7; }

// How far a ripple has carried one line of the banner: the strips that held it, each
// moving it one pixel. Strip `step` of a ripple starts at first_edge + step - 1 and is 13
// pixels across.
int Displacement(int line, int first_edge, int first_step, int steps_taken) {
  int moved = 0;
  for (int step = 1; step <= steps_taken; ++step) {
    const int edge = first_edge + step - 1;
    if (line >= edge && line <= edge + 12) moved += MovesUpOrLeft(first_step + step - 1) ? -1 : 1;
  }
  return moved;
}

// The banner as the first ripple leaves it after the given number of steps: each column
// moved up or down by its strips.
Screen AfterVerticalSteps(const Screen& banner, int steps) {
  Screen expected{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t colour = banner[static_cast<std::size_t>(y * kScreenWidth + x)];
      if (colour != 0) PixelOf(expected, x, y + Displacement(x, 50, 1, steps)) = colour;
    }
  }
  return expected;
}

Screen AfterHorizontalSteps(const Screen& bent, int steps) {
  Screen expected{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t colour = bent[static_cast<std::size_t>(y * kScreenWidth + x)];
      if (colour != 0) PixelOf(expected, x + Displacement(y, 60, kVerticalSteps + 1, steps), y) = colour;
    }
  }
  return expected;
}

bool BlockShownAt(int x, int y, const PictureBlock& block) {
  for (int by = 0; by < block.height; ++by) {
    for (int bx = 0; bx < block.width; ++bx) {
      if (ScreenPixel(x + bx, y + by) != block.At(bx, by)) return false;
    }
  }
  return true;
}

// Whether every lit pixel of one column (row) of the earlier picture now stands the given
// number of pixels lower (further right), and nothing else is lit there.
::testing::AssertionResult ColumnMovedBy(const Screen& before, int x, int dy) {
  for (int y = 40; y < 110; ++y) {
    const int from = y - dy;
    const std::uint8_t expected = before[static_cast<std::size_t>(from * kScreenWidth + x)];
    if (ScreenPixel(x, y) != expected) return ::testing::AssertionFailure() << "column " << x << " differs at y " << y;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RowMovedBy(const Screen& before, int y, int dx) {
  for (int x = 30; x < 270; ++x) {
    const int from = x - dx;
    const std::uint8_t expected = before[static_cast<std::size_t>(y * kScreenWidth + from)];
    if (ScreenPixel(x, y) != expected) return ::testing::AssertionFailure() << "row " << y << " differs at x " << x;
  }
  return ::testing::AssertionSuccess();
}

class IntroBannerTest : public GameMachine {
 protected:
  // Runs the banner from the start of a clock step, so that step n of the clock ends at
  // Tick(n). Keys and looks are scripted relative to that start by the caller.
  void StartAtClockStep() {
    WaitClockStep();
    start_ = backend.ElapsedSeconds();
  }
  double Tick(double steps) const { return start_ + steps * kTick; }
  double TicksTaken() const { return (backend.ElapsedSeconds() - start_) / kTick; }

  // The banner with Esc pressed while the given clock step runs, so that the Esc test
  // following that step ends the screen.
  Screen BannerEndedInClockStep(int clock_step) {
    StartAtClockStep();
    backend.TapKey(Tick(clock_step - 0.5), kKeyEscape);
    ShowIntroBanner();
    return ScreenPixels();
  }

  Screen PrintedBanner() {
    backend.TapKey(backend.ElapsedSeconds(), kKeyEscape);
    ShowIntroBanner();
    return ScreenPixels();
  }

  double start_ = 0;
};

TEST_F(IntroBannerTest, EscWaitingAtTheStartLeavesTheBannerAsPrinted) {
  backend.TapKey(0, kKeyEscape);
  StartAtClockStep();
  ShowIntroBanner();

  EXPECT_LT(TicksTaken(), 0.1);
  EXPECT_EQ(TextAt(10, 10, 23), std::string(23, '-'));
  EXPECT_EQ(TextAt(11, 11, 21), "Torvik Blans presents");
  EXPECT_EQ(TextAt(12, 10, 23), std::string(23, '-'));
  EXPECT_TRUE(TextInColour(10, 10, 23, 15));
  EXPECT_TRUE(TextInColour(11, 11, 21, 4));
  EXPECT_TRUE(TextInColour(12, 10, 23, 15));
  // Nothing lies outside the cells of the three lines: x 72 to 255 and y 72 to 95, the red
  // line one cell in from each end.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool hyphen_cells = (y / 8 == 9 || y / 8 == 11) && x >= 72 && x <= 255;
      const bool red_cells = y / 8 == 10 && x >= 80 && x <= 247;
      if (!hyphen_cells && !red_cells) {
        ASSERT_EQ(ScreenPixel(x, y), 0) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(TakeWaitingKeys().empty());
  ExpectMatchesGolden("screens", "intro_banner_printed");
}

TEST_F(IntroBannerTest, OtherKeysAreTakenOnePerTestAndIgnored) {
  const Screen after_three_steps = BannerEndedInClockStep(3);

  backend.TapKey(backend.ElapsedSeconds(), "a");
  backend.TapKey(backend.ElapsedSeconds(), kKeyRight);
  backend.TapKey(backend.ElapsedSeconds(), kKeyEnter);
  backend.TapKey(backend.ElapsedSeconds(), kKeyEscape);
  backend.TapKey(backend.ElapsedSeconds(), "b");
  StartAtClockStep();
  ShowIntroBanner();

  // The test after printing takes "a", the tests after ripple steps 1 and 2 the arrow and
  // Enter, and the one after step 3 the Esc.
  EXPECT_NEAR(TicksTaken(), 3, 0.1);
  EXPECT_TRUE(ScreenIs(after_three_steps));
  EXPECT_EQ(TakeWaitingKeys(), std::vector<std::string>{"b"});
}

// Esc during a ripple leaves the banner bent as that step left it. The picture follows
// from the banner as printed: each column (then row) moved by every strip that held it,
// seven steps one way and six the other, the second ripple going on where the first
// stopped.
TEST_F(IntroBannerTest, EscDuringTheFirstRippleLeavesTheBannerBent) {
  const Screen banner = PrintedBanner();
  // Steps 1 to 10 work left of the banner; 13 steps bend its first columns down; 20 and 30
  // carry the wave on; after all 211 every column is one pixel higher.
  for (int steps : {10, 11, 13, 20, 30, 100, kVerticalSteps}) {
    SCOPED_TRACE("after vertical step " + std::to_string(steps));
    BannerEndedInClockStep(steps);
    EXPECT_NEAR(TicksTaken(), steps, 0.1);
    EXPECT_TRUE(ScreenIs(AfterVerticalSteps(banner, steps)));
  }
  // Column 75 is held by strips 14 to 20, all moving up: seven pixels higher after 20
  // steps, then back down by the next six.
  BannerEndedInClockStep(20);
  EXPECT_TRUE(ColumnMovedBy(banner, 75, -7));
  EXPECT_TRUE(ColumnMovedBy(banner, 82, 0));
  BannerEndedInClockStep(26);
  EXPECT_TRUE(ColumnMovedBy(banner, 75, -1));
  BannerEndedInClockStep(kVerticalSteps);
  Screen lifted{};
  for (int y = 1; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) PixelOf(lifted, x, y - 1) = banner[static_cast<std::size_t>(y * kScreenWidth + x)];
  }
  EXPECT_TRUE(ScreenIs(lifted));
}

TEST_F(IntroBannerTest, SecondRippleStartsWithFourStepsLeft) {
  const Screen bent = BannerEndedInClockStep(kVerticalSteps);
  for (int steps : {1, 4, 5, 10, 17, 30, kHorizontalSteps}) {
    SCOPED_TRACE("after horizontal step " + std::to_string(steps));
    BannerEndedInClockStep(kVerticalSteps + steps);
    EXPECT_TRUE(ScreenIs(AfterHorizontalSteps(bent, steps)));
  }
  // The rows that all 13 strips reached end one pixel left of where they were.
  BannerEndedInClockStep(kRippleSteps);
  for (int y = 72; y <= 110; ++y) {
    for (int x = 40; x <= 260; ++x) {
      ASSERT_EQ(ScreenPixel(x - 1, y), bent[static_cast<std::size_t>(y * kScreenWidth + x)]) << x << ", " << y;
    }
  }
  // Rows 71 and 72 (the bent top hyphens) are held by the first four strips, which all
  // move left; the fifth moves right.
  BannerEndedInClockStep(kVerticalSteps + 4);
  EXPECT_TRUE(RowMovedBy(bent, 71, -4));
  EXPECT_TRUE(RowMovedBy(bent, 72, -4));
  BannerEndedInClockStep(kVerticalSteps + 5);
  EXPECT_TRUE(RowMovedBy(bent, 72, -3));
}

TEST_F(IntroBannerTest, FigureShowsPoseOneThenTwoAndClearsItsBand) {
  const Screen rippled = BannerEndedInClockStep(kRippleSteps);
  const Sprites& sprites = GameSprites();

  // Figure step s is on the screen during the clock steps 262 + 2s - 1 and 262 + 2s.
  StartAtClockStep();
  struct Look {
    int figure_step;
    int x, y, pose;
  };
  const std::vector<Look> looks = {
      {1, 40, 68, 1}, {2, 41, 68, 2}, {3, 42, 68, 1}, {211, 250, 68, 1},
  };
  std::vector<std::string> seen;
  for (const Look& look : looks) {
    backend.At(Tick(kRippleSteps + 2 * look.figure_step - 1.5), [&seen, &sprites, look] {
      const bool shown = BlockShownAt(look.x, look.y, sprites.FigureSprite[static_cast<std::size_t>(look.pose)]);
      seen.push_back(std::to_string(look.figure_step) + (shown ? " shown" : " missing"));
    });
  }
  backend.TapKey(Tick(kRippleSteps + 2 * 211 - 0.5), kKeyEscape);
  ShowIntroBanner();

  EXPECT_EQ(seen, (std::vector<std::string>{"1 shown", "2 shown", "3 shown", "211 shown"}));
  EXPECT_NEAR(TicksTaken(), kRippleSteps + 2 * kFigureStepsPerRun, 0.1);
  // The first run's trail: x 40 to 261, y 68 to 79; the rest as the ripples left it.
  EXPECT_TRUE(ScreenIs(Blacked(rippled, 40, 68, 261, 79)));

  // Esc while the fifth step runs: its square is cleared before the test, so no figure.
  BannerEndedInClockStep(kRippleSteps + 2 * 5);
  EXPECT_TRUE(ScreenIs(Blacked(rippled, 40, 68, 55, 79)));
}

TEST_F(IntroBannerTest, FigureCarriesItsPoseIntoTheNextRun) {
  const Sprites& sprites = GameSprites();
  StartAtClockStep();
  bool second_run_starts_with_pose_two = false;
  bool third_run_starts_with_pose_one = false;
  backend.At(Tick(kRippleSteps + 2 * 212 - 1.5), [&] {
    second_run_starts_with_pose_two = BlockShownAt(40, 76, sprites.FigureSprite[2]);
  });
  backend.At(Tick(kRippleSteps + 2 * 300 - 1.5), [] { ExpectMatchesGolden("screens", "intro_figure_second_run"); });
  backend.At(Tick(kRippleSteps + 2 * 423 - 1.5), [&] {
    third_run_starts_with_pose_one = BlockShownAt(40, 84, sprites.FigureSprite[1]);
  });
  backend.TapKey(Tick(kRippleSteps + 2 * 424 - 0.5), kKeyEscape);
  ShowIntroBanner();
  EXPECT_TRUE(second_run_starts_with_pose_two);
  EXPECT_TRUE(third_run_starts_with_pose_one);
}

TEST_F(IntroBannerTest, WithoutEscLastsExactly1528ClockStepsAndEndsOnAnEmptyScreen) {
  StartAtClockStep();
  backend.At(Tick(120.5), [] { ExpectMatchesGolden("screens", "intro_first_ripple"); });
  backend.At(Tick(kRippleSteps + 0.5), [] { ExpectMatchesGolden("screens", "intro_rippled"); });
  ShowIntroBanner();

  EXPECT_NEAR(TicksTaken(), 1528, 0.1);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(ScreenPixel(x, y), 0) << x << ", " << y;
  }
}

}  // namespace
}  // namespace nimbo::testing
