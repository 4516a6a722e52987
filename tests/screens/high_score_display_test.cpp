// SPDX-License-Identifier: MIT
// One field's list on the virtual machine: the field question and its value rules, the
// table at its rows, columns and colours, and the wait for a key.
#include <string>
#include <vector>

#include "game/game_state.h"
#include "scores/ranking.h"
#include "scores/scores_test_support.h"
#include "screens/screens.h"
#include "support/golden.h"

namespace nimbo::testing {
namespace {

constexpr double kKeyAt = 20;

class HighScoreDisplayTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    ResetGameWorld();
    HighScores() = HighScoreTable{};
    for (int field = 0; field < kScoreFields; ++field) InsertEntry(field, 1, "Feld " + std::to_string(field), 10 + field);
  }

  // Answers the question with each line in turn, a second apart, then presses a key.
  void ShowWithAnswers(const std::vector<std::string>& answers) {
    for (std::size_t index = 0; index < answers.size(); ++index) TypeLine(1.0 + 2.0 * static_cast<double>(index), answers[index]);
    backend.TapKey(kKeyAt, "q");
    ShowHighScores();
  }

  static std::string ShownName(int place) { return TextAt(6 + place, 11, 10); }
};

struct AnswerCase {
  const char* what;
  std::vector<std::string> answers;
  std::string title;  // row 1 from column 14
  int field;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.what; }

class FieldAnswerTest : public HighScoreDisplayTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FieldAnswerTest, ShowsTheListOfTheFieldAnswered) {
  ShowWithAnswers(GetParam().answers);
  EXPECT_EQ(TextAt(1, 14, static_cast<int>(GetParam().title.size())), GetParam().title);
  EXPECT_EQ(ShownName(1), Padded("Feld " + std::to_string(GetParam().field)));
  EXPECT_EQ(TextAt(7, 27, 4), " " + std::to_string(10 + GetParam().field) + " ");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FieldAnswerTest,
    ::testing::Values(AnswerCase{"Zero", {"0"}, "Spielfeld  0 ", 0}, AnswerCase{"One", {"1"}, "Spielfeld  1 ", 1},
                      AnswerCase{"Two", {"2"}, "Spielfeld  2 ", 2}, AnswerCase{"Three", {"3"}, "Spielfeld  3 ", 3},
                      AnswerCase{"Four", {"4"}, "Spielfeld  4 ", 4},
                      AnswerCase{"FiveAndMinusOneAskedAgain", {"5", "-1", "3"}, "Spielfeld  3 ", 3},
                      AnswerCase{"ALetterIsZero", {"x"}, "Spielfeld  0 ", 0},
                      AnswerCase{"AnEmptyLineIsZero", {""}, "Spielfeld  0 ", 0},
                      AnswerCase{"AFractionShowsItselfAndTheNearestField", {"2.4"}, "Spielfeld  2.4 ", 2},
                      AnswerCase{"TheNumberAtTheStartCounts", {"3 fields"}, "Spielfeld  3 ", 3},
                      AnswerCase{"HalfwayGoesToTheEvenField", {"4.5"}, "Spielfeld  4.5 ", 4},
                      AnswerCase{"NoFieldNearMinusOneOrFiveAskedAgain", {"-0.7", "4.7", "1"}, "Spielfeld  1 ", 1}),
    [](const ::testing::TestParamInfo<AnswerCase>& answer) { return std::string(answer.param.what); });

TEST_F(HighScoreDisplayTest, TheQuestionStandsBelowTheMenuAndComesBackInPlace) {
  std::vector<std::string> rows;
  backend.At(2.5, [&rows] { rows = {RowText(15), RowText(16), RowText(17)}; });
  PlaceCursor(3, 1);
  PrintText("the menu", false);
  ShowWithAnswers({"7", "1"});
  EXPECT_EQ(rows, (std::vector<std::string>{"Welches Feld (0-4): ? 7", "", ""}));
  EXPECT_FLOAT_EQ(State().FieldNumber, 1);
}

TEST_F(HighScoreDisplayTest, AFractionIsKeptInTheFieldNumber) {
  ShowWithAnswers({"2.4"});
  EXPECT_FLOAT_EQ(State().FieldNumber, 2.4f);
}

TEST_F(HighScoreDisplayTest, TheListStaysUntilAKeyIsPressed) {
  ShowWithAnswers({"0"});
  EXPECT_GE(backend.ElapsedSeconds(), kKeyAt);
  EXPECT_LT(backend.ElapsedSeconds(), kKeyAt + 0.1);
  EXPECT_EQ(PollKey(), "") << "the key is used up";
}

// A full list of field 1, the place-10 row one column wider than the others.
void FillField1() {
  const std::vector<std::string> names = {"Max", "Evangelina", "Jo", "Ida", "Tom", "Lea", "Ben", "Mia", "Leo", "Ute"};
  for (int place = 1; place <= kScorePlaces; ++place) {
    scores::StoreName(HighScores().At(1, place), names[place - 1]);
    HighScores().At(1, place).Time = static_cast<std::int16_t>(place == 10 ? 32767 : 7 * place);
  }
}

TEST_F(HighScoreDisplayTest, EveryTextStandsAtItsRowColumnAndColour) {
  FillField1();
  HighScores().At(1, 3).Name.fill('\0');  // a place whose name was never filled
  ShowWithAnswers({"1"});
  EXPECT_EQ(RowText(1), "             Spielfeld  1");
  EXPECT_TRUE(TextInColour(1, 14, 13, 3));
  EXPECT_EQ(RowText(5), "       |     Name     |  Zeit");
  EXPECT_EQ(RowText(6), std::string(33, '-'));
  EXPECT_TRUE(TextInColour(5, 1, 40, 15) && TextInColour(6, 1, 40, 15));
  // Place, bar at column 8, name at 11, bar at 23, time at 27.
  EXPECT_EQ(RowText(7), "  1 .  |  Max         |    7");
  EXPECT_EQ(RowText(8), "  2 .  |  Evangelina  |    14");
  EXPECT_EQ(RowText(9), "  3 .  |" + std::string(14, ' ') + "|    21");
  EXPECT_EQ(RowText(16), "  10 . |  Ute         |    32767");
  for (int row = 7; row <= 16; ++row) {
    EXPECT_TRUE(TextInColour(row, 2, 5, 12)) << row;
    EXPECT_EQ(CellAt(row, 8).character, '|');
    EXPECT_EQ(CellAt(row, 23).character, '|');
    EXPECT_TRUE(TextInColour(row, 8, 1, 15) && TextInColour(row, 23, 1, 15)) << row;
    EXPECT_TRUE(TextInColour(row, 11, 10, 14)) << row;
    EXPECT_TRUE(TextInColour(row, 27, 7, 4)) << row;
  }
  EXPECT_EQ(RowText(20), "         (Taste dr\x81" "cken)");
  EXPECT_TRUE(TextInColour(20, 10, 15, 14));
}

TEST_F(HighScoreDisplayTest, AFullListLooksAsDrawn) {
  FillField1();
  ShowWithAnswers({"1"});
  ExpectMatchesGolden("scores", "full_list");
}

}  // namespace
}  // namespace nimbo::testing
