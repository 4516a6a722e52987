// SPDX-License-Identifier: MIT
// The game's constant data: short lines of items, each a whole number or a one-character
// text in double quotes, such as  14,0,0,0  or  "P",14,"l",14 . One reader walks from
// item to item and passes from the last item of a line to the first of the next.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

class DataLines {
 public:
  explicit DataLines(std::vector<std::string_view> lines);

  // Puts the reader on the first item of the given line (0-based).
  void RestoreTo(int line);
  // The next item as a number, or as its text without the quotes; each moves the reader
  // on by one item. Reading past the last line, or a number where a text stands (or the
  // reverse), is a fault in the data and throws std::logic_error.
  double NextNumber();
  std::string NextText();

 private:
  std::string_view NextItem();
  std::vector<std::string_view> lines_;
  std::size_t line_ = 0;
  std::size_t position_ = 0;  // within the current line
};

// The game's own store (sprite pictures, title letters, field layouts) with its one
// reader. ResetGameData puts the reader back on the first item of the first line, where
// it stands when the program starts.
DataLines& GameData();
void ResetGameData();
// The same store with a reader of its own, for pictures made outside the game (the icon)
// that must not move the game's reader.
DataLines MakeGameData();
inline void RestoreTo(int line) { GameData().RestoreTo(line); }
inline double NextNumber() { return GameData().NextNumber(); }
inline std::string NextText() { return GameData().NextText(); }

// Where each section of the game's store begins.
inline constexpr int kHunterPictureLine = 0;    // 8 lines, one pixel column each
inline constexpr int kRunnerPictureLine = 8;    // 8 lines, one pixel column each
inline constexpr int kFigurePicturesLine = 16;  // 28 lines, one pixel row each
inline constexpr int kTitleLettersLine = 44;    // 5 lines of (text, colour) pairs
inline constexpr int kFieldLayoutsLine = 49;    // 5 layouts of 18 lines of 29 values
inline constexpr int kFieldLayoutLines = 18;
inline constexpr int FieldLayoutLine(int field) { return kFieldLayoutsLine + kFieldLayoutLines * field; }

}  // namespace nimbo
