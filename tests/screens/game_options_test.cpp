// SPDX-License-Identifier: MIT
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/services.h"
#include "scores/scores_test_support.h"
#include "screens/screens.h"
#include "support/golden.h"
#include "support/virtual_machine.h"

namespace nimbo::testing {
namespace {

const std::string kSlownessPrompt = "  Level of slowlyness (0-9): ";
const std::string kFieldPrompt = "  0-4: ";

class GameOptionsTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    ResetGameWorld();
    backend.At(600, [] { throw std::runtime_error("the questions did not end"); });
  }

  // Types the answers one line a second and asks both questions.
  void Answer(const std::vector<std::string>& lines) {
    double at = 0.5;
    for (const std::string& line : lines) {
      TypeLine(at, line);
      at += 1.0;
    }
    AskGameOptions();
  }
};

struct AnswerCase {
  std::vector<std::string> lines;
  float slowness;
  float field;
};

// Out-of-range answers bring their question back; 0 and 9, 0 and 4 are in range; a
// slowness is kept as typed, a field with a fraction becomes the nearest whole field.
TEST_F(GameOptionsTest, KeepsAskingUntilBothAnswersAreInRange) {
  const std::vector<AnswerCase> cases = {
      {{"0", "0"}, 0, 0},
      {{"9", "4"}, 9, 4},
      {{"2.5", "1"}, 2.5f, 1},
      {{"-1", "10", "-0.5", "9.5", "3", "0"}, 3, 0},
      {{"5", "-1", "5", "-0.5", "4.5", "2"}, 5, 2},
      {{"1", "2.4"}, 1, 2},
      {{"1", "3.5"}, 1, 4},
      {{"1", "0.5"}, 1, 0},
      {{"1", "3.9"}, 1, 4},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.lines.front() + " ... " + c.lines.back());
    VirtualBackend run;
    UseBackend(run);
    double at = 0.5;
    for (const std::string& line : c.lines) {
      run.TypeText(at, line);
      run.TapKey(at + 0.1 * static_cast<double>(line.size()), kKeyEnter);
      at += 1.0;
    }
    run.At(600, [] { throw std::runtime_error("the questions did not end"); });
    AskGameOptions();
    EXPECT_EQ(State().SlownessLevel, c.slowness);
    EXPECT_EQ(State().FieldNumber, c.field);
    EXPECT_TRUE(TakeWaitingKeys().empty());
  }
  UseBackend(backend);
}

TEST_F(GameOptionsTest, AsksBothQuestionsAtTheirPlacesInTheirColours) {
  Answer({"7", "3"});
  EXPECT_EQ(RowText(3), "  higher = easier");
  EXPECT_EQ(RowText(4), kSlownessPrompt + "7");
  EXPECT_EQ(RowText(6), "  Welches Spielfeld");
  EXPECT_EQ(RowText(7), kFieldPrompt + "3");
  for (int row : {1, 2, 5, 8, 9, 10}) EXPECT_EQ(RowText(row), "") << "row " << row;
  EXPECT_TRUE(TextInColour(3, 3, 28, 1));
  EXPECT_TRUE(TextInColour(4, 3, 28, 1));
  EXPECT_TRUE(TextInColour(6, 3, 17, 2));
  EXPECT_TRUE(TextInColour(7, 3, 6, 2));
  EXPECT_EQ(TextColour(), 2);
  ExpectMatchesGolden("screens", "options_answered");
}

// A repeated question is written over the same cells, without clearing them first, so a
// longer earlier answer still shows past the new one.
TEST_F(GameOptionsTest, RepeatedQuestionsStandInTheSamePlace) {
  Answer({"10", "5", "-1", "2"});
  EXPECT_EQ(RowText(3), "  higher = easier");
  EXPECT_EQ(RowText(4), kSlownessPrompt + "50");
  EXPECT_EQ(RowText(5), "");
  // Rows 3 and 4 keep the accepted slowness while the field is asked again.
  EXPECT_EQ(RowText(6), "  Welches Spielfeld");
  EXPECT_EQ(RowText(7), kFieldPrompt + "21");
  EXPECT_EQ(RowText(8), "");
  EXPECT_TRUE(TextInColour(4, 3, 29, 1));
  EXPECT_TRUE(TextInColour(7, 3, 7, 2));
  EXPECT_EQ(State().SlownessLevel, 5.0f);
  EXPECT_EQ(State().FieldNumber, 2.0f);
}

TEST_F(GameOptionsTest, NonNumbersAreRefusedByTheLineInput) {
  Answer({"abc", "6", "x", "1"});
  EXPECT_EQ(RowText(4), kSlownessPrompt + "abc");
  EXPECT_EQ(RowText(5), "Korrigieren Sie die Eingabe");
  // The field question is written over the repeated slowness prompt on row 6.
  EXPECT_EQ(RowText(6), "LeWelches Spielfeld (0-9): 6");
  EXPECT_EQ(RowText(7), kFieldPrompt + "x");
  EXPECT_EQ(RowText(8), "Korrigieren Sie die Eingabe");
  EXPECT_EQ(RowText(9), "0-4: 1");
  EXPECT_EQ(State().SlownessLevel, 6.0f);
  EXPECT_EQ(State().FieldNumber, 1.0f);
  ExpectMatchesGolden("screens", "options_refused");
}

}  // namespace
}  // namespace nimbo::testing
