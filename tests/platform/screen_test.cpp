// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>

#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {
namespace {

// Draws through the public calls and reads the result back from the one shared screen, so each
// test starts by resetting it. The drawing calls take window-relative coordinates once a viewport
// is set, while ScreenPixel reads absolute ones, and the tests use that difference to see where a
// pixel really landed. FillBoxTest adds table-driven boxes to the same reset, and ViewportTest
// sets a window on top of it. The last test follows the damage that drawing leaves behind and that
// taking it clears.
class ScreenTest : public testing::Test {
 protected:
  void SetUp() override { platform::ResetScreen(); }

  // How many pixels of the screen hold the colour.
  static int CountColour(int colour) {
    // Pixels are compared as int, so a colour outside 0 to 255 matches none and counts 0.
    int count = 0;
    for (std::uint8_t pixel : ScreenPixels()) count += pixel == colour;
    return count;
  }
};

TEST_F(ScreenTest, ClearScreenBlacksEveryPixelAndHomesTheCursor) {
  FillBox(0, 0, kScreenWidth - 1, kScreenHeight - 1, 9);
  PlaceCursor(12, 30);
  // Takes away the damage FillBox left, so the final check can pass only on damage from
  // ClearScreen itself.
  platform::TakeScreenDamage();
  ClearScreen();
  EXPECT_EQ(CountColour(0), kScreenWidth * kScreenHeight);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_FALSE(platform::TakeScreenDamage().Empty());
}

TEST_F(ScreenTest, PlotPixelSetsOnePixelAndDropsThoseOffTheScreen) {
  // The two good plots are opposite corners, and the four bad ones lie one step past each edge. In
  // a row-by-row buffer an unchecked (320, 5) would land on (0, 6), which is why colour 7 is
  // counted over the whole screen.
  PlotPixel(319, 199, 14);
  PlotPixel(0, 0, 4);
  PlotPixel(-1, 5, 7);
  PlotPixel(320, 5, 7);
  PlotPixel(5, -1, 7);
  PlotPixel(5, 200, 7);
  EXPECT_EQ(ScreenPixel(319, 199), 14);
  EXPECT_EQ(ScreenPixel(0, 0), 4);
  EXPECT_EQ(CountColour(7), 0);
  EXPECT_EQ(CountColour(0), kScreenWidth * kScreenHeight - 2);
}

// The corners go to FillBox as given, in either order and possibly off the screen. The expected
// edges are ordered, cut to the screen and inclusive.
struct BoxCase {
  const char* name;
  int x1, y1, x2, y2;
  int left, top, right, bottom;  // what ends up filled
};

// GoogleTest finds this by argument type and prints a failing case with it instead of raw bytes.
void PrintTo(const BoxCase& c, std::ostream* out) {
  *out << c.name << ": " << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
}

class FillBoxTest : public ScreenTest, public testing::WithParamInterface<BoxCase> {};

TEST_P(FillBoxTest, FillsEveryPixelBetweenTheCornersIncluded) {
  const BoxCase& c = GetParam();
  FillBox(c.x1, c.y1, c.x2, c.y2, 5);
  // Visits the whole screen, not just the box, so paint outside the edges fails too. ASSERT stops
  // at the first wrong pixel instead of reporting thousands.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
      ASSERT_EQ(ScreenPixel(x, y), inside ? 5 : 0) << "at " << x << "," << y;
    }
  }
}

// CutAtTheEdges asks for columns -5 to 4 and rows -5 to 500 and must fill columns 0 to 4 and rows
// 0 to 199. The case names become part of the test names, so they must be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Boxes, FillBoxTest,
    testing::Values(BoxCase{"CellBox", 13, 24, 21, 32, 13, 24, 21, 32},
                    BoxCase{"SinglePixel", 7, 7, 7, 7, 7, 7, 7, 7},
                    BoxCase{"HorizontalLine", 10, 3, 40, 3, 10, 3, 40, 3},
                    BoxCase{"CornersSwapped", 40, 30, 10, 20, 10, 20, 40, 30},
                    BoxCase{"CutAtTheEdges", -5, -5, 4, 500, 0, 0, 4, 199},
                    BoxCase{"WholeScreen", 0, 0, 319, 199, 0, 0, 319, 199}),
    [](const testing::TestParamInfo<BoxCase>& box) { return box.param.name; });

TEST_F(ScreenTest, FillBoxWhollyOffTheScreenDrawsNothing) {
  // Both boxes end one pixel short of the screen. Clamping their corners without rejecting them
  // first would paint column 0, rows 10 to 20.
  FillBox(-20, 10, -1, 20, 5);
  FillBox(320, 0, 400, 199, 5);
  EXPECT_EQ(CountColour(5), 0);
}

