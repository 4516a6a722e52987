// SPDX-License-Identifier: MIT
// The fast scaler against the slow, plain one, pixel for pixel: the whole window at many
// sizes, and a window redrawn only where a rectangle of the picture changed.
#include "platform/common/picture_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/services.h"
#include "support/reference_scaler.h"

namespace nimbo::common {

void PrintTo(const PixelRect& rect, std::ostream* out) {
  *out << rect.width << " x " << rect.height << " at " << rect.x << "," << rect.y;
}

namespace {

using Picture = std::vector<std::uint8_t>;

// Every pixel a colour of its own choosing, so that every edge is smoothed.
Picture RandomPicture(unsigned seed) {
  std::mt19937 random(seed);
  Picture picture(kScreenWidth * kScreenHeight);
  for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>(random());
  return picture;
}

// All four bytes of a window pixel carry colour somewhere, so every channel is blended.
ColourTable RandomColours() {
  std::mt19937 random(7);
  ColourTable colours{};
  for (std::uint32_t& colour : colours) colour = static_cast<std::uint32_t>(random());
  return colours;
}

// A window of 32-bit pixels whose rows are a little longer than the window is wide, as a
// window surface's often are.
struct TestWindow {
  TestWindow(int w, int h) : width(w), height(h), pitch_pixels(w + 3), pixels(static_cast<std::size_t>(pitch_pixels) * h, 0xDEADBEEF) {}
  WindowPixels View() { return {pixels.data(), width, height, pitch_pixels * 4}; }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * pitch_pixels + x]; }
  int width, height, pitch_pixels;
  std::vector<std::uint32_t> pixels;
};

// The first window pixel that differs from the reference, or an empty text.
std::string FirstDifference(const TestWindow& window, const ReferencePicture& expected) {
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      if (window.At(x, y) != expected.At(x, y)) {
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(window.At(x, y)) +
               " instead of " + std::to_string(expected.At(x, y));
      }
    }
  }
  return "";
}

struct WindowCase {
  const char* name;
  int width, height;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.width << " x " << c.height; }

std::string WindowCaseName(const testing::TestParamInfo<WindowCase>& info) { return info.param.name; }

class WholeWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(WholeWindowTest, IsTheEnlargedPictureSmoothedAndFramedInBlack) {
  const WindowCase& c = GetParam();
  const Picture picture = RandomPicture(1);
  const ColourTable colours = RandomColours();
  PictureScaler scaler;
  scaler.SetWindowSize(c.width, c.height);
  TestWindow window(c.width, c.height);
  scaler.DrawWindow(picture.data(), colours, window.View());
  EXPECT_EQ(FirstDifference(window, ReferenceScale(picture.data(), colours, c.width, c.height)), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeWindowTest,
                         testing::Values(WindowCase{"Smallest320x240", 320, 240}, WindowCase{"Exact1280x960", 1280, 960},
                                         WindowCase{"BarsLeftAndRight1920x1080", 1920, 1080},
                                         WindowCase{"BarsAboveAndBelow800x1000", 800, 1000},
                                         WindowCase{"Odd1001x777", 1001, 777}, WindowCase{"FourK3840x2160", 3840, 2160}),
                         WindowCaseName);

struct ChangeCase {
  const char* name;
  ScreenRect rect;
};

// A rectangle of the picture changes; the window redrawn only there must be the whole
// reference picture of the new picture, and the window pixels that change must all lie
// in the rectangle the scaler reports.
TEST(PictureScalerTest, RedrawingAChangedRectangleGivesTheWholeNewPicture) {
  const ChangeCase changes[] = {
      {"top left corner", {0, 0, 9, 7}},          {"top edge", {150, 0, 20, 3}},
      {"right edge", {310, 90, 10, 12}},          {"bottom right corner", {300, 190, 20, 10}},
      {"bottom edge", {40, 197, 100, 3}},         {"left edge", {0, 60, 1, 40}},
      {"one pixel inside", {123, 77, 1, 1}},      {"a line of text", {8, 96, 104, 8}},
  };
  const WindowCase sizes[] = {{"", 1280, 960}, {"", 1001, 777}, {"", 1920, 1080}, {"", 320, 240}};
  const ColourTable colours = RandomColours();
  const Picture before = RandomPicture(2);
  for (const WindowCase& size : sizes) {
    PictureScaler scaler;
    scaler.SetWindowSize(size.width, size.height);
    const ReferencePicture old_picture = ReferenceScale(before.data(), colours, size.width, size.height);
    for (const ChangeCase& change : changes) {
      SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", " << change.name);
      Picture after = before;
      std::mt19937 random(3);
      for (int y = change.rect.y; y < change.rect.Bottom(); ++y) {
        for (int x = change.rect.x; x < change.rect.Right(); ++x) after[y * kScreenWidth + x] = static_cast<std::uint8_t>(random());
      }
      TestWindow window(size.width, size.height);
      scaler.DrawWindow(before.data(), colours, window.View());
      const PixelRect drawn = scaler.DrawRect(after.data(), colours, change.rect, window.View());
      const ReferencePicture expected = ReferenceScale(after.data(), colours, size.width, size.height);
      EXPECT_EQ(FirstDifference(window, expected), "");
      EXPECT_EQ(drawn, scaler.WindowRectOf(change.rect));
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const bool inside = x >= drawn.x && x < drawn.x + drawn.width && y >= drawn.y && y < drawn.y + drawn.height;
          if (!inside && old_picture.At(x, y) != expected.At(x, y)) {
            ADD_FAILURE() << "window pixel " << x << "," << y << " changed outside the drawn rectangle";
            return;
          }
        }
      }
    }
  }
}

