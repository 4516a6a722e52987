// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "platform/enlarge.h"

namespace nimbo {
namespace {

PictureBlock Counting(int width, int height) {
  PictureBlock picture{width, height, {}};
  for (int i = 0; i < width * height; ++i) picture.pixels.push_back(static_cast<std::uint8_t>(i));
  return picture;
}

// How many rows of the enlarged picture each source row fills.
std::map<int, int> RowHeights(const PictureBlock& large, const PictureBlock& source) {
  std::map<int, int> heights;
  for (int y = 0; y < large.height; ++y) ++heights[large.At(0, y) / source.width];
  return heights;
}

TEST(EnlargeTest, RepeatsEachPixelByAWholeFactor) {
  const PictureBlock source = Counting(3, 2);
  const PictureBlock large = EnlargeSharply(source, 9, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 9; ++x) EXPECT_EQ(large.At(x, y), source.At(x / 3, y / 2)) << x << ", " << y;
  }
}

TEST(EnlargeTest, SpreadsAStretchThatIsNoWholeFactorEvenly) {
  // 200 rows to 720: each row three or four rows high, never more, never fewer, in order.
  const PictureBlock source = Counting(1, 200);
  const PictureBlock large = EnlargeSharply(source, 1, 720);
  const std::map<int, int> heights = RowHeights(large, source);
  ASSERT_EQ(heights.size(), 200u);
  for (const auto& [row, height] : heights) {
    EXPECT_TRUE(height == 3 || height == 4) << "row " << row << " is " << height << " high";
  }
  for (int y = 1; y < 720; ++y) EXPECT_LE(large.At(0, y - 1), large.At(0, y));
}

}  // namespace
}  // namespace nimbo
