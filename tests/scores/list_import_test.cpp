// SPDX-License-Identifier: MIT
// Best-times files brought in from elsewhere: their times ranked into the lists by the
// result screen's rule, and a file that does not load refused as the load refuses it.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "scores/ranking.h"
#include "scores_test_support.h"

namespace nimbo::testing {
namespace {

using Places = ListEntries;

class ListImportTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    folder.PutAllLists("");
    folder.PutList(1, ListBytes({{"Max", 40}, {"Eva", 60}}));
    LoadHighScores();
  }

  ListFolder folder;
};

TEST_F(ListImportTest, TheTimesAreRankedInAndSavedWithTheNextSave) {
  const TakenInFile taken = TakeInListFile("highsc1.dat", ListBytes({{"Ida", 50}, {"Tom", 30}, {"Bo", 99}}));
  EXPECT_EQ(taken.ranked, 3);
  EXPECT_EQ(taken.told, "3 of the 3 times of \"highsc1.dat\" are ranked into the best times.");
  const Places expected = {{"Tom", 30}, {"Max", 40}, {"Ida", 50}, {"Eva", 60}, {"Bo", 99}};
  EXPECT_EQ(TimedEntries(HighScores().places[1]), expected);
  SaveHighScores();
  ASSERT_TRUE(backend.Errors().empty()) << backend.Errors().back();
  EXPECT_EQ(TimedEntries(scores::ReadFieldItems(folder.List(1)).places), expected);
  EXPECT_TRUE(TimedEntries(scores::ReadFieldItems(folder.List(0)).places).empty()) << "the other lists get no time";
}

TEST_F(ListImportTest, AFileTakenTwiceAddsItsTimesOnce) {
  const std::string file = ListBytes({{"Ida", 50}, {"Ida", 50}});
  EXPECT_EQ(TakeInListFile("highsc1.dat", file).ranked, 2);
  EXPECT_EQ(TakeInListFile("highsc1.dat", file).ranked, 0);
  EXPECT_EQ(TakeInListFile("highsc1.dat", folder.List(1)).ranked, 0);
  SaveHighScores();
  EXPECT_EQ(TimedEntries(scores::ReadFieldItems(folder.List(1)).places),
            (Places{{"Max", 40}, {"Ida", 50}, {"Ida", 50}, {"Eva", 60}}));
}

TEST_F(ListImportTest, TimesAnotherCopyTookInAndSavedMeanwhileAreNotAddedAgain) {
  const std::string file = ListBytes({{"Ida", 50}});
  folder.PutList(1, ListBytes({{"Max", 40}, {"Ida", 50}, {"Eva", 60}}));
  EXPECT_EQ(TakeInListFile("highsc1.dat", file).ranked, 0);
  SaveHighScores();
  EXPECT_EQ(TimedEntries(scores::ReadFieldItems(folder.List(1)).places), (Places{{"Max", 40}, {"Ida", 50}, {"Eva", 60}}));
}

TEST_F(ListImportTest, BetterTimesPushTheWorseOutOfAFullList) {
  Places ten;
  for (int place = 1; place <= kScorePlaces; ++place) ten.emplace_back("P" + std::to_string(place), 10 * place);
  EXPECT_EQ(TakeInListFile("highsc1.dat", ListBytes(ten)).ranked, 8);
  Places expected(ten.begin(), ten.begin() + 3);
  expected.emplace_back("Max", 40);
  expected.insert(expected.end(), ten.begin() + 3, ten.begin() + 5);
  expected.emplace_back("Eva", 60);
  expected.insert(expected.end(), ten.begin() + 5, ten.begin() + 8);
  EXPECT_EQ(TimedEntries(HighScores().places[1]), expected);
}

TEST_F(ListImportTest, TheNameTellsTheFieldInAnyCaseAndAsABrowsersSecondDownload) {
  for (const auto& [name, field] : std::vector<std::pair<std::string, int>>{
           {"HIGHSC2.DAT", 2}, {"highsc3 (2).dat", 3}, {"highsc4 (12).dat", 4}, {"highsc0.dat", 0}}) {
    EXPECT_EQ(TakeInListFile(name, ListBytes({{"Neu", 7}})).ranked, 1) << name;
    EXPECT_EQ(HighScores().At(field, 1).Time, 7) << name;
  }
}

