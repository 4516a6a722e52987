// SPDX-License-Identifier: MIT
#include "platform/line_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "support/virtual_machine.h"

namespace nimbo {
namespace {

using platform::AnswerOfLine;
using platform::NumberOfAnswer;

// Checks how a typed line becomes an answer, first with AnswerOfLine and NumberOfAnswer on plain
// strings, then with ReadLine and ReadNumber on keys scheduled at set times. A number passes two
// steps: the line must form an answer before that answer is read as a number. The screen tests
// compare pixels: Drawn paints the expected text on the same screen that the read used.
struct AnswerCase {
  std::string line;
  std::optional<std::string> answer;  // nothing: the line is refused
};

// Blanks around an unquoted answer fall away and those inside it stay. An opening quote keeps
// commas and blanks as typed and may lack its partner, but after a closing quote only blanks may
// follow. A comma outside quotes refuses the line.
TEST(AnswerOfLineTest, FormsTheAnswerOrRefusesTheLine) {
  const std::vector<AnswerCase> cases = {
      {"Anna", "Anna"},
      {"   \t Anna", "Anna"},
      {"Anna   ", "Anna"},
      {"An na", "An na"},
      {"Anna\"s", "Anna\"s"},
      {"", ""},
      {"    ", ""},
      {"\"Anna, Berta\"", "Anna, Berta"},
      {"  \"  Anna \"   ", "  Anna "},
      {"\"Anna", "Anna"},
      {"\"\"", ""},
      {"\"Anna\" x", std::nullopt},
      {"\"Anna\",", std::nullopt},
      {"Anna,Berta", std::nullopt},
      {"Anna,", std::nullopt},
      {",", std::nullopt},
  };
  for (const AnswerCase& c : cases) {
    const std::optional<platform::LineAnswer> answer = AnswerOfLine(c.line);
    // Stops the test if only one side holds an answer, so both can be dereferenced below.
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << "line [" << c.line << "]";
    if (answer) {
      EXPECT_EQ(answer->text, *c.answer) << "line [" << c.line << "]";
    }
  }
}

struct NumberCase {
  std::string line;
  std::optional<double> number;  // nothing: refused
};

// An empty or blank line counts as 0, yet a sign or a point without digits is refused. So is a 5
// in quotes, though a bare 5 is accepted.
TEST(NumberOfAnswerTest, AcceptsSignDigitsAndOnePointAndNothingElse) {
  const std::vector<NumberCase> cases = {
      {"7", 7},        {"  42  ", 42},      {"-3", -3},        {"+0.5", 0.5},    {".5", 0.5},
      {"2.", 2},       {"12.25", 12.25},    {"0", 0},          {"", 0},          {"   ", 0},
      {"1e3", std::nullopt}, {"abc", std::nullopt},  {"1.2.3", std::nullopt}, {"-", std::nullopt},
      {".", std::nullopt},   {"1 2", std::nullopt},  {"\"5\"", std::nullopt}, {"5,", std::nullopt},
      {"5x", std::nullopt},  {"--5", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    const std::optional<platform::LineAnswer> answer = AnswerOfLine(c.line);
    // A line that AnswerOfLine refuses never reaches NumberOfAnswer and counts as no number.
    const std::optional<double> number = answer ? NumberOfAnswer(*answer) : std::nullopt;
    ASSERT_EQ(number.has_value(), c.number.has_value()) << "line [" << c.line << "]";
    if (number) {
      EXPECT_EQ(*number, *c.number) << "line [" << c.line << "]";
    }
  }
}

class LineInputTest : public VirtualMachineTest {
 protected:
  // The screen as it would look with the given texts printed from the given rows.
  struct RowText {
    int row;
    int column;
    std::string text;
  };
  static std::vector<std::uint8_t> Drawn(const std::vector<RowText>& texts, int colour, int first_row,
                                         int last_row) {
    ClearScreen();
    SetTextColour(colour);
    for (const RowText& t : texts) {
      PlaceCursor(t.row, t.column);
      PrintText(t.text, false);
    }
    return Rows(first_row, last_row);
  }
  // Joins the pixels of the text rows from top to bottom, both ends included; rows count from 1.
  static std::vector<std::uint8_t> Rows(int first_row, int last_row) {
    std::vector<std::uint8_t> pixels;
    for (int row = first_row; row <= last_row; ++row) {
      const std::vector<std::uint8_t> one = TextRowPixels(row);
      pixels.insert(pixels.end(), one.begin(), one.end());
    }
    return pixels;
  }
};

TEST_F(LineInputTest, EchoesTheTypedKeysAfterThePromptAndEndsOnTheNextRow) {
  PlaceCursor(5, 3);
  SetTextColour(14);
  TypeLine(1.0, "Anna");
  EXPECT_EQ(ReadLine("Name", true), "Anna");
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 1);
  // Copied in a statement of its own because Drawn clears the screen. As two arguments of one
  // check, the calls could run in either order.
  const std::vector<std::uint8_t> seen = Rows(1, 25);
  EXPECT_EQ(seen, Drawn({{5, 3, "Name? Anna"}}, 14, 1, 25));
}

TEST_F(LineInputTest, BackspaceBlanksTheLastCellAndKeysWithoutACharacterDoNothing) {
  PlaceCursor(2, 1);
  backend.TypeText(1.0, "Annax");
  backend.TapKey(1.6, kKeyBackspace);
  backend.TapKey(1.7, kKeyRight);
  backend.TapKey(1.8, kKeyEscape);
  backend.TapKey(1.9, kKeyEnter);
  // With false the prompt gets no question mark and blank after it, hence "NameAnna" below.
  EXPECT_EQ(ReadLine("Name", false), "Anna");
  const std::vector<std::uint8_t> seen = Rows(1, 25);
  EXPECT_EQ(seen, Drawn({{2, 1, "NameAnna"}}, 15, 1, 25));
}

TEST_F(LineInputTest, ARefusedLineIsAnsweredOnTheRowBelowAndAskedAgainBelowThat) {
  PlaceCursor(3, 1);
  SetTextColour(11);
  TypeLine(1.0, "1,2");
  // The comma refuses the first line, so a second one must be waiting. Prompt, message and new
  // prompt take rows 3, 4 and 5, which leaves the cursor on 6.
  TypeLine(2.0, "7");
  EXPECT_EQ(ReadNumber("Stufe", true), 7);
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 1);
  const std::vector<std::uint8_t> seen = Rows(1, 25);
  EXPECT_EQ(seen, Drawn({{3, 1, "Stufe? 1,2"}, {4, 1, "Korrigieren Sie die Eingabe"}, {5, 1, "Stufe? 7"}}, 11, 1, 25));
}

TEST_F(LineInputTest, ARefusalOnTheBottomRowScrollsTheScreenUp) {
  PlaceCursor(25, 1);
  TypeLine(1.0, "\"x\"y");
  TypeLine(2.0, "Berta");
  EXPECT_EQ(ReadLine("Wer", true), "Berta");
  EXPECT_EQ(CursorRow(), 25);
  const std::vector<std::uint8_t> seen = Rows(1, 25);
  // The refused line, the message and the answer each end on row 25 and scroll once, so the first
  // of them moves up three rows to 22 and row 25 is left blank.
  EXPECT_EQ(seen, Drawn({{22, 1, "Wer? \"x\"y"}, {23, 1, "Korrigieren Sie die Eingabe"}, {24, 1, "Wer? Berta"}}, 15,
                        1, 25));
}

TEST_F(LineInputTest, TheLineEndsAtTheEdgeOfItsRow) {
  PlaceCursor(1, 1);
  TypeLine(1.0, std::string(40, 'x'));
  // "Name? " takes 6 of the 40 columns, so 34 of the typed letters fit and the rest are dropped.
  EXPECT_EQ(ReadLine("Name", true), std::string(34, 'x'));
  EXPECT_EQ(CursorRow(), 2);
  // On the bottom row the last column stays free, so the screen never scrolls under the line.
  PlaceCursor(25, 1);
  TypeLine(10.0, std::string(40, 'y'));
  EXPECT_EQ(ReadLine("Name", true), std::string(33, 'y'));
}

TEST_F(LineInputTest, AnEmptyLineReadsAsZero) {
  // Only one line is typed, so the 0 comes from the empty line itself and not from a second try.
  TypeLine(1.0, "");
  EXPECT_EQ(ReadNumber("Feld", true), 0);
}

}  // namespace
}  // namespace nimbo