TEST(PictureScalerTest, TheMarginOfAChangeIsOnlyWhatSmoothingReaches) {
  PictureScaler scaler;
  scaler.SetWindowSize(1280, 960);  // 4 x 4.8: only the rows are smoothed
  EXPECT_EQ(scaler.WindowRectOf({10, 10, 1, 1}), (PixelRect{40, 47, 4, 6}));
  scaler.SetWindowSize(960, 720);  // exactly 3 x 3.6
  const PixelRect one = scaler.WindowRectOf({0, 0, 1, 1});
  EXPECT_LE(one.width, 4);
  EXPECT_LE(one.height, 5);
}

// The window pixels of a picture rectangle are those whose taps take a colour from inside
// it, found here by looking at every tap; rectangles reaching past the picture's edges
// included.
TEST(PictureScalerTest, ARectanglesWindowPixelsAreJustThoseThatTakeTheirColourFromIt) {
  const auto reaching = [](const std::vector<ScaleTap>& taps, int first, int end) {
    int begin = -1, stop = -1;
    for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
      const ScaleTap& tap = taps[static_cast<std::size_t>(i)];
      if (tap.far < first || tap.near >= end) continue;
      if (begin < 0) begin = i;
      stop = i + 1;
    }
    return std::pair<int, int>(begin, stop);
  };
  const WindowCase sizes[] = {{"", 1280, 960}, {"", 1001, 777}, {"", 3840, 2160}, {"", 320, 240}, {"", 800, 1000}};
  for (const WindowCase& size : sizes) {
    PictureScaler scaler;
    scaler.SetWindowSize(size.width, size.height);
    const PictureLayout layout = FitPicture(size.width, size.height);
    const std::vector<ScaleTap> columns = ScaleTaps(kScreenWidth, layout.scale_x, layout.destination.width);
    const std::vector<ScaleTap> rows = ScaleTaps(kScreenHeight, layout.scale_y, layout.destination.height);
    for (const int length : {1, 2, 9, 104}) {
      for (int at = -3; at < kScreenWidth + 3; ++at) {
        const ScreenRect rect{at, at * kScreenHeight / kScreenWidth, length, length};
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", " << rect.x << "," << rect.y
                                        << " " << length);
        const auto [left, right] = reaching(columns, rect.x, rect.Right());
        const auto [top, bottom] = reaching(rows, rect.y, rect.Bottom());
        const PixelRect expected = left < 0 || top < 0 ? PixelRect{}
                                                       : PixelRect{layout.destination.x + left, layout.destination.y + top,
                                                                   right - left, bottom - top};
        ASSERT_EQ(scaler.WindowRectOf(rect), expected);
      }
    }
  }
}

TEST(PictureScalerTest, TapsBlendOnlyAcrossAPicturePixelsEdge) {
  // 200 rows enlarged 4 times to 800, then stretched to 960.
  const std::vector<ScaleTap> taps = ScaleTaps(200, 4, 960);
  ASSERT_EQ(taps.size(), 960u);
  int blended = 0;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const ScaleTap& tap = taps[i];
    EXPECT_TRUE(tap.far == tap.near || tap.far == tap.near + 1) << i;
    EXPECT_EQ(tap.weight == 0, tap.far == tap.near) << i;
    if (i > 0) {
      EXPECT_GE(tap.near, taps[i - 1].near) << i;
    }
    blended += tap.weight != 0;
  }
  // One window row or so at each of the 199 inner edges.
  EXPECT_GE(blended, 199);
  EXPECT_LE(blended, 2 * 199);
  EXPECT_EQ(taps.front(), (ScaleTap{0, 0, 0}));
  EXPECT_EQ(taps.back(), (ScaleTap{199, 199, 0}));
}

}  // namespace
}  // namespace nimbo::common
