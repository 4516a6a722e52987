// SPDX-License-Identifier: MIT
// The screen after a capture on the virtual machine: the banner until Esc, the ranking,
// the congratulation with its tune, the name entry and the new entry in the list.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "scores/scores_test_support.h"
#include "screens/screens.h"

namespace nimbo::testing {
namespace {

constexpr double kEscAt = 0.5;
constexpr double kNameAt = 30;  // after the longest congratulation (five plays of the first tune)
const std::string kNamePrompt = "Dein Name (max.10 Zeichen): ";
// One step of the game's clock, which paces the banner's colours.
constexpr double kClockStep = kClockTickSeconds;

// The first tune from octave 4: D D A A E E at octave 2, D C A C E E at 1, D D A G E F at 4.
const std::vector<int> kBestTimeTune = {294, 294, 440, 440, 330, 330, 147, 131, 220,
                                        131, 165, 165, 1175, 1175, 1760, 1568, 1319, 1397};
// The second tune from octave 4: D C A C E C at octave 4, then at 3, then at 5.
const std::vector<int> kGoodTimeTune = {1175, 1047, 1760, 1047, 1319, 1047, 587,  523,  880,
                                        523,  659,  523,  2350, 2093, 3520, 2093, 2637, 2093};

// The result screen ranks against the list on disk and saves the entry there, so each
// test plays in a folder of its own, with empty lists loaded.
class ResultScreenTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    ResetGameWorld();
    folder_.PutAllLists("");
    LoadHighScores();
  }

  // Field 3 holds these times at places 1 on, with names P1, P2 ...
  void SetTimes(const std::vector<int>& times) const {
    for (std::size_t index = 0; index < times.size(); ++index) {
      HighScoreEntry& entry = HighScores().At(3, static_cast<int>(index) + 1);
      scores::StoreName(entry, "P" + std::to_string(index + 1));
      entry.Time = static_cast<std::int16_t>(times[index]);
    }
    folder_.PutList(3, scores::FieldFileBytes(HighScores().places[3]));
  }

  void PlayResult(int seconds, const std::string& name) {
    State().FieldNumber = 3;
    State().GameSeconds = seconds;
    backend.TapKey(kEscAt, kKeyEscape);
    TypeLine(kNameAt, name);
    ShowResult();
  }

  static std::vector<int> Frequencies(const std::vector<RecordedTone>& tones) {
    std::vector<int> frequencies;
    for (const RecordedTone& tone : tones) frequencies.push_back(tone.frequency_hz);
    return frequencies;
  }

  static std::vector<int> Repeated(const std::vector<int>& tune, int plays) {
    std::vector<int> all;
    for (int play = 0; play < plays; ++play) all.insert(all.end(), tune.begin(), tune.end());
    return all;
  }

  static std::vector<std::string> NamesOfField3() {
    std::vector<std::string> names;
    for (int place = 1; place <= kScorePlaces; ++place) {
      std::string name = NameOf(HighScores().At(3, place));
      name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
      names.push_back(name);
    }
    return names;
  }

  static std::vector<int> TimesOfField3() {
    std::vector<int> times;
    for (int place = 1; place <= kScorePlaces; ++place) times.push_back(HighScores().At(3, place).Time);
    return times;
  }

  ListFolder folder_;
};

