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

// A home screen cuts a circle or a rounded square out of it: every drawn pixel lies inside
// the circle of 80 % of the size, the catch as large as that allows, in the middle.
TEST(IconTest, MaskableIconKeepsTheWholeCatchInsideTheSafeCircle) {
  struct Case {
    int size;
    int catch_size;
  };
  for (const Case& c : {Case{180, 96}, Case{192, 104}, Case{512, 288}}) {
    const PictureBlock icon = MaskableCatchIcon(c.size);
    ASSERT_EQ(icon.width, c.size);
    ASSERT_EQ(icon.height, c.size);
    const PictureBlock expected = CatchIcon(c.catch_size);
    const int offset = (c.size - c.catch_size) / 2;
    const double middle = c.size / 2.0;
    for (int y = 0; y < c.size; ++y) {
      for (int x = 0; x < c.size; ++x) {
        const bool inside = x >= offset && x < offset + c.catch_size && y >= offset && y < offset + c.catch_size;
        ASSERT_EQ(icon.At(x, y), inside ? expected.At(x - offset, y - offset) : 0) << c.size << " at " << x << ", " << y;
        if (icon.At(x, y) == 0) continue;
        const double dx = x + 0.5 - middle;
        const double dy = y + 0.5 - middle;
        ASSERT_LE(dx * dx + dy * dy, 0.16 * c.size * c.size) << c.size << " at " << x << ", " << y;
      }
    }
  }
}

TEST(IconTest, LeavesTheGameDataReaderWhereItStands) {
  ResetGameData();
  CatchPicture();
  EXPECT_EQ(NextNumber(), 14);  // the hunter's first pixel, where the game starts reading
  EXPECT_EQ(NextNumber(), 0);
}

}  // namespace
}  // namespace nimbo::testing
