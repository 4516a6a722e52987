// Loading the five lists at start and saving them on leaving, in a folder of their own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scores/result_screen.h"
#include "scores_test_support.h"
#include "support/param_names.h"

namespace nimbo::testing {
namespace {

const std::string kNeverFilled(10, '\0');

class HighScoreFilesTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    HighScores() = HighScoreTable{};
  }

  // Runs the load and returns the exit status it ended the program with, or -1.
  int LoadStatus() {
    try {
      LoadHighScores();
    } catch (const ProgramEnd& end) {
      return end.exit_status;
    }
    return -1;
  }

  std::string Reported() const { return backend.Errors().empty() ? "" : backend.Errors().back(); }

  ListFolder folder;
};

// ---- Items of a list ----------------------------------------------------------------

struct LoaderCase {
  const char* fixture;
  std::vector<std::string> names;  // as stored, before blank filling; places beyond keep bytes 0
  std::vector<int> times;          // places beyond keep 0
};

void PrintTo(const LoaderCase& c, std::ostream* out) { *out << c.fixture; }

const std::vector<std::string> kTenNames = {"Max", "Eva", "Jo", "Ida", "Tom", "Lea", "Ben", "Mia", "Leo", "Ute"};
const std::vector<int> kTenTimes = {31, 35, 40, 44, 51, 58, 63, 70, 88, 97};

class LoaderTest : public HighScoreFilesTest, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderTest, ReadsTheItemsOfTheList) {
  const LoaderCase& expected = GetParam();
  folder.PutAllLists("");
  folder.PutList(2, FixtureBytes(expected.fixture));
  ASSERT_EQ(LoadStatus(), -1) << Reported();
  for (int place = 1; place <= kScorePlaces; ++place) {
    const HighScoreEntry& entry = HighScores().At(2, place);
    const std::size_t index = static_cast<std::size_t>(place - 1);
    EXPECT_EQ(NameOf(entry), index < expected.names.size() ? Padded(expected.names[index]) : kNeverFilled) << place;
    EXPECT_EQ(entry.Time, index < expected.times.size() ? expected.times[index] : 0) << place;
    EXPECT_EQ(NameOf(HighScores().At(1, place)), kNeverFilled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoaderTest,
    ::testing::Values(
        LoaderCase{"written_format.dat", kTenNames, kTenTimes}, LoaderCase{"short_names.dat", kTenNames, kTenTimes},
        LoaderCase{"long_names.dat",
                   {"Maximilian", "Evangelina", "Johannes B", "Ida", "Tom Tailor", "Lea", "Ben", "Mia", "Leo", "Ute"},
                   kTenTimes},
        LoaderCase{"unquoted_names.dat", {"Max", "Eva", "Jo Jo", "Ida", "Tom", "Lea", "Ben", "Mia", "Leo", "Ute"}, kTenTimes},
        LoaderCase{"commas_in_quotes.dat",
                   {"Li, Ann", " a,b,c ", "Jo", "Ida", "Tom", "Lea", "Ben", "Mia", "Leo", "Ute"},
                   kTenTimes},
        LoaderCase{"zero_bytes.dat", {"Bo", "", "", "", "", "", "", "", "", ""}, {31, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        LoaderCase{"eof_byte_inside.dat", kTenNames, {31, 35, 40}},
        LoaderCase{"lf_only.dat", kTenNames, kTenTimes}, LoaderCase{"cr_only.dat", kTenNames, kTenTimes},
        LoaderCase{"no_final_line_end.dat", kTenNames, kTenTimes}, LoaderCase{"empty.dat", {}, {}},
        LoaderCase{"fifteen_items.dat", kTenNames, {31, 35, 40, 44, 51}},
        LoaderCase{"two_names_per_line.dat", kTenNames, kTenTimes}),
    [](const ::testing::TestParamInfo<LoaderCase>& case_info) {
      std::string name = case_info.param.fixture;
      name.erase(name.find('.'));
      return name;
    });

struct TimeItemCase {
  std::string item;
  bool accepted;
  int time;
};

void PrintTo(const TimeItemCase& c, std::ostream* out) { *out << "item [" << c.item << "]"; }

class TimeItemTest : public HighScoreFilesTest, public ::testing::WithParamInterface<TimeItemCase> {};

TEST_P(TimeItemTest, AcceptsOnlyWholeNumbersOfSixteenBits) {
  const std::string list = FixtureBytes("fifteen_items.dat") + GetParam().item + "\r\n";
  folder.PutAllLists("");
  folder.PutList(4, list);
  HighScores().At(0, 1).Time = 99;
  const int status = LoadStatus();
  if (GetParam().accepted) {
    ASSERT_EQ(status, -1) << Reported();
    EXPECT_EQ(HighScores().At(4, 6).Time, GetParam().time);
    return;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Reported(), "\"highsc4.dat\": item 16, the time of place 6, reads \"" + GetParam().item +
                            "\", which is not a whole number of seconds from -32768 to 32767");
  EXPECT_EQ(HighScores().At(0, 1).Time, 99) << "the table must stay as it was";
  EXPECT_EQ(folder.List(4), list);
  EXPECT_EQ(folder.Names(), FiveListNames());
}

INSTANTIATE_TEST_SUITE_P(Items, TimeItemTest,
                         ::testing::Values(TimeItemCase{"57", true, 57}, TimeItemCase{"  0057  ", true, 57},
                                           TimeItemCase{"32767", true, 32767}, TimeItemCase{"-32768", true, -32768},
                                           TimeItemCase{"32768", false, 0}, TimeItemCase{"-32769", false, 0},
                                           TimeItemCase{"99999999999999999999", false, 0}, TimeItemCase{"5.5", false, 0},
                                           TimeItemCase{"12x", false, 0}, TimeItemCase{"abc", false, 0},
                                           TimeItemCase{"\"57\"", false, 0}, TimeItemCase{"-", false, 0},
                                           TimeItemCase{"", false, 0}),
                         [](const ::testing::TestParamInfo<TimeItemCase>& time_item) {
                           return "Item" + ReadableName(time_item.param.item);
                         });

// ---- Lists that cannot be loaded ----------------------------------------------------

TEST_F(HighScoreFilesTest, AMissingListStopsTheStartAndCreatesNothing) {
  folder.PutAllLists("");
  std::filesystem::remove(folder.Path() / "highsc3.dat");
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc3.dat\" was not found");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"highsc0.dat", "highsc1.dat", "highsc2.dat", "highsc4.dat"}));
}