TEST_F(ResultScreenTest, AnEmptyListGivesTheBestTimeWithTheFirstTuneFiveTimes) {
  PlayResult(45, "Ann");
  EXPECT_EQ(RowText(1), "You have won !!!");
  EXPECT_TRUE(TextInColour(1, 1, 16, 40));
  EXPECT_EQ(RowText(2), "In  45  seconds!");
  EXPECT_TRUE(TextInColour(2, 1, 16, 40));
  EXPECT_EQ(RowText(5), "    Congratulations!!!");
  EXPECT_EQ(RowText(6), "    You have got the best time!!!");
  EXPECT_TRUE(TextInColour(5, 1, 40, 15) && TextInColour(6, 1, 40, 15));
  EXPECT_EQ(RowText(8), kNamePrompt + "Ann");
  EXPECT_TRUE(TextInColour(8, 1, 40, 10));

  EXPECT_EQ(Frequencies(backend.Tones()), Repeated(kBestTimeTune, 5));
  EXPECT_NEAR(backend.Tones().front().sound_seconds, 0.0625 * 7 / 8, 1e-6);  // a thirty-second at tempo 120
  EXPECT_LT(backend.Tones().back().start_seconds, kNameAt) << "the tune plays before the name is asked";

  EXPECT_EQ(NamesOfField3(), (std::vector<std::string>{"Ann", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(TimesOfField3(), (std::vector<int>{45, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(NameOf(HighScores().At(3, 1)), Padded("Ann"));
}

TEST_F(ResultScreenTest, TheBannerCyclesThroughItsNineColoursUntilEsc) {
  // The first colour stays until the clock's next step, each of the others one step; each
  // is looked at halfway through its step.
  const double into_step = std::fmod(10 * 3600.0, kClockStep);
  const double first_step_ends = kClockStep - into_step;
  std::vector<int> colours;
  backend.At(first_step_ends / 2, [&colours] { colours.push_back(CellAt(1, 1).colour); });
  for (int step = 1; step < 9; ++step) {
    backend.At(first_step_ends + (step - 0.5) * kClockStep, [&colours] { colours.push_back(CellAt(1, 1).colour); });
  }
  SetTimes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  PlayResult(45, "");
  EXPECT_EQ(colours, (std::vector<int>{32, 33, 34, 35, 36, 37, 38, 39, 40}));
}

TEST_F(ResultScreenTest, AnEqualTimeGoesBehindWithTheSecondTune) {
  SetTimes({31, 35});
  PlayResult(31, "Bo");
  EXPECT_EQ(RowText(5), "Congratulations!!!");
  EXPECT_EQ(RowText(6), "You have got one if the best results!!!");
  EXPECT_EQ(Frequencies(backend.Tones()), kGoodTimeTune);
  EXPECT_EQ(NamesOfField3(), (std::vector<std::string>{"P1", "Bo", "P2", "", "", "", "", "", "", ""}));
  EXPECT_EQ(TimesOfField3(), (std::vector<int>{31, 31, 35, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ResultScreenTest, AFullListOfBetterTimesShowsNoCongratulationAndAsksNothing) {
  SetTimes({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  PlayResult(100, "Never");
  for (int row = 3; row <= kTextRows; ++row) EXPECT_EQ(RowText(row), "") << row;
  EXPECT_TRUE(backend.Tones().empty());
  EXPECT_EQ(TimesOfField3(), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(NamesOfField3()[9], "P10");
  EXPECT_LT(backend.ElapsedSeconds(), 1.0);
}

// The list of the field played is made a folder while the name is typed: the save fails,
// the window says so below the name until a key, and the game goes on with the time kept.
// Once the list is back, the next save puts the time in it.
TEST_F(ResultScreenTest, AFailedSaveIsToldInTheWindowAndTheTimeIsKeptForTheNextSave) {
  backend.At(kNameAt - 1, [this] {
    std::filesystem::remove(folder_.Path() / ListName(3));
    std::filesystem::create_directory(folder_.Path() / ListName(3));
  });
  backend.TapKey(kNameAt + 5, "q");
  PlayResult(45, "Ann");
  EXPECT_EQ(RowText(10), "\"highsc3.dat\" is a folder, not a");
  EXPECT_EQ(RowText(11), "best-times list. Its new times are kept");
  EXPECT_EQ(RowText(12), "and saved with the next save.");
  EXPECT_TRUE(TextInColour(10, 1, 30, 12));
  EXPECT_EQ(RowText(23), "         (Taste dr\x81" "cken)");
  EXPECT_GT(backend.ElapsedSeconds(), kNameAt + 5) << "the window waits for a key";
  ASSERT_EQ(backend.Warnings().size(), 1u);
  EXPECT_EQ(backend.Warnings().front(), "\"highsc3.dat\" is a folder, not a best-times list. "
                                        "Its new times are kept and saved with the next save.");
  EXPECT_EQ(NameOf(HighScores().At(3, 1)), Padded("Ann"));

  std::filesystem::remove(folder_.Path() / ListName(3));
  folder_.PutList(3, "");
  EXPECT_EQ(SaveNewEntries(), "");
  EXPECT_EQ(NameOf(scores::ReadFieldItems(folder_.List(3)).places[0]), Padded("Ann"));
}

struct PlaceCase {
  const char* what;
  std::vector<int> times_before;
  int seconds;
  std::vector<std::string> names_after;
  std::vector<int> times_after;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.what; }

class PlaceTest : public ResultScreenTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceTest, TheNewEntryPushesTheLaterPlacesDown) {
  SetTimes(GetParam().times_before);
  PlayResult(GetParam().seconds, "New");
  EXPECT_EQ(NamesOfField3(), GetParam().names_after);
  EXPECT_EQ(TimesOfField3(), GetParam().times_after);
  for (int field = 0; field < kScoreFields; ++field) {
    if (field != 3) {
      EXPECT_EQ(HighScores().At(field, 1).Time, 0) << "only the field played changes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlaceTest,
    ::testing::Values(
        PlaceCase{"Place10IsReplaced",
                  {10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                  95,
                  {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "New"},
                  {10, 20, 30, 40, 50, 60, 70, 80, 90, 95}},
        PlaceCase{"Place1MovesAllDownAndLosesPlace10",
                  {10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                  5,
                  {"New", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"},
                  {5, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        PlaceCase{"AnEmptyPlaceInTheMiddleIsTaken",
                  {10, 20, 30, 0, 50, 60},
                  45,
                  {"P1", "P2", "P3", "New", "P4", "P5", "P6", "", "", ""},
                  {10, 20, 30, 45, 0, 50, 60, 0, 0, 0}},
        PlaceCase{"ALongerGameCountsAs32767",
                  {10, 20},
                  40000,
                  {"P1", "P2", "New", "", "", "", "", "", "", ""},
                  {10, 20, 32767, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<PlaceCase>& place_case) { return std::string(place_case.param.what); });

TEST_F(ResultScreenTest, TheNamePromptComesBackForAnEmptyOrTooLongName) {
  State().FieldNumber = 3;
  State().GameSeconds = 45;
  backend.TapKey(kEscAt, kKeyEscape);
  TypeLine(kNameAt, "");
  TypeLine(kNameAt + 1, "Abcdefghijk");
  TypeLine(kNameAt + 3, "Abcdefghij");
  std::vector<std::string> rows_while_asked_again;
  backend.At(kNameAt + 0.5, [&] { rows_while_asked_again.push_back(RowText(8)); });
  backend.At(kNameAt + 2.5, [&] { rows_while_asked_again.push_back(RowText(8)); });
  ShowResult();
  EXPECT_EQ(rows_while_asked_again[0], "Dein Name (max.10 Zeichen):");
  EXPECT_EQ(rows_while_asked_again[1], kNamePrompt + "Abcdefghijk") << "the prompt again from column 1";
  EXPECT_EQ(NameOf(HighScores().At(3, 1)), "Abcdefghij");
  EXPECT_EQ(RowText(9), "") << "no message of the game's own";
}

TEST_F(ResultScreenTest, KeysLeftFromTheGameAreUsedUpOnePerColourCycle) {
  SetTimes({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  State().FieldNumber = 3;
  State().GameSeconds = 100;
  backend.TapKey(0.000, kKeyRight);
  backend.TapKey(0.001, kKeyUp);
  backend.TapKey(0.002, kKeyLeft);
  backend.TapKey(0.003, kKeyEscape);
  ShowResult();
  // The fourth look at the keyboard, after the fourth cycle of nine colour steps of the
  // clock (the first cut short by the moment the screen began), finds Esc.
  EXPECT_GT(backend.ElapsedSeconds(), (4 * 9 - 1) * kClockStep);
  EXPECT_LT(backend.ElapsedSeconds(), 4 * 9 * kClockStep + 1e-3);
  EXPECT_EQ(PollKey(), "");
}

TEST_F(ResultScreenTest, LeavingDuringTheNameEntryKeepsTheListAsBeforeTheGame) {
  ListFolder folder;
  folder.PutAllLists(FixtureBytes("written_format.dat"));
  LoadHighScores();
  SetLeaveHandler([] {
    SaveHighScores();
    EndProgram();
  });
  State().FieldNumber = 3;
  State().GameSeconds = 20;
  backend.TapKey(kEscAt, kKeyEscape);
  backend.TypeText(kNameAt, "Zo");
  backend.RequestQuit(kNameAt + 1);
  EXPECT_THROW(ShowResult(), ProgramEnd);
  EXPECT_EQ(folder.List(3), FixtureBytes("written_format.dat"));
  EXPECT_EQ(NameOf(HighScores().At(3, 1)), Padded("Max"));
  EXPECT_EQ(HighScores().At(3, 10).Time, 97);
}

}  // namespace
}  // namespace nimbo::testing