// A little picture with every pixel different, so that a shifted copy shows.
void DrawPattern(int x, int y) {
  // Five columns by four rows give the values 1 to 20, none of them the background colour 0.
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column) PlotPixel(x + column, y + row, 1 + row * 5 + column);
  }
}

TEST_F(ScreenTest, CaptureBlockHoldsTheRectangleRowByRow) {
  DrawPattern(30, 40);
  // Both corners are included: 34 - 30 + 1 = 5 columns and 43 - 40 + 1 = 4 rows. At takes the
  // column first, so At(0, 1) is the first pixel of the second row, 6.
  const PictureBlock block = CaptureBlock(30, 40, 34, 43);
  ASSERT_EQ(block.width, 5);
  ASSERT_EQ(block.height, 4);
  EXPECT_EQ(block.At(0, 0), 1);
  EXPECT_EQ(block.At(4, 0), 5);
  EXPECT_EQ(block.At(0, 1), 6);
  EXPECT_EQ(block.At(4, 3), 20);
}

TEST_F(ScreenTest, PutBlockInReplaceModeCopiesThePictureElsewhere) {
  DrawPattern(30, 40);
  const PictureBlock block = CaptureBlock(30, 40, 34, 43);
  // The 9s surround the target, columns 101 to 105 and rows 102 to 105, so the last four checks
  // see a copy that spills one pixel to any side.
  FillBox(100, 100, 110, 110, 9);
  PutBlock(101, 102, block, PutMode::Replace);
  EXPECT_EQ(CaptureBlock(101, 102, 105, 105).pixels, block.pixels);
  EXPECT_EQ(ScreenPixel(100, 102), 9);
  EXPECT_EQ(ScreenPixel(106, 102), 9);
  EXPECT_EQ(ScreenPixel(101, 101), 9);
  EXPECT_EQ(ScreenPixel(101, 106), 9);
}

TEST_F(ScreenTest, PutBlockInExclusiveOrModeTwiceRestoresTheScreen) {
  DrawPattern(30, 40);
  const PictureBlock block = CaptureBlock(30, 40, 34, 43);
  FillBox(50, 50, 60, 60, 0x0F);
  PlotPixel(52, 51, 0xA5);
  // Held by value, because a reference would follow the screen and make the last comparison true
  // whatever was drawn.
  const auto before = ScreenPixels();

  PutBlock(51, 51, block, PutMode::ExclusiveOr);
  // Two different backgrounds show that each pixel is combined with what lies under it: 0x0F ^ 1
  // is 0x0E and 0xA5 ^ 2 is 0xA7.
  EXPECT_EQ(ScreenPixel(51, 51), 0x0F ^ 1);
  EXPECT_EQ(ScreenPixel(52, 51), 0xA5 ^ 2);
  PutBlock(51, 51, block, PutMode::ExclusiveOr);
  EXPECT_EQ(ScreenPixels(), before);
}

TEST_F(ScreenTest, PutBlockPartlyOffTheScreenDrawsOnlyWhatFits) {
  DrawPattern(30, 40);
  const PictureBlock block = CaptureBlock(30, 40, 34, 43);
  // Only three columns and two rows fit here, so (319, 199) shows At(2, 1), which is 8. At (-3,
  // -2) the cut is on the other side: (0, 0) shows At(3, 2), which is 14.
  PutBlock(317, 198, block, PutMode::Replace);
  PutBlock(-3, -2, block, PutMode::Replace);
  EXPECT_EQ(ScreenPixel(317, 198), 1);
  EXPECT_EQ(ScreenPixel(319, 199), 8);
  EXPECT_EQ(ScreenPixel(0, 0), 14);
  EXPECT_EQ(ScreenPixel(1, 1), 20);
}

class ViewportTest : public ScreenTest {
 protected:
  void SetUp() override {
    // The reset has to come first, or it would wipe the outline that SetViewport draws.
    ScreenTest::SetUp();
    SetViewport(60, 50, 260, 150, 3);
  }
};

TEST_F(ViewportTest, CoordinatesAreRelativeToTheWindowCorner) {
  PlotPixel(0, 0, 12);
  // The far corner is inclusive: 60 + 200 = 260 and 50 + 100 = 150, so the window is 201 by 101
  // pixels.
  PlotPixel(200, 100, 13);
  EXPECT_EQ(ScreenPixel(60, 50), 12);
  EXPECT_EQ(ScreenPixel(260, 150), 13);
  EXPECT_EQ(ScreenPixel(0, 0), 0);
}