TEST_F(ListImportTest, AFileThatDoesNotLoadIsRefusedWithTheLoadsWordsAndNothingIsTaken) {
  struct Refusal {
    std::string name;
    std::string bytes;
    std::string said;
  };
  const std::string fifteen_items = FixtureBytes("fifteen_items.dat") + "5.5\r\n";
  const std::vector<Refusal> refusals = {
      {"highsc2.dat", fifteen_items,
       "\"highsc2.dat\": item 16, the time of place 6, reads \"5.5\", which is not a whole number of seconds from "
       "-32768 to 32767."},
      {"highsc5.dat", ListBytes({{"Neu", 7}}),
       "\"highsc5.dat\" is not a best-times list: the lists are named highsc0.dat to highsc4.dat."},
      {"scores (2).dat", ListBytes({{"Neu", 7}}),
       "\"scores (2).dat\" is not a best-times list: the lists are named highsc0.dat to highsc4.dat."},
      {"highsc1 (x).dat", ListBytes({{"Neu", 7}}),
       "\"highsc1 (x).dat\" is not a best-times list: the lists are named highsc0.dat to highsc4.dat."},
      {"highsc1.dat", std::string((1 << 20) + 1, ' '), "\"highsc1.dat\" is far too large to be a best-times list."},
  };
  const HighScoreTable before = HighScores();
  for (const Refusal& refusal : refusals) {
    const TakenInFile taken = TakeInListFile(refusal.name, refusal.bytes);
    EXPECT_EQ(taken.told, refusal.said);
    EXPECT_EQ(taken.ranked, 0) << refusal.name;
    for (int field = 0; field < kScoreFields; ++field) {
      EXPECT_EQ(TimedEntries(HighScores().places[field]), TimedEntries(before.places[field])) << refusal.name;
    }
  }
  SaveHighScores();
  EXPECT_EQ(TimedEntries(scores::ReadFieldItems(folder.List(1)).places), (Places{{"Max", 40}, {"Eva", 60}}));
}

// A file that loads but adds nothing is answered with what was found in it, never as ranked.
TEST_F(ListImportTest, AFileThatAddsNothingSaysWhatWasFound) {
  struct Case {
    std::string bytes;
    std::string said;
  };
  std::string junk = "PK\x03\x04\x1a";
  junk += std::string(995, 'x');
  const std::vector<Case> cases = {
      {junk, "\"highsc1.dat\" holds no times, so nothing was ranked: its byte 5 of 1000 is a byte 26, which ends a "
             "best-times list."},
      {"", "\"highsc1.dat\" holds no times, so nothing was ranked."},
      {ListBytes({{"Max", 40}}), "Nothing of \"highsc1.dat\" was ranked: its 1 time is in the list already or slower "
                                 "than its ten best."},
  };
  for (const Case& tried : cases) {
    const TakenInFile taken = TakeInListFile("highsc1.dat", tried.bytes);
    EXPECT_EQ(taken.told, tried.said);
    EXPECT_EQ(taken.ranked, 0);
  }
  const TakenInFile some = TakeInListFile("highsc1.dat", ListBytes({{"Max", 40}, {"Ida", 50}}));
  EXPECT_EQ(some.ranked, 1);
  EXPECT_EQ(some.told, "1 of the 2 times of \"highsc1.dat\" is ranked into the best times.");
  EXPECT_EQ(RefusalBySize("big.dat", 100 << 20), "\"big.dat\" is far too large to be a best-times list");
  EXPECT_EQ(RefusalBySize("highsc1.dat", kLargestListBytes), "");
}

// What the page asks of each stored list before it plays: the load's own words for a list
// that cannot be loaded, nothing for one that can.
TEST_F(ListImportTest, AListThatCannotBeLoadedIsNamedWithTheLoadsWords) {
  EXPECT_EQ(ListFault(1), "");
  std::string plus_five = ListBytes({{"Plus", 1}});
  plus_five.replace(plus_five.find("\r\n1\r\n") + 2, 1, "+5");
  folder.PutList(2, plus_five);
  EXPECT_EQ(ListFault(2), "\"highsc2.dat\": item 11, the time of place 1, reads \"+5\", which is not a whole number of "
                          "seconds from -32768 to 32767");
  folder.PutList(3, std::string(kLargestListBytes + 1, ' '));
  EXPECT_EQ(ListFault(3), "\"highsc3.dat\" is far too large to be a best-times list");
  std::filesystem::remove(folder.Path() / "highsc4.dat");
  std::filesystem::create_directory(folder.Path() / "highsc4.dat");
  EXPECT_EQ(ListFault(4), "\"highsc4.dat\" is a folder, not a best-times list");
}

}  // namespace
}  // namespace nimbo::testing
