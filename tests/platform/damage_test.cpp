// SPDX-License-Identifier: MIT
// The damage the screen records: random drawing of every kind, and after it every pixel
// that changed lies inside the damage, while a small drawing leaves a small damage.
#include "platform/damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {
namespace {

using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

class DamageTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::ResetScreen();
    platform::TakeScreenDamage();
  }

  // Every pixel that differs from the picture before lies in the damage.
  static void ExpectChangesInside(const Pixels& before, const DamageRegion& damage, const std::string& what) {
    const Pixels& now = ScreenPixels();
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (before[y * kScreenWidth + x] != now[y * kScreenWidth + x] && !damage.Contains(x, y)) {
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " changed outside the damage";
          return;
        }
      }
    }
  }

  std::mt19937 random{20240601};
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
};

// One random drawing: what it was and how many pixels it may touch at most.
struct Drawing {
  std::string what;
  int pixels;
};

TEST_F(DamageTest, EveryChangedPixelOfRandomDrawingLiesInTheDamageAndSmallDrawingStaysSmall) {
  PictureBlock sprite;
  sprite.width = 12;
  sprite.height = 9;
  for (int i = 0; i < sprite.width * sprite.height; ++i) sprite.pixels.push_back(static_cast<std::uint8_t>(i * 7));
  Pixels since_taken = ScreenPixels();
  DamageRegion gathered;
  for (int step = 0; step < 4000; ++step) {
    const Pixels before = ScreenPixels();
    Drawing drawing;
    switch (Between(0, 9)) {
      case 0:
        if (Between(0, 20) == 0) {
          ResetViewport();
          ClearScreen();
          drawing = {"ClearScreen", kScreenWidth * kScreenHeight};
        } else {
          drawing = {"nothing", 0};
        }
        break;
      case 1:
        PlotPixel(Between(-20, 340), Between(-20, 220), Between(0, 255));
        drawing = {"PlotPixel", 1};
        break;
      case 2: {
        const int x = Between(-30, 330), y = Between(-30, 210), w = Between(0, 40), h = Between(0, 40);
        FillBox(x, y, x + w, y + h, Between(0, 255));
        drawing = {"FillBox", (w + 1) * (h + 1)};
        break;
      }
      case 3:
      case 4: {
        // The game puts blocks only inside the screen or the view window.
        const bool exclusive = Between(0, 1) == 0;
        PutBlock(Between(0, 320 - sprite.width), Between(0, 200 - sprite.height), sprite,
                 exclusive ? PutMode::ExclusiveOr : PutMode::Replace);
        drawing = {exclusive ? "PutBlock exclusive-or" : "PutBlock replace", sprite.width * sprite.height};
        break;
      }
      case 5: {
        SetTextColour(Between(0, 255));
        PlaceCursor(Between(1, 25), Between(1, 40));
        const int length = Between(1, 6);
        const bool line_end = Between(0, 3) == 0;
        // The cursor's place after the text, counted in cells from the top left.
        const int end = (CursorRow() - 1) * kTextColumns + CursorColumn() - 1 + length;
        const int last_row = end / kTextColumns + (line_end ? 1 : 0);
        const bool scrolls = last_row >= kTextRows;
        PrintText(std::string(static_cast<std::size_t>(length), static_cast<char>(Between(33, 254))), line_end);
        drawing = {"PrintText", scrolls ? kScreenWidth * kScreenHeight : 64 * length};
        break;
      }
      case 6:
        PlaceCursor(kTextRows, Between(1, 40));
        PrintText("scrolls", true);
        drawing = {"PrintText with scrolling", kScreenWidth * kScreenHeight};
        break;
      case 7: {
        const int x = Between(0, 310), y = Between(0, 190);
        const int w = Between(0, 120), h = Between(0, 120);
        SetViewport(x, y, x + w, y + h, Between(0, 255));
        drawing = {"SetViewport", 2 * (w + 3) + 2 * (h + 3)};
        break;
      }
      case 8:
        ResetViewport();
        drawing = {"ResetViewport", 0};
        break;
      default:
        ScreenPixel(Between(0, 319), Between(0, 199));
        drawing = {"reading a pixel", 0};
        break;
    }
    const DamageRegion damage = platform::TakeScreenDamage();
    ExpectChangesInside(before, damage, drawing.what);
    // Small drawing, small damage: at most a few merges' worth more than was drawn.
    EXPECT_LE(damage.Area(), std::min(drawing.pixels + 3 * DamageRegion::kMergeWaste, kScreenWidth * kScreenHeight))
        << drawing.what;
    // Gathered over many drawings, as the window does between two refreshes.
    gathered.Add(damage);
    if (Between(0, 30) == 0) {
      ExpectChangesInside(since_taken, gathered, "gathered");
      gathered.Clear();
      since_taken = ScreenPixels();
    }
    if (HasFailure()) return;
  }
}

