// SPDX-License-Identifier: MIT
// Where the picture lands in windows of every shape, and the size the window opens at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/common/picture_layout.h"

namespace nimbo::common {
namespace {

struct LayoutCase {
  int window_width, window_height;
  PictureLayout expected;
};

TEST(PictureLayoutTest, FillsTheWindowAt43AndEnlargesByWholeFactors) {
  const LayoutCase cases[] = {
      // Exact multiples of the 4:3 picture: no smoothing left to do.
      {320, 240, {1, 1, {0, 0, 320, 240}}},
      {640, 480, {2, 2, {0, 0, 640, 480}}},
      {1600, 1200, {5, 6, {0, 0, 1600, 1200}}},
      // Too wide: black bars left and right.
      {1280, 800, {3, 4, {106, 0, 1067, 800}}},
      {1920, 1080, {4, 5, {240, 0, 1440, 1080}}},
      // Too tall: black bars above and below.
      {800, 1000, {2, 3, {0, 200, 800, 600}}},
      // Smaller than the picture: it is only smoothed down.
      {300, 200, {1, 1, {16, 0, 267, 200}}},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(FitPicture(c.window_width, c.window_height), c.expected)
        << c.window_width << " x " << c.window_height;
  }
}

TEST(PictureLayoutTest, AtAnySizeOnlyLessThanOneWholeStepIsSmoothed) {
  for (int width = 320; width <= 3000; width += 23) {
    for (int height = 240; height <= 2000; height += 19) {
      const PictureLayout layout = FitPicture(width, height);
      const PixelRect& dest = layout.destination;
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      // 4:3 to the nearest pixel, touching two opposite edges, centred.
      EXPECT_LE(std::abs(dest.width * 3 - dest.height * 4), 3);
      EXPECT_TRUE(dest.width == width || dest.height == height);
      EXPECT_LE(dest.x + dest.width, width);
      EXPECT_LE(dest.y + dest.height, height);
      EXPECT_LE(std::abs((width - dest.width) - 2 * dest.x), 1);
      EXPECT_LE(std::abs((height - dest.height) - 2 * dest.y), 1);
      // The sharp enlargement fits the destination and one more step would not.
      EXPECT_LE(320 * layout.scale_x, dest.width);
      EXPECT_GT(320 * (layout.scale_x + 1), dest.width);
      EXPECT_LE(200 * layout.scale_y, dest.height);
      EXPECT_GT(200 * (layout.scale_y + 1), dest.height);
    }
  }
}

TEST(PictureLayoutTest, OpensAtTheLargestMultipleOf320By240WithinFourFifthsOfTheDesktop) {
  struct Case {
    int usable_width, usable_height;
    WindowSize expected;
  };
  const Case cases[] = {
      {1280, 800, {640, 480}},   {1920, 1050, {960, 720}}, {2560, 1400, {1280, 960}},
      {3840, 2100, {2240, 1680}}, {800, 600, {640, 480}},  {640, 480, {320, 240}},
      {300, 200, {320, 240}},  // a tiny desktop still gets the picture at its own size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialWindowSize(c.usable_width, c.usable_height), c.expected)
        << c.usable_width << " x " << c.usable_height;
  }
}

TEST(PictureLayoutTest, OpensAtThePlayersSizeKeptWithinTheSmallestWindowAndTheDesktop) {
  struct Case {
    std::optional<WindowSize> chosen;
    int usable_width, usable_height;
    WindowSize expected;
  };
  const Case cases[] = {
      {std::nullopt, 1920, 1050, {960, 720}},       // none chosen: as above
      {WindowSize{1001, 777}, 1920, 1050, {1001, 777}},
      {WindowSize{1001, 777}, 800, 600, {800, 600}},  // the desktop has shrunk since
      {WindowSize{2000, 500}, 1920, 1050, {1920, 500}},
      {WindowSize{1001, 777}, 300, 200, {320, 240}},  // never below the picture's own size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartWindowSize(c.chosen, c.usable_width, c.usable_height), c.expected)
        << c.usable_width << " x " << c.usable_height;
  }
}

}  // namespace
}  // namespace nimbo::common
