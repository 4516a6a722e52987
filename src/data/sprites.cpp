// SPDX-License-Identifier: MIT
// The sprites are painted from the data lines in the top left corner of the visible
// screen and copied off it, one after the other, each over the pixels of the one before.
#include "data/sprites.h"

#include "data/data_lines.h"

namespace nimbo {

namespace {

Sprites sprites;

constexpr int kPieceSize = 8;
constexpr int kFigureWidth = 10;
constexpr int kFigureHeight = 14;
constexpr int kFigureBlockSize = 12;

// Each data line of a piece's picture is one pixel column.
PictureBlock PaintPiece() {
  for (int x = 0; x < kPieceSize; ++x) {
    for (int y = 0; y < kPieceSize; ++y) PlotPixel(x, y, static_cast<int>(NextNumber()));
  }
  return CaptureBlock(0, 0, kPieceSize - 1, kPieceSize - 1);
}

// Each data line of a figure is one pixel row. The block keeps only the top 12 rows and
// takes in two columns to the right that the figure never paints.
PictureBlock PaintFigure() {
  for (int y = 0; y < kFigureHeight; ++y) {
    for (int x = 0; x < kFigureWidth; ++x) PlotPixel(x, y, static_cast<int>(NextNumber()));
  }
  return CaptureBlock(0, 0, kFigureBlockSize - 1, kFigureBlockSize - 1);
}

// A letter is printed in the top left text cell in its own colour and copied from there.
PictureBlock PrintLetter() {
  const std::string text = NextText();
  const int colour = static_cast<int>(NextNumber());
  SetTextColour(colour);
  PlaceCursor(1, 1);
  PrintText(text, true);
  return CaptureBlock(0, 0, kPieceSize - 1, kPieceSize - 1);
}

}  // namespace

const Sprites& GameSprites() { return sprites; }

void BuildSprites() {
  ClearScreen();
  sprites.HunterSprite = PaintPiece();
  RestoreTo(kRunnerPictureLine);
  sprites.RunnerSprite = PaintPiece();
  RestoreTo(kFigurePicturesLine);
  sprites.FigureSprite[1] = PaintFigure();
  sprites.FigureSprite[2] = PaintFigure();
  RestoreTo(kTitleLettersLine);
  for (int letter = 1; letter <= kLetterCount; ++letter) sprites.LetterSprite[letter] = PrintLetter();
}

}  // namespace nimbo