TEST_F(DamageTest, TheOutlineOfALargeViewWindowIsItsFourSidesNotItsInside) {
  SetViewport(60, 50, 260, 150, 3);
  const DamageRegion damage = platform::TakeScreenDamage();
  EXPECT_EQ(damage.Rects().size(), 4u);
  EXPECT_EQ(damage.Area(), 2 * 203 + 2 * 103);
}

TEST(DamageRegionTest, NearRectanglesMergeAndTooManyBecomeTheWholeScreen) {
  DamageRegion region;
  region.Add({10, 10, 8, 8});
  region.Add({20, 10, 8, 8});  // 2 pixels away: one rectangle, 16 pixels not drawn
  ASSERT_EQ(region.Rects().size(), 1u);
  EXPECT_EQ(region.Rects()[0], (ScreenRect{10, 10, 18, 8}));
  region.Add({200, 150, 1, 1});
  EXPECT_EQ(region.Rects().size(), 2u);
  region.Add({-5, -5, 3, 3});  // off the screen
  EXPECT_EQ(region.Rects().size(), 2u);
  DamageRegion scattered;
  // Long lines six rows apart: joining two would add more than they hold.
  for (int i = 0; i < DamageRegion::kMaxRects; ++i) scattered.Add({0, i * 6, 150, 1});
  ASSERT_EQ(scattered.Rects().size(), static_cast<std::size_t>(DamageRegion::kMaxRects));
  scattered.Add({0, 197, 150, 1});
  ASSERT_EQ(scattered.Rects().size(), 1u);
  EXPECT_EQ(scattered.Rects()[0], (ScreenRect{0, 0, kScreenWidth, kScreenHeight}));
}

TEST(DamageRegionTest, OnlyPixelsThatReallyDifferCountAsChanged) {
  Pixels shown{};
  Pixels now{};
  DamageRegion damage;
  damage.Add({10, 10, 50, 50});
  damage.Add({200, 100, 20, 20});
  // Drawn again with the same pixels: nothing to show.
  EXPECT_TRUE(ChangedPixels(damage, shown.data(), now.data()).Empty());
  now[20 * kScreenWidth + 30] = 4;
  now[25 * kScreenWidth + 33] = 4;
  const DamageRegion changed = ChangedPixels(damage, shown.data(), now.data());
  ASSERT_EQ(changed.Rects().size(), 1u);
  EXPECT_EQ(changed.Rects()[0], (ScreenRect{30, 20, 4, 6}));
}

// Rows are compared eight pixels at a time: wherever a rectangle starts and however wide
// it is, a change at any of its columns is found, one just beside it is not, and changes
// at both of its ends span it.
TEST(DamageRegionTest, AChangeIsFoundAtEveryColumnOfARectangleAndNotBesideIt) {
  Pixels shown{};
  Pixels now{};
  const std::size_t row = 4 * kScreenWidth;
  for (int x = 0; x < 9; ++x) {
    for (int width = 1; width <= 19; ++width) {
      DamageRegion damage;
      damage.Add({x, 3, width, 3});
      for (int at = std::max(x - 1, 0); at <= x + width; ++at) {
        now[row + at] = 9;
        const DamageRegion changed = ChangedPixels(damage, shown.data(), now.data());
        now[row + at] = 0;
        const bool inside = at >= x && at < x + width;
        ASSERT_EQ(changed.Rects().size(), inside ? 1u : 0u) << "x " << x << ", width " << width << ", change at " << at;
        if (inside) {
          EXPECT_EQ(changed.Rects()[0], (ScreenRect{at, 4, 1, 1})) << "x " << x << ", width " << width;
        }
      }
      now[row + x] = now[row + x + width - 1] = 9;
      const DamageRegion both_ends = ChangedPixels(damage, shown.data(), now.data());
      now[row + x] = now[row + x + width - 1] = 0;
      ASSERT_EQ(both_ends.Rects().size(), 1u);
      EXPECT_EQ(both_ends.Rects()[0], (ScreenRect{x, 4, width, 1})) << "x " << x << ", width " << width;
    }
  }
}

}  // namespace
}  // namespace nimbo
