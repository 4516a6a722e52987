// SPDX-License-Identifier: MIT
// The pace of the pictures: at most one a refresh, only what really changed, the whole
// display again after it was lost.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/common/picture_pacing.h"

namespace nimbo::common {
namespace {

constexpr std::int64_t kRefresh = 16'000;

struct PacedScreen {
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
  PicturePacer pacer;

  PacedScreen() { pacer.SetRefreshMicros(kRefresh); }

  // Draws a box of the colour and offers the screen with the box as its damage.
  void Draw(ScreenRect box, std::uint8_t colour) {
    for (int y = box.y; y < box.Bottom(); ++y) {
      for (int x = box.x; x < box.Right(); ++x) pixels[static_cast<std::size_t>(y * kScreenWidth + x)] = colour;
    }
    DamageRegion damage;
    damage.Add(box);
    pacer.Offer(pixels.data(), damage);
  }
};

TEST(PicturePacingTest, ShowsTheFirstPictureWholeAndThenOnlyWhatChanged) {
  PacedScreen screen;
  screen.Draw({0, 0, 8, 8}, 4);
  const auto first = screen.pacer.TakeDue(0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->whole);
  screen.pacer.Drawn(true);

  // A box of which only one pixel changes colour is cut down to that pixel.
  screen.pixels[3 * kScreenWidth + 5] = 9;
  screen.Draw({10, 10, 4, 4}, 0);
  DamageRegion damage;
  damage.Add({0, 0, 8, 8});
  screen.pacer.Offer(screen.pixels.data(), damage);
  const auto second = screen.pacer.TakeDue(kRefresh);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->whole);
  ASSERT_EQ(second->changed.Rects().size(), 1u);
  EXPECT_EQ(second->changed.Rects()[0], (ScreenRect{5, 3, 1, 1}));
  EXPECT_EQ(second->pixels[3 * kScreenWidth + 5], 9);
}

TEST(PicturePacingTest, OnAClearedDisplayOnlyWhatIsNotBlackIsDrawnAndAnAllBlackPictureStillClearsIt) {
  PacedScreen screen;
  screen.Draw({0, 0, 8, 8}, 4);
  ASSERT_TRUE(screen.pacer.TakeDue(0));
  screen.pacer.Drawn(true);
  screen.Draw({100, 50, 20, 3}, 7);
  screen.pacer.DisplayCleared();
  const auto cleared = screen.pacer.TakeDue(kRefresh);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->cleared);
  EXPECT_FALSE(cleared->whole);
  ASSERT_EQ(cleared->changed.Rects().size(), 2u);
  EXPECT_EQ(cleared->changed.Rects()[0], (ScreenRect{0, 0, 8, 8}));
  EXPECT_EQ(cleared->changed.Rects()[1], (ScreenRect{100, 50, 20, 3}));
  screen.pacer.Drawn(true);
  // What was drawn counts as shown: the same pixels offered again draw nothing.
  DamageRegion again;
  again.AddWholeScreen();
  screen.pacer.Offer(screen.pixels.data(), again);
  EXPECT_FALSE(screen.pacer.TakeDue(2 * kRefresh));

  screen.pixels.fill(0);
  screen.pacer.Offer(screen.pixels.data(), again);
  ASSERT_TRUE(screen.pacer.TakeDue(3 * kRefresh));
  screen.pacer.Drawn(true);
  screen.pacer.DisplayCleared();
  const auto black = screen.pacer.TakeDue(4 * kRefresh);
  ASSERT_TRUE(black) << "a cleared display is drawn even when nothing on it is lit";
  EXPECT_TRUE(black->cleared);
  EXPECT_TRUE(black->changed.Empty());
}

TEST(PicturePacingTest, DrawsAtMostOnePictureARefreshAndGathersWhatCameMeanwhile) {
  PacedScreen screen;
  screen.Draw({0, 0, 2, 2}, 1);
  ASSERT_TRUE(screen.pacer.TakeDue(1'000));
  screen.pacer.Drawn(true);
  screen.Draw({100, 50, 2, 2}, 2);
  EXPECT_FALSE(screen.pacer.TakeDue(1'000 + kRefresh - 1));
  screen.Draw({200, 150, 2, 2}, 3);
  EXPECT_TRUE(screen.pacer.Waiting());
  EXPECT_EQ(screen.pacer.NextDueMicros(), 1'000 + kRefresh);
  const auto next = screen.pacer.TakeDue(1'000 + kRefresh);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->changed.Contains(100, 50));
  EXPECT_TRUE(next->changed.Contains(200, 150));
  EXPECT_EQ(next->pixels[150 * kScreenWidth + 200], 3);
  screen.pacer.Drawn(true);
  EXPECT_FALSE(screen.pacer.Waiting());
}

TEST(PicturePacingTest, ARedrawOfTheSamePixelsShowsNothingAndKeepsTheRefreshFree) {
  PacedScreen screen;
  screen.Draw({0, 0, 2, 2}, 1);
  ASSERT_TRUE(screen.pacer.TakeDue(0));
  screen.pacer.Drawn(true);
  screen.Draw({0, 0, 2, 2}, 1);
  EXPECT_FALSE(screen.pacer.TakeDue(kRefresh));
  EXPECT_FALSE(screen.pacer.Waiting());
  // Nothing was drawn, so a real change right after is shown at once.
  screen.Draw({0, 0, 2, 2}, 5);
  EXPECT_TRUE(screen.pacer.TakeDue(kRefresh + 1));
}

TEST(PicturePacingTest, ALostDrawingOrAnUncoveredDisplayIsDrawnWholeNextTime) {
  PacedScreen screen;
  screen.Draw({0, 0, 2, 2}, 1);
  ASSERT_TRUE(screen.pacer.TakeDue(0));
  screen.pacer.Drawn(false);
  EXPECT_TRUE(screen.pacer.Waiting());
  auto again = screen.pacer.TakeDue(kRefresh);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->whole);
  screen.pacer.Drawn(true);

  screen.pacer.SetHidden(true);
  screen.Draw({4, 4, 2, 2}, 7);
  EXPECT_FALSE(screen.pacer.Waiting());
  EXPECT_FALSE(screen.pacer.TakeDue(10 * kRefresh));
  screen.pacer.SetHidden(false);
  screen.pacer.DrawWholeNext();
  again = screen.pacer.TakeDue(11 * kRefresh);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->whole);
  EXPECT_EQ(again->pixels[4 * kScreenWidth + 4], 7);
}

}  // namespace
}  // namespace nimbo::common
