// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "game/game_machine.h"

namespace nimbo::testing {
namespace {

// Compares the sprites the game has prepared with pictures written out as text, one string for a
// row and one character for a pixel. The expected rows go through PictureFromRows, and
// ExpectSameBlock then checks size and pixels. The letters are instead printed afresh and read
// back from the screen, and the last test checks what preparing the sprites leaves on the screen
// and in the text state.
const std::vector<std::string> kRing = {
    "..4444..", ".4....4.", "4......4", "4......4", "4......4", "4......4", ".4....4.", "..4444..",
};

const std::vector<std::string> kFigure1 = {
    "....EE....", "..EEEEEE..", ".EEEEEEEE.", ".EEEEEFEE.", "EEEEEF1FEE", "EEEEEEFEEE", "EEEEEEEEEE",
    "EEEEEEEEEE", ".EEEEEEEE.", ".EEEEEEEE.", "..EEEEEE..", "...EEEE...", "....EE....", "..........",
};

const std::vector<std::string> kFigure2 = {
    "....EE....", "..EEFEEE..", ".EEF1FE...", ".EEEFE....", "EEEEE.....", "EEEE......", "EEE.......",
    "EEE.......", ".EEE......", ".EEEEE....", "..EEEEEEE.", "...EEEEE..", "....EEE...", "....EE....",
};

// Rows 0 to 11 of a figure, widened by two columns of colour 0.
PictureBlock FigureBlock(const std::vector<std::string>& figure) {
  // A figure has 14 rows of 10 pixels. Dropping the last two rows and adding two columns gives a
  // block of 12 by 12.
  std::vector<std::string> rows(figure.begin(), figure.begin() + 12);
  for (std::string& row : rows) row += "..";
  return PictureFromRows(rows);
}

void ExpectSameBlock(const PictureBlock& actual, const PictureBlock& expected) {
  // The sizes are asserted first, so the loops read no pixel outside a smaller block. A failed
  // assertion leaves only this helper, and the calling test goes on.
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) EXPECT_EQ(actual.At(x, y), expected.At(x, y)) << "pixel " << x << ", " << y;
  }
}

using SpritesTest = GameMachine;

TEST_F(SpritesTest, HunterIsAYellowCrossOfTwoDiagonals) {
  const PictureBlock& hunter = GameSprites().HunterSprite;
  ASSERT_EQ(hunter.width, 8);
  ASSERT_EQ(hunter.height, 8);
  for (int y = 0; y < 8; ++y) {
    // Row 0 has its yellow pixels at x 0 and 7, row 3 at x 3 and 4. With an even width the
    // diagonals share no pixel.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(hunter.At(x, y), x == y || x + y == 7 ? 14 : 0) << x << ", " << y;
  }
}

TEST_F(SpritesTest, RunnerIsARedRingWithNoPixelOfTheCrossLeft) {
  ExpectSameBlock(GameSprites().RunnerSprite, PictureFromRows(kRing));
}

TEST_F(SpritesTest, FiguresKeepRowsZeroToElevenAndTwoBlackColumns) {
  ExpectSameBlock(GameSprites().FigureSprite[1], FigureBlock(kFigure1));
  ExpectSameBlock(GameSprites().FigureSprite[2], FigureBlock(kFigure2));
}

TEST_F(SpritesTest, EachLetterIsItsGlyphInItsColourOnBlack) {
  struct Letter {
    std::string text;
    int colour;
  };
  const std::vector<Letter> letters = {{"P", 14}, {"l", 14}, {"u", 14}, {"c", 14}, {"k", 14}, {" ", 0}, {"t", 1}, {"h", 1},
                                       {"e", 1},  {" ", 0},  {"N", 4},  {"i", 4},  {"m", 4},  {"b", 4}, {"o", 4}};
  for (int k = 1; k <= 15; ++k) {
    SCOPED_TRACE("letter " + std::to_string(k));
    // The sprites are numbered from 1 and the list from 0, so sprite 7 is the "t" at index 6.
    const Letter& letter = letters[static_cast<std::size_t>(k - 1)];
    const PictureBlock& sprite = GameSprites().LetterSprite[static_cast<std::size_t>(k)];
    // Clearing comes first so that no pixel of the previous letter is left in the corner that is
    // read back.
    ClearScreen();
    SetTextColour(letter.colour);
    PrintText(letter.text, false);
    ExpectSameBlock(sprite, ScreenBlock(0, 0, 8, 8));
    int set_pixels = 0;
    for (std::uint8_t pixel : sprite.pixels) {
      if (pixel != 0) {
        ++set_pixels;
        EXPECT_EQ(pixel, letter.colour);
      }
    }
    // Without this an empty sprite would pass the colour check, which looks only at pixels that
    // are set.
    EXPECT_EQ(set_pixels > 0, letter.text != " ");
  }
}

TEST_F(SpritesTest, LeavesTheLastLetterOverFigureTwoInTheCornerAndTheTextStateAfterIt) {
  Screen expected{};
  PaintBlock(expected, 0, 0, PictureFromRows(kFigure2));
  // Both blocks start in the same corner, so the order of painting decides which lies on top.
  PaintBlock(expected, 0, 0, GameSprites().LetterSprite[15]);
  EXPECT_TRUE(ScreenIs(expected));
  EXPECT_EQ(TextColour(), 4);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

}  // namespace
}  // namespace nimbo::testing
