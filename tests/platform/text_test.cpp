// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <string>

#include "platform/font.h"
#include "platform/platform_internal.h"
#include "platform/services.h"
#include "support/golden.h"
#include "support/param_names.h"

namespace nimbo {
namespace {

// Prints text onto a grid of 40 by 25 cells, each 8 by 8 pixels, and checks both the pixels and
// where the cursor ends up. CellShows compares a cell with the font's own glyph, so it proves
// placement and colour but not the shape of the letters; the golden picture near the end covers
// that. Cursor and colour are shared state that carries over from one print to the next, hence the
// reset before each test. Number formatting needs no screen and is tested on its own.
class TextTest : public testing::Test {
 protected:
  void SetUp() override { platform::ResetScreen(); }

  // True when the cell shows the character in the colour, on colour 0.
  static bool CellShows(int row, int column, unsigned char code, int colour) {
    const std::array<std::uint8_t, 8> glyph = platform::GlyphRows(code);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The highest bit of a row is its leftmost pixel, so x = 0 shifts by 7.
        const bool lit = (glyph[y] >> (7 - x) & 1) != 0;
        const int expected = lit ? colour : 0;
        // Rows and columns count from 1: row 3, column 5 starts at pixel (32, 16).
        if (ScreenPixel((column - 1) * 8 + x, (row - 1) * 8 + y) != expected) return false;
      }
    }
    return true;
  }
};

TEST_F(TextTest, StartsAtTheTopLeftInWhite) {
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(TextColour(), 15);
}

TEST_F(TextTest, EachCharacterFillsItsWholeCell) {
  // A background other than 0 makes it visible that a character paints its unlit pixels too.
  FillBox(0, 0, kScreenWidth - 1, kScreenHeight - 1, 9);
  PlaceCursor(3, 5);
  SetTextColour(14);
  // The three cells cover columns 32 to 55 and rows 16 to 23, and the pixels checked for 9 lie
  // just outside.
  PrintText("W\x81 ", false);
  EXPECT_TRUE(CellShows(3, 5, 'W', 14));
  EXPECT_TRUE(CellShows(3, 6, 0x81, 14));
  EXPECT_TRUE(CellShows(3, 7, ' ', 14));  // a blank wipes its cell to colour 0
  EXPECT_EQ(ScreenPixel(31, 16), 9);      // the cells either side keep their colour
  EXPECT_EQ(ScreenPixel(56, 16), 9);
  EXPECT_EQ(ScreenPixel(40, 15), 9);
  EXPECT_EQ(ScreenPixel(40, 24), 9);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 8);
}

TEST_F(TextTest, LineEndGoesToTheStartOfTheNextRow) {
  PlaceCursor(4, 10);
  PrintText("abc", true);
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 1);
  // Even an empty text ends its line, taking the cursor from row 5 to row 6.
  PrintText("", true);
  EXPECT_EQ(CursorRow(), 6);
}

TEST_F(TextTest, TextWrapsAfterColumnForty) {
  // Columns 38 to 40 take "abc", and "de" goes on in row 3, which leaves the cursor in column 3.
  PlaceCursor(2, 38);
  PrintText("abcde", false);
  EXPECT_TRUE(CellShows(2, 40, 'c', 15));
  EXPECT_TRUE(CellShows(3, 1, 'd', 15));
  EXPECT_TRUE(CellShows(3, 2, 'e', 15));
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 3);
}

TEST_F(TextTest, PastTheBottomRowTheScreenScrollsUpOneTextRow) {
  PlaceCursor(1, 1);
  PrintText("top", false);
  PlaceCursor(2, 1);
  PrintText("second", false);
  FillBox(0, 192, 319, 199, 4);  // the bottom text row
  PlaceCursor(25, 1);
  // Text row 25 is pixel rows 192 to 199. The line end has no row below to go to, so the picture
  // moves up 8 pixels and the cursor stays in row 25.
  PrintText("bottom", true);

  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_TRUE(CellShows(1, 1, 's', 15));   // row 2 moved up; row 1 is gone
  EXPECT_TRUE(CellShows(24, 1, 'b', 15));  // the bottom row moved up with its colour
  // This pixel was at y = 198 before the scroll, in the box of colour 4.
  EXPECT_EQ(ScreenPixel(319, 190), 4);
  // The row that scrolls in must be colour 0 all over, not a leftover of the old bottom row.
  for (int x = 0; x < kScreenWidth; ++x) {
    for (int y = 192; y < kScreenHeight; ++y) ASSERT_EQ(ScreenPixel(x, y), 0) << x << "," << y;
  }

  PrintText("next", false);
  EXPECT_TRUE(CellShows(25, 1, 'n', 15));
}

