// SPDX-License-Identifier: MIT
// Loading the five lists at start and saving them on leaving, in a folder of their own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "scores/ranking.h"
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

TEST_F(HighScoreFilesTest, WhatIsNotAFileIsReportedForWhatItIs) {
  folder.PutAllLists("");
  std::filesystem::remove(folder.Path() / "highsc1.dat");
  std::filesystem::create_directory(folder.Path() / "highsc1.dat");
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc1.dat\" is a folder, not a best-times list");

  std::filesystem::remove(folder.Path() / "highsc1.dat");
  ASSERT_EQ(mkfifo("highsc1.dat", 0644), 0);  // a FIFO nobody writes to must not hold the start
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc1.dat\" is a FIFO, not a best-times list");

  std::filesystem::remove(folder.Path() / "highsc1.dat");
  std::filesystem::create_symlink("nowhere.dat", folder.Path() / "highsc1.dat");
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc1.dat\" was not found");

  // A link is named with where it leads.
  std::filesystem::remove(folder.Path() / "highsc1.dat");
  std::filesystem::create_directory(folder.Path() / "elsewhere");
  std::filesystem::create_symlink("elsewhere", folder.Path() / "highsc1.dat");
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc1.dat\" (a link to \"" + std::filesystem::canonical(folder.Path() / "elsewhere").string() +
                            "\") is a folder, not a best-times list");
}

TEST_F(HighScoreFilesTest, AnAbsurdlyLargeFileIsReportedAsSuch) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  std::filesystem::resize_file(folder.Path() / "highsc0.dat", 2 << 20);
  EXPECT_EQ(LoadStatus(), 1);
  EXPECT_EQ(Reported(), "\"highsc0.dat\" is far too large to be a best-times list");
  EXPECT_EQ(NameOf(HighScores().At(1, 1)), kNeverFilled);
}

// ---- Saving -------------------------------------------------------------------------

