// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <stdexcept>

#include "data/icon.h"
#include "game/game_machine.h"

namespace nimbo::testing {
namespace {

TEST(IconTest, IsTheCrossLyingOnTheRing) {
  const PictureBlock expected = PictureFromRows({
      "E.4444.E",
      ".E....E.",
      "4.E..E.4",
      "4..EE..4",
      "4..EE..4",
      "4.E..E.4",
      ".E....E.",
      "E.4444.E",
  });
  EXPECT_EQ(CatchPicture().pixels, expected.pixels);
}

TEST(IconTest, EnlargesEveryPixelToAnEqualSquare) {
  const PictureBlock picture = CatchPicture();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const PictureBlock icon = CatchIcon(size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    const int scale = size / 8;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        ASSERT_EQ(icon.At(x, y), picture.At(x / scale, y / scale)) << size << " at " << x << ", " << y;
      }
    }
  }
}

TEST(IconTest, RefusesSizesThatWouldBlurItsPixels) {
  EXPECT_THROW(CatchIcon(22), std::invalid_argument);
  EXPECT_THROW(CatchIcon(0), std::invalid_argument);
}

TEST(IconTest, LeavesTheGameDataReaderWhereItStands) {
  ResetGameData();
  CatchPicture();
  EXPECT_EQ(NextNumber(), 14);  // the hunter's first pixel, where the game starts reading
  EXPECT_EQ(NextNumber(), 0);
}

}  // namespace
}  // namespace nimbo::testing