TEST_F(TextTest, FillingTheLastCellOfTheScreenScrollsToo) {
  // The scroll comes as soon as the last cell is filled, without waiting for another character, so
  // the x is already in row 24.
  PlaceCursor(25, 40);
  PrintText("x", false);
  EXPECT_TRUE(CellShows(24, 40, 'x', 15));
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

// Row and column are limited separately, to 1 to 25 and 1 to 40: (-3, 41) becomes (1, 40).
struct CursorCase {
  int row, column;
  int expected_row, expected_column;
};

void PrintTo(const CursorCase& c, std::ostream* out) { *out << "row " << c.row << ", column " << c.column; }

class PlaceCursorTest : public TextTest, public testing::WithParamInterface<CursorCase> {};

TEST_P(PlaceCursorTest, KeepsTheCursorOnTheGrid) {
  const CursorCase& c = GetParam();
  PlaceCursor(c.row, c.column);
  EXPECT_EQ(CursorRow(), c.expected_row);
  EXPECT_EQ(CursorColumn(), c.expected_column);
}

INSTANTIATE_TEST_SUITE_P(Places, PlaceCursorTest,
                         testing::Values(CursorCase{10, 10, 10, 10}, CursorCase{25, 40, 25, 40},
                                         CursorCase{0, 0, 1, 1}, CursorCase{-3, 41, 1, 40},
                                         CursorCase{26, 100, 25, 40}),
                         [](const testing::TestParamInfo<CursorCase>& place) {
                           // Test names may not hold a minus sign, so a row such as -3 has to go
                           // through ReadableName.
                           return "Row" + ReadableName(place.param.row) + "Column" + ReadableName(place.param.column);
                         });

TEST_F(TextTest, TextColourTakesAnyIndex) {
  // An index above 15 must arrive whole, not cut to four bits.
  SetTextColour(200);
  PrintText("M", false);
  EXPECT_EQ(TextColour(), 200);
  EXPECT_TRUE(CellShows(1, 1, 'M', 200));
}

struct NumberCase {
  double value;
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.value << " prints as [" << c.text << "]"; }

class NumberTextTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, HasTheSignPlaceTheDigitsAndOneTrailingBlank) {
  EXPECT_EQ(NumberText(GetParam().value), GetParam().text);
}

// As a double, 2.4f is about 2.4000001, yet it must print like 2.4, so the text cannot show full
// double precision. Negative zero gets the blank of a positive number, and 16777216 is written out
// without an exponent.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberTextTest,
    testing::Values(NumberCase{0, " 0 "}, NumberCase{57, " 57 "}, NumberCase{42, " 42 "},
                    NumberCase{-3, "-3 "}, NumberCase{32767, " 32767 "},
                    NumberCase{2.4f, " 2.4 "},  // the float, not the double next to it
                    NumberCase{2.4, " 2.4 "}, NumberCase{0.5, " 0.5 "},
                    NumberCase{-1.5, "-1.5 "}, NumberCase{-0.0, " 0 "},
                    NumberCase{16777216, " 16777216 "}, NumberCase{123.25, " 123.25 "}),
    [](const testing::TestParamInfo<NumberCase>& number) { return "Value" + ReadableName(number.param.value); });

TEST_F(TextTest, PrintNumberPrintsTheNumberText) {
  PlaceCursor(6, 3);
  // The text is "-7 ", three cells from column 3, so the cursor stops in column 6.
  PrintNumber(-7, false);
  EXPECT_TRUE(CellShows(6, 3, '-', 15));
  EXPECT_TRUE(CellShows(6, 4, '7', 15));
  EXPECT_TRUE(CellShows(6, 5, ' ', 15));
  EXPECT_EQ(CursorColumn(), 6);
  PrintNumber(1, true);
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CursorColumn(), 1);
}

// A screen in the way the game's screens are drawn, kept as a picture: it shows at a
// glance whether the letters still look right.
TEST_F(TextTest, ScreenOfTextMatchesItsPicture) {
  ClearScreen();
  // The literal is split after \x81 because the c that follows is a hex digit and would be read as
  // part of the escape. No line is longer than 38 characters, so none wraps.
  const char* const lines[] = {
      "Welcome!",
      "Do you want to...",
      "(1)    Play?",
      "Korrigieren Sie die Eingabe",
      "Spielfeld  3 |     Name      |  Zeit",
      "(Taste dr\x81" "cken)",
      "!\"#$%&'()*+,-./0123456789:;<=>?@",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`",
      "abcdefghijklmnopqrstuvwxyz{|}~\x7F",
      "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
      "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"
      "\xA0\xA1\xA2\xA3\xA4\xA5",
  };
  // Runs in step with the lines above. The loop's bound of 10 must change together with both
  // arrays.
  const int colours[] = {4, 4, 14, 11, 3, 14, 15, 10, 12, 40};
  for (int i = 0; i < 10; ++i) {
    SetTextColour(colours[i]);
    PrintText(lines[i], true);
  }
  // Both numbers share one row and keep the last colour set, 40.
  PrintNumber(2.4, false);
  PrintNumber(-57, true);
  ExpectMatchesGolden("platform", "text_screen");
}

}  // namespace
}  // namespace nimbo