TEST_F(HighScoreFilesTest, WhatIsNotAFileIsReportedLikeAMissingList) {
  folder.PutAllLists("");
  std::filesystem::remove(folder.Path() / "highsc1.dat");
  std::filesystem::create_directory(folder.Path() / "highsc1.dat");
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc1.dat\" was not found: what stands there is not a file");

  std::filesystem::remove(folder.Path() / "highsc1.dat");
  ASSERT_EQ(mkfifo("highsc1.dat", 0644), 0);  // a FIFO nobody writes to must not hold the start
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc1.dat\" was not found: what stands there is not a file");
}

TEST_F(HighScoreFilesTest, AnAbsurdlyLargeFileIsReportedLikeAMissingList) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  std::filesystem::resize_file(folder.Path() / "highsc0.dat", 2 << 20);
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc0.dat\" was not found: the file there is far too large to be a best-times list");
  EXPECT_EQ(NameOf(HighScores().At(1, 1)), kNeverFilled);
}

// ---- Saving -------------------------------------------------------------------------

TEST_F(HighScoreFilesTest, SavesEveryListByteForByte) {
  folder.PutAllLists("");
  folder.PutList(3, FixtureBytes("written_format.dat"));
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(0, 1, "Neu", 12);
  HighScores().At(1, 10).Time = -5;
  SaveHighScores();

  const std::string never_filled_line = "\"" + kNeverFilled + "\"\r\n";
  std::string field0 = "\"Neu       \"\r\n";
  for (int place = 2; place <= 10; ++place) field0 += never_filled_line;
  field0 += "12\r\n";
  for (int place = 2; place <= 10; ++place) field0 += "0\r\n";
  EXPECT_EQ(folder.List(0), field0);
  std::string field1;
  for (int place = 1; place <= 10; ++place) field1 += never_filled_line;
  for (int place = 1; place <= 9; ++place) field1 += "0\r\n";
  field1 += "-5\r\n";
  EXPECT_EQ(folder.List(1), field1);
  EXPECT_EQ(folder.List(3), FixtureBytes("written_format.dat"));
  EXPECT_EQ(folder.Names(), FiveListNames());
}

