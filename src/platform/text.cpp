// SPDX-License-Identifier: MIT
// Text on the 40 x 25 grid of 8 x 8 cells. Text ignores the view window: a character
// always lands in its cell of the screen.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/decimal_text.h"
#include "platform/font.h"
#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {
namespace {

using platform::PixelAt;
using platform::Screen;

constexpr int kCellSize = 8;

// The character's pixels in the text colour, every other pixel of its cell in colour 0,
// so a character always wipes out whatever the cell showed before.
void DrawCharacter(unsigned char code, int row, int column) {
  const std::array<std::uint8_t, 8> glyph = platform::GlyphRows(code);
  const auto colour = static_cast<std::uint8_t>(Screen().text_colour);
  const int left = (column - 1) * kCellSize;
  const int top = (row - 1) * kCellSize;
  for (int y = 0; y < kCellSize; ++y) {
    for (int x = 0; x < kCellSize; ++x) {
      const bool lit = (glyph[y] >> (7 - x) & 1) != 0;
      PixelAt(left + x, top + y) = lit ? colour : std::uint8_t{0};
    }
  }
  platform::MarkScreenChanged({left, top, kCellSize, kCellSize});
}

// Moves every text row up by one; the bottom row comes in black.
void ScrollUpOneRow() {
  auto& pixels = Screen().pixels;
  constexpr std::ptrdiff_t kRowPixels = kScreenWidth * kCellSize;
  std::copy(pixels.begin() + kRowPixels, pixels.end(), pixels.begin());
  std::fill(pixels.end() - kRowPixels, pixels.end(), std::uint8_t{0});
  platform::MarkScreenChanged({0, 0, kScreenWidth, kScreenHeight});
}

// Past the bottom row the screen scrolls up, so the cursor stays on row 25 and what was
// printed last stays in view, as on a terminal.
void NextRow() {
  Screen().cursor_column = 1;
  if (Screen().cursor_row < kTextRows) {
    ++Screen().cursor_row;
  } else {
    ScrollUpOneRow();
  }
}

void AdvanceCursor() {
  if (Screen().cursor_column < kTextColumns) {
    ++Screen().cursor_column;
  } else {
    NextRow();
  }
}

}  // namespace

// A row or column outside the grid is brought to the nearest one inside, so that text
// can never land off the screen.
void PlaceCursor(int row, int column) {
  Screen().cursor_row = std::clamp(row, 1, kTextRows);
  Screen().cursor_column = std::clamp(column, 1, kTextColumns);
}

void SetTextColour(int colour) { Screen().text_colour = static_cast<std::uint8_t>(colour); }

// A text that fills its row up to column 40 has already taken the cursor to the next row;
// a line end after it moves on one row more, each step doing just what it always does.
void PrintText(std::string_view text, bool line_end) {
  for (char character : text) {
    DrawCharacter(static_cast<unsigned char>(character), Screen().cursor_row,
                  Screen().cursor_column);
    AdvanceCursor();
  }
  if (line_end) NextRow();
}

// The game keeps its numbers as single-precision reals, so a value is written as the
// shortest decimal that reads back as the same float: 2.4 prints as 2.4, not as the
// digits of the nearest double. Plain decimal digits only, never an exponent, and a
// fraction below one keeps its leading zero ("0.5"), which reads more easily than ".5".
std::string NumberText(double value) {
  const float number = static_cast<float>(value);
  const bool negative = number < 0;  // minus zero prints as 0
  return (negative ? "-" : " ") + platform::ShortestDecimal(std::abs(number)) + " ";
}

void PrintNumber(double value, bool line_end) { PrintText(NumberText(value), line_end); }

int CursorRow() { return Screen().cursor_row; }
int CursorColumn() { return Screen().cursor_column; }
int TextColour() { return Screen().text_colour; }

}  // namespace nimbo