TEST_F(HighScoreFilesTest, SavesEveryListByteForByte) {
  folder.PutAllLists("");
  folder.PutList(3, FixtureBytes("written_format.dat"));
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(0, 1, "Neu", 12);
  InsertEntry(1, 1, "Neu", 12);
  // What the save writes is the list on disk with this run's entries ranked in: here a
  // list of unquoted empty names whose first time, -5, stays ahead of the new one.
  folder.PutList(1, ",,,,,,,,,,-5,0,0,0,0,0,0,0,0,0");
  SaveHighScores();

  const std::string never_filled_line = "\"" + kNeverFilled + "\"\r\n";
  const std::string blank_line = "\"" + Padded("") + "\"\r\n";
  std::string field0 = "\"Neu       \"\r\n";
  for (int place = 2; place <= 10; ++place) field0 += never_filled_line;
  field0 += "12\r\n";
  for (int place = 2; place <= 10; ++place) field0 += "0\r\n";
  EXPECT_EQ(folder.List(0), field0);
  std::string field1 = blank_line + "\"Neu       \"\r\n";
  for (int place = 3; place <= 10; ++place) field1 += blank_line;
  field1 += "-5\r\n12\r\n";
  for (int place = 3; place <= 10; ++place) field1 += "0\r\n";
  EXPECT_EQ(folder.List(1), field1);
  // The lists without new entries are not touched.
  EXPECT_EQ(folder.List(2), "");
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

// Only the temporary files of copies that are gone; a folder in a temporary file's place,
// another copy's temporary file and names that are not ours stay.
TEST_F(HighScoreFilesTest, TheStartRemovesTemporaryListsOfKilledCopiesAlone) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  const std::string gone = std::to_string(GoneProcessId());
  const std::string living = std::to_string(getppid());
  WriteBytes(folder.Path() / ("highsc2.dat." + gone + ".tmp"), "\"half a li");
  WriteBytes(folder.Path() / ("highsc4.dat." + gone + "-3.tmp"), FixtureBytes("fifteen_items.dat"));
  WriteBytes(folder.Path() / ("highsc1.dat." + living + ".tmp"), "\"another copy's");
  WriteBytes(folder.Path() / "highsc3.dat.notes.tmp", "mine");
  std::filesystem::create_directory(folder.Path() / ("highsc0.dat." + gone + ".tmp"));
  ASSERT_EQ(LoadStatus(), -1);
  std::vector<std::string> expected = FiveListNames();
  expected.insert(expected.end(), {"highsc0.dat." + gone + ".tmp", "highsc1.dat." + living + ".tmp", "highsc3.dat.notes.tmp"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Names(), expected);
  EXPECT_EQ(HighScores().At(2, 10).Time, 97);
  SaveHighScores();
  EXPECT_EQ(folder.Names(), expected) << "the save is not held up by any of them";
}

// A copy killed while it kept a daily game's record leaves the record's temporary file
// beside the lists; the next start removes it as it removes the lists' own, and leaves the
// kept records, another copy's temporary and names that are not ours.
TEST_F(HighScoreFilesTest, TheStartRemovesTemporaryRecordsOfKilledCopiesAlone) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  const std::string gone = std::to_string(GoneProcessId());
  const std::string living = std::to_string(getppid());
  const std::string record = "daily-0123456789abcdef.rec";
  const std::string kept = "daily-fedcba9876543210.rec";
  WriteBytes(folder.Path() / (record + "." + gone + ".tmp"), "Pluck the Nimbo record 1\nname = An");
  WriteBytes(folder.Path() / (kept + "." + gone + "-2.tmp"), "Pluck the Nimbo record 1\n");
  WriteBytes(folder.Path() / kept, "Pluck the Nimbo record 1\nname = Anna\nrecord = 4e4d4252\n");
  WriteBytes(folder.Path() / ("daily-5555555555555555.rec." + living + ".tmp"), "another copy's");
  WriteBytes(folder.Path() / ("daily-notes." + gone + ".tmp"), "mine");
  ASSERT_EQ(LoadStatus(), -1);
  std::vector<std::string> expected = FiveListNames();
  expected.insert(expected.end(), {kept, "daily-5555555555555555.rec." + living + ".tmp", "daily-notes." + gone + ".tmp"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Names(), expected);
}

// Another copy saved a better time since this one started: the save ranks this run's
// entry into the list as it is on disk, and the game shows that list from then on.
TEST_F(HighScoreFilesTest, TheSaveRanksThisRunsEntriesIntoTheListsOnDiskAndShowsThemAfter) {
  folder.PutAllLists("");
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(0, FindPlace(0, 30), "Neu", 30);
  folder.PutList(0, "\"Eva\",\"Max\",,,,,,,,,20,40,0,0,0,0,0,0,0,0");
  SaveHighScores();
  ASSERT_TRUE(backend.Errors().empty()) << Reported();
  const std::vector<std::pair<std::string, int>> expected = {{"Eva", 20}, {"Neu", 30}, {"Max", 40}, {"", 0}};
  const scores::FieldPlaces saved = scores::ReadFieldItems(folder.List(0)).places;
  for (std::size_t place = 0; place < expected.size(); ++place) {
    EXPECT_EQ(NameOf(saved[place]), Padded(expected[place].first)) << place;
    EXPECT_EQ(saved[place].Time, expected[place].second) << place;
    EXPECT_EQ(NameOf(HighScores().At(0, static_cast<int>(place) + 1)), Padded(expected[place].first)) << place;
  }
  // Saved once: a second save adds the entry no more.
  SaveHighScores();
  EXPECT_EQ(scores::ReadFieldItems(folder.List(0)).places[3].Time, 0);
}

struct UnloadableCase {
  const char* name;
  void (*spoil)(const ListFolder&);
  const char* report;  // empty when the save of field 1 goes through
};

void PrintTo(const UnloadableCase& spoilt, std::ostream* out) { *out << spoilt.name; }

// A list that no longer loads when the save comes: when it is the list with the new entry,
// the save says so as the start does and writes nothing; when it is another list, the
// save neither reads nor touches it, and goes through.
class UnloadableAtSaveTest : public HighScoreFilesTest, public ::testing::WithParamInterface<UnloadableCase> {};

TEST_P(UnloadableAtSaveTest, StopsOnlyTheSaveOfItsOwnList) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(1, 1, "Neu", 5);
  GetParam().spoil(folder);
  std::vector<std::string> before;
  for (int field = 0; field < kScoreFields; ++field) before.push_back(ReadBytes(folder.Path() / ListName(field)));
  const std::vector<std::string> names_before = std::filesystem::exists(folder.Path()) ? folder.Names() : std::vector<std::string>{};
  int status = -1;
  try {
    SaveHighScores();
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  const std::string report = GetParam().report;
  if (!report.empty()) {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Reported(), "The best times could not be saved: " + report + ".");
  } else {
    EXPECT_EQ(status, -1) << Reported();
    scores::FieldPlaces expected = scores::ReadFieldItems(before[1]).places;
    InsertEntryIn(expected, 1, "Neu", 5);
    before[1] = scores::FieldFileBytes(expected);
  }
  for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(ReadBytes(folder.Path() / ListName(field)), before[field]) << field;
  if (std::filesystem::exists(folder.Path())) {
    EXPECT_EQ(folder.Names(), names_before);
  } else {
    std::filesystem::create_directory(folder.Path());  // for the fixture to remove
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadableAtSaveTest,
    ::testing::Values(
        UnloadableCase{"ItsTimeSpoilt", [](const ListFolder& lists) { lists.PutList(1, "a,b,c,d,e,f,g,h,i,j,12x"); },
                       "\"highsc1.dat\": item 11, the time of place 1, reads \"12x\", which is not a whole number of seconds "
                       "from -32768 to 32767"},
        UnloadableCase{"ItADanglingLink",
                       [](const ListFolder& lists) {
                         std::filesystem::remove(lists.Path() / "highsc1.dat");
                         std::filesystem::create_symlink("nowhere.dat", lists.Path() / "highsc1.dat");
                       },
                       "\"highsc1.dat\" was not found: the link leads nowhere"},
        UnloadableCase{"TheFolderRemoved", [](const ListFolder& lists) { std::filesystem::remove_all(lists.Path()); },
                       "\"highsc1.dat\" was not found"},
        UnloadableCase{"AnotherTimeSpoilt", [](const ListFolder& lists) { lists.PutList(3, "a,b,c,d,e,f,g,h,i,j,12x"); }, ""},
        UnloadableCase{"AnotherRemoved", [](const ListFolder& lists) { std::filesystem::remove(lists.Path() / "highsc4.dat"); },
                       ""},
        UnloadableCase{"AnotherADanglingLink",
                       [](const ListFolder& lists) {
                         std::filesystem::remove(lists.Path() / "highsc3.dat");
                         std::filesystem::create_symlink("nowhere.dat", lists.Path() / "highsc3.dat");
                       },
                       ""}),
    [](const ::testing::TestParamInfo<UnloadableCase>& spoilt) { return std::string(spoilt.param.name); });

// The list with the new entry is deleted before the player leaves: leaving makes it anew
// from the list as this copy holds it, the entry in it, and says so.
TEST_F(HighScoreFilesTest, AListDeletedBeforeLeavingIsMadeAnewFromTheListThisCopyHolds) {
  folder.PutAllLists(FixtureBytes("short_names.dat"));
  ASSERT_EQ(LoadStatus(), -1);
  InsertEntry(1, 1, "Neu", 5);
  std::filesystem::remove(folder.Path() / ListName(1));
  SaveHighScores();
  EXPECT_TRUE(backend.Errors().empty()) << Reported();
  scores::FieldPlaces expected = scores::ReadFieldItems(FixtureBytes("short_names.dat")).places;
  InsertEntryIn(expected, 1, "Neu", 5);
  EXPECT_EQ(folder.List(1), scores::FieldFileBytes(expected));
  ASSERT_EQ(backend.Warnings().size(), 1u);
  EXPECT_EQ(backend.Warnings().front(), "\"highsc1.dat\" was not found; it is made anew with the times this copy holds.");
  EXPECT_EQ(folder.Names(), FiveListNames());
}

// Lists kept in a synced folder and linked in, by relative, absolute and chained links:
// the save writes the targets and the links stay links.
TEST_F(HighScoreFilesTest, LinkedListsAreWrittenThroughToTheirTargetsAndStayLinks) {
  const std::filesystem::path synced = folder.Path() / "synced";
  std::filesystem::create_directory(synced);
  const std::vector<std::filesystem::path> links = {"synced/list0.dat", synced / "list1.dat", "synced/list2.dat",
                                                    synced / "list3.dat", "chain.dat"};
  for (int field = 0; field < kScoreFields; ++field) {
    WriteBytes(synced / ("list" + std::to_string(field) + ".dat"), FixtureBytes("short_names.dat"));
    std::filesystem::create_symlink(links[field], folder.Path() / ListName(field));
  }
  std::filesystem::create_symlink("synced/list4.dat", folder.Path() / "chain.dat");
  ASSERT_EQ(LoadStatus(), -1) << Reported();
  for (int field = 0; field < kScoreFields; ++field) InsertEntry(field, 1, "Neu", 5 + field);
  SaveHighScores();
  ASSERT_TRUE(backend.Errors().empty()) << Reported();
  for (int field = 0; field < kScoreFields; ++field) {
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / ListName(field))) << field;
    EXPECT_EQ(std::filesystem::read_symlink(folder.Path() / ListName(field)), links[field]);
    scores::FieldPlaces expected = scores::ReadFieldItems(FixtureBytes("short_names.dat")).places;
    InsertEntryIn(expected, 1, "Neu", 5 + field);
    EXPECT_EQ(ReadBytes(synced / ("list" + std::to_string(field) + ".dat")), scores::FieldFileBytes(expected)) << field;
  }
  std::vector<std::string> in_synced;
  for (const auto& entry : std::filesystem::directory_iterator(synced)) in_synced.push_back(entry.path().filename());
  std::sort(in_synced.begin(), in_synced.end());
  EXPECT_EQ(in_synced, (std::vector<std::string>{"list0.dat", "list1.dat", "list2.dat", "list3.dat", "list4.dat"}));
}

// A folder left behind under the very name this copy's temporary file would take (by
// an earlier process with the same id) is passed over, not removed, and blocks nothing.
TEST_F(HighScoreFilesTest, AFolderUnderTheSavesOwnTemporaryNameIsPassedOver) {
  folder.PutAllLists("");
  ASSERT_EQ(LoadStatus(), -1);
  const std::string taken = "highsc0.dat." + std::to_string(getpid()) + ".tmp";
  std::filesystem::create_directory(folder.Path() / taken);
  InsertEntry(0, 1, "Neu", 12);
  SaveHighScores();
  ASSERT_TRUE(backend.Errors().empty()) << Reported();
  EXPECT_NE(folder.List(0).find("\"Neu       \"\r\n"), std::string::npos);
  std::vector<std::string> expected = FiveListNames();
  expected.insert(expected.begin() + 1, taken);
  EXPECT_EQ(folder.Names(), expected);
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
