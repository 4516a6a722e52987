// SPDX-License-Identifier: MIT
// A resize counts once the window's size has come to rest, so that dragging a border is
// kept once, at its end.
#include "platform/common/resize_settling.h"

#include <gtest/gtest.h>

namespace nimbo::common {
namespace {

constexpr std::int64_t kSettle = ResizeSettling::kSettleMicros;

TEST(ResizeSettlingTest, ADragIsTakenOnceItsSizeHasStoodStillForAMoment) {
  ResizeSettling resize({960, 720});
  EXPECT_EQ(resize.Settle(5 * kSettle), std::nullopt);
  // Dragged across three sizes, each soon after the last.
  resize.Seen({970, 725}, 1'000);
  resize.Seen({990, 760}, 1'000 + kSettle / 2);
  EXPECT_EQ(resize.Settle(1'000 + kSettle), std::nullopt);
  resize.Seen({1001, 777}, 1'000 + kSettle);
  // The same size told again is no change, and does not put the moment off.
  resize.Seen({1001, 777}, 1'000 + 3 * kSettle / 2);
  EXPECT_EQ(resize.Settle(2 * kSettle + 999), std::nullopt);
  EXPECT_EQ(resize.Settle(2 * kSettle + 1'000), (WindowSize{1001, 777}));
  // Taken once.
  EXPECT_EQ(resize.Settle(10 * kSettle), std::nullopt);
  EXPECT_EQ(resize.SettleNow(), std::nullopt);
}

TEST(ResizeSettlingTest, BackAtTheSettledSizeThereIsNothingToTake) {
  ResizeSettling resize({960, 720});
  resize.Seen({1280, 1024}, 0);
  resize.Seen({960, 720}, kSettle / 2);
  EXPECT_EQ(resize.Settle(5 * kSettle), std::nullopt);
  EXPECT_EQ(resize.SettleNow(), std::nullopt);
}

TEST(ResizeSettlingTest, OnLeavingASizeStillMovingIsTakenAtOnce) {
  ResizeSettling resize({960, 720});
  resize.Seen({1001, 777}, 0);
  EXPECT_EQ(resize.SettleNow(), (WindowSize{1001, 777}));
  EXPECT_EQ(resize.Settle(5 * kSettle), std::nullopt);
  // Settled, the new size is the one a later change is measured against.
  resize.Seen({1001, 777}, 6 * kSettle);
  EXPECT_EQ(resize.SettleNow(), std::nullopt);
}

}  // namespace
}  // namespace nimbo::common