TEST_F(HighScoreFilesTest, ANeverFilledPlaceReadsBackAsTenBlanks) {
  folder.PutAllLists("");
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(2, 1, "Ann", 44);
  SaveHighScores();
  ASSERT_EQ(LoadStatus(), -1);
  EXPECT_EQ(NameOf(HighScores().At(2, 1)), Padded("Ann"));
  EXPECT_EQ(HighScores().At(2, 1).Time, 44);
  for (int place = 2; place <= kScorePlaces; ++place) {
    EXPECT_EQ(NameOf(HighScores().At(2, place)), Padded(""));
    EXPECT_EQ(HighScores().At(2, place).Time, 0);
  }
}

TEST_F(HighScoreFilesTest, ANameWithADoubleQuoteIsKeptWithAnApostrophe) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(1, 2, "Jo \"Ace\"", 33);
  EXPECT_EQ(NameOf(HighScores().At(1, 2)), Padded("Jo 'Ace'"));
  SaveHighScores();
  EXPECT_NE(folder.List(1).find("\"Jo 'Ace'  \"\r\n"), std::string::npos);
  ASSERT_EQ(LoadStatus(), -1);
  const std::vector<std::string> names = {"Max", "Jo 'Ace'", "Eva", "Jo", "Ida", "Tom", "Lea", "Ben", "Mia", "Leo"};
  const std::vector<int> times = {31, 33, 35, 40, 44, 51, 58, 63, 70, 88};
  for (int place = 1; place <= kScorePlaces; ++place) {
    EXPECT_EQ(NameOf(HighScores().At(1, place)), Padded(names[place - 1]));
    EXPECT_EQ(HighScores().At(1, place).Time, times[place - 1]);
  }
}

TEST_F(HighScoreFilesTest, AGameLongerThanAListCanHoldCountsAs32767) {
  folder.PutAllLists("");
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(0, 1, "Slow", 40000);
  EXPECT_EQ(HighScores().At(0, 1).Time, 32767);
  SaveHighScores();
  EXPECT_NE(folder.List(0).find("\r\n32767\r\n"), std::string::npos);
}

TEST_F(HighScoreFilesTest, TheNewListsKeepThePermissionsOfTheOldOnes) {
  folder.PutAllLists("");
  chmod("highsc0.dat", 0644);
  chmod("highsc1.dat", 0600);
  chmod("highsc2.dat", 0664);
  ASSERT_EQ(LoadStatus(), -1);
  const mode_t old_mask = umask(077);
  SaveHighScores();
  umask(old_mask);
  const auto mode = [](const char* name) {
    struct stat status {};
    stat(name, &status);
    return status.st_mode & 07777;
  };
  EXPECT_EQ(mode("highsc0.dat"), 0644u);
  EXPECT_EQ(mode("highsc1.dat"), 0600u);
  EXPECT_EQ(mode("highsc2.dat"), 0664u);
}

TEST_F(HighScoreFilesTest, TheStartRemovesTemporaryListsOfAKilledRun) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  WriteBytes(folder.Path() / "highsc2.dat.tmp", "\"half a li");
  WriteBytes(folder.Path() / "highsc4.dat.tmp", FixtureBytes("fifteen_items.dat"));
  ASSERT_EQ(LoadStatus(), -1);
  EXPECT_EQ(folder.Names(), FiveListNames());
  EXPECT_EQ(HighScores().At(2, 10).Time, 97);
}

TEST_F(HighScoreFilesTest, TheShippedListsAreEmptyAndWrittenAsTheGameWritesThem) {
  for (int field = 0; field < kScoreFields; ++field) {
    folder.PutList(field, ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / ListName(field)));
  }
  ASSERT_EQ(LoadStatus(), -1) << Reported();
  SaveHighScores();
  for (int field = 0; field < kScoreFields; ++field) {
    EXPECT_EQ(FindPlace(field, 32767), 1);
    EXPECT_EQ(folder.List(field), ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / ListName(field)))
        << "an untouched list is saved unchanged";
  }
}

}  // namespace
}  // namespace nimbo::testing