TEST_F(ViewportTest, OutlineRunsJustOutsideTheWindowInTheBorderColour) {
  for (int x = 59; x <= 261; ++x) {
    EXPECT_EQ(ScreenPixel(x, 49), 3) << x;
    EXPECT_EQ(ScreenPixel(x, 151), 3) << x;
  }
  for (int y = 49; y <= 151; ++y) {
    EXPECT_EQ(ScreenPixel(59, y), 3) << y;
    EXPECT_EQ(ScreenPixel(261, y), 3) << y;
  }
  // The rows of 203 include the corners, so the sides add only 101 each, 608 in all. The exact
  // total also rules out a thicker outline.
  EXPECT_EQ(CountColour(3), 2 * 203 + 2 * 101);
}

TEST_F(ViewportTest, DrawingIsConfinedToTheWindow) {
  FillBox(-10, -10, 300, 300, 7);
  EXPECT_EQ(CountColour(7), 201 * 101);
  EXPECT_EQ(ScreenPixel(60, 50), 7);
  EXPECT_EQ(ScreenPixel(260, 150), 7);
  EXPECT_EQ(ScreenPixel(59, 49), 3);
  EXPECT_EQ(ScreenPixel(261, 151), 3);

  // Each of these would land on the outline, for example 60 + 201 = 261, so a missing cut would
  // damage the border.
  PlotPixel(-1, 0, 9);
  PlotPixel(201, 0, 9);
  PlotPixel(0, 101, 9);
  EXPECT_EQ(CountColour(9), 0);
}

TEST_F(ViewportTest, PutBlockIsCutAtTheWindowEdge) {
  // Capturing is relative to the window but reaches outside it: (-1, -1) is (59, 49). The 4 by 4
  // block has 3 in its first row and column and 0 elsewhere.
  const PictureBlock block = CaptureBlock(-1, -1, 2, 2);  // a corner of the outline
  EXPECT_EQ(block.At(0, 0), 3);
  // Lands on 258 to 261 by 148 to 151. Its last row and column hold 0 over the outline and would
  // erase it if they were drawn.
  PutBlock(198, 98, block, PutMode::Replace);
  EXPECT_EQ(ScreenPixel(258, 148), 3);
  EXPECT_EQ(ScreenPixel(260, 150), 0);
  EXPECT_EQ(ScreenPixel(261, 151), 3);  // the outline outside is untouched
  EXPECT_EQ(ScreenPixel(261, 149), 3);
}

TEST_F(ViewportTest, TextIgnoresTheWindow) {
  PlaceCursor(1, 1);
  SetTextColour(15);
  PrintText("A", false);  // its cell lies wholly outside the window
  int lit = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) lit += ScreenPixel(x, y) == 15;
  }
  EXPECT_GT(lit, 0);
}

TEST_F(ViewportTest, ResetViewportKeepsThePictureAndFreesTheWholeScreen) {
  PlotPixel(0, 0, 12);
  const auto before = ScreenPixels();
  ResetViewport();
  EXPECT_EQ(ScreenPixels(), before);
  // The same call that hit (60, 50) under the window now hits the screen's own corner.
  PlotPixel(0, 0, 12);
  EXPECT_EQ(ScreenPixel(0, 0), 12);
}

TEST_F(ScreenTest, OutlineOfAWindowAtTheScreenEdgeIsCutToTheScreen) {
  // The outline would run along columns -1 and 320 and rows -1 and 200, all off the screen.
  SetViewport(0, 0, 319, 199, 6);
  EXPECT_EQ(CountColour(6), 0);
  FillBox(0, 0, 319, 199, 2);
  EXPECT_EQ(CountColour(2), kScreenWidth * kScreenHeight);
}

// Whatever draws leaves something for the backend to present.
TEST_F(ScreenTest, EveryDrawingOperationLeavesDamage) {
  // Drops what the reset in SetUp left. After that every check takes the damage itself, so each
  // operation starts with none.
  platform::TakeScreenDamage();
  const auto expect_newer = [](const char* what) { EXPECT_FALSE(platform::TakeScreenDamage().Empty()) << what; };
  PlotPixel(1, 1, 1);
  expect_newer("PlotPixel");
  FillBox(1, 1, 2, 2, 2);
  expect_newer("FillBox");
  PutBlock(5, 5, CaptureBlock(1, 1, 2, 2), PutMode::Replace);
  expect_newer("PutBlock");
  SetViewport(10, 10, 20, 20, 4);
  expect_newer("SetViewport");
  PrintText("A", false);
  expect_newer("PrintText");
  ClearScreen();
  expect_newer("ClearScreen");
  platform::ResetScreen();
  expect_newer("ResetScreen");
}

}  // namespace
}  // namespace nimbo
