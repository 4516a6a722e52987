// SPDX-License-Identifier: MIT
// The load and the save on a machine whose storage of the lists is shared with other
// copies that the folders' locks cannot reach (the tabs of a browser): every load, every
// look at a list before ranking and every save holds the storage, a save makes its lists
// last before it counts as done, and under a hold that says so every temporary file is a
// leftover.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scores/ranking.h"
#include "scores_test_support.h"

namespace nimbo::testing {
namespace {

// A virtual machine whose storage writes down what the game asks of it. Holding it can
// bring in lists that another copy saved, or fail as when another copy keeps it.
class SharedStorageBackend : public VirtualBackend {
 public:
  StorageWait HoldStorage(std::int64_t longest_wait_micros) override {
    steps.push_back("hold");
    waits.push_back(longest_wait_micros);
    if (held_elsewhere) return StorageWait::TooLong;
    if (other_copy_saved) other_copy_saved();
    return StorageWait::Held;
  }
  void KeepStorage() override {
    steps.push_back("keep");
    kept_list0 = ReadBytes(std::filesystem::current_path() / "highsc0.dat");
  }
  void ReleaseStorage() override { steps.push_back("release"); }
  bool HoldKeepsOthersOut() const override { return keeps_others_out; }

  std::vector<std::string> steps;
  std::vector<std::int64_t> waits;
  bool held_elsewhere = false;
  std::function<void()> other_copy_saved;
  bool keeps_others_out = false;
  std::string kept_list0;  // the first list as it was when the save asked to keep it
};

class StorageHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBackend(backend);
    SetListWaitLimit(0.25);
    HighScores() = HighScoreTable{};
    folder.PutAllLists("");
  }
  void TearDown() override { SetListWaitLimit(60); }

  // Runs the step and returns the exit status it ended the program with, or -1.
  static int StatusOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const ProgramEnd& end) {
      return end.exit_status;
    }
    return -1;
  }

  std::string Reported() const { return backend.Errors().empty() ? "" : backend.Errors().back(); }

  SharedStorageBackend backend;
  ListFolder folder;
};

const std::vector<std::string> kHeldOnce = {"hold", "release"};

TEST_F(StorageHoldTest, TheLoadTheLookBeforeRankingAndTheSaveHoldTheStorageAndTheSaveKeepsItsLists) {
  ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
  EXPECT_EQ(backend.steps, kHeldOnce);
  EXPECT_EQ(backend.waits, std::vector<std::int64_t>{250'000}) << "it waits as long as the folders' locks";
  backend.steps.clear();
  ReadListNow(0);
  EXPECT_EQ(backend.steps, kHeldOnce);
  backend.steps.clear();
  InsertEntry(0, FindPlace(0, 30), "Neu", 30);
  ASSERT_EQ(StatusOf([] { SaveNewEntries(); }), -1) << Reported();
  EXPECT_EQ(backend.steps, (std::vector<std::string>{"hold", "keep", "release"}));
  EXPECT_EQ(backend.kept_list0, folder.List(0)) << "the list is complete when it is kept";
  EXPECT_EQ(NameOf(scores::ReadFieldItems(backend.kept_list0).places[0]), Padded("Neu"));
}

// What the other copy saved is in the files once the hold is taken, and the save ranks
// this run's entry into it.
TEST_F(StorageHoldTest, TheSaveRanksItsEntriesIntoWhatAnotherCopySavedBeforeTheHold) {
  ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
  InsertEntry(0, FindPlace(0, 30), "Neu", 30);
  backend.other_copy_saved = [this] { folder.PutList(0, "\"Eva\",,,,,,,,,,20,0,0,0,0,0,0,0,0,0"); };
  ASSERT_EQ(StatusOf(SaveHighScores), -1) << Reported();
  const scores::FieldPlaces saved = scores::ReadFieldItems(folder.List(0)).places;
  EXPECT_EQ(NameOf(saved[0]), Padded("Eva"));
  EXPECT_EQ(NameOf(saved[1]), Padded("Neu"));
  EXPECT_EQ(saved[1].Time, 30);
}

// A first visit of a browser has no lists until the hold has brought them.
TEST_F(StorageHoldTest, TheListsAreLookedForOnlyOnceTheHoldHasBroughtThem) {
  for (int field = 0; field < kScoreFields; ++field) std::filesystem::remove(folder.Path() / ListName(field));
  backend.other_copy_saved = [this] { folder.PutAllLists("\"Ida\",,,,,,,,,,44,0,0,0,0,0,0,0,0,0"); };
  ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
  EXPECT_EQ(HighScores().At(3, 1).Time, 44);
}

TEST_F(StorageHoldTest, AStorageHeldElsewhereStopsTheStartAndKeepsAnEntryForTheNextSave) {
  backend.held_elsewhere = true;
  EXPECT_EQ(StatusOf(LoadHighScores), 1);
  EXPECT_EQ(Reported(), "The best times could not be loaded: another copy of the game has held the lists for 0.25 s.");
  EXPECT_EQ(backend.steps, std::vector<std::string>{"hold"}) << "a hold not taken is not let go";

  backend.held_elsewhere = false;
  ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
  InsertEntry(0, FindPlace(0, 30), "Neu", 30);
  backend.held_elsewhere = true;
  backend.steps.clear();
  EXPECT_EQ(StatusOf([] { EXPECT_NE(SaveNewEntries(), ""); }), -1) << Reported();
  EXPECT_EQ(backend.steps, std::vector<std::string>{"hold"});
  EXPECT_EQ(folder.List(0), "");
  ASSERT_FALSE(backend.Warnings().empty());
  EXPECT_EQ(backend.Warnings().back(), "\"highsc0.dat\": another copy of the game has held the lists for 0.25 s. "
                                       "The new times are kept and saved with the next save.");
  backend.held_elsewhere = false;
  ASSERT_EQ(StatusOf(SaveHighScores), -1) << Reported();
  EXPECT_EQ(NameOf(scores::ReadFieldItems(folder.List(0)).places[0]), Padded("Neu"));
}

// Where the files are this copy's alone (a browser's tab), the hold is all that keeps copies
// apart: a lock on the lists' folder, which would make a desktop copy wait, holds neither the
// load nor the save up.
TEST_F(StorageHoldTest, UnderAHoldThatKeepsOthersOutTheFoldersLocksAreNotWaitedFor) {
  ListsHolder holder;
  holder.Hold(folder.Path());
  const std::string too_long = "another copy of the game has held the lists for 0.25 s";
  backend.keeps_others_out = false;
  EXPECT_EQ(StatusOf(LoadHighScores), 1);
  EXPECT_EQ(Reported(), "The best times could not be loaded: " + too_long + ".");

  backend.keeps_others_out = true;
  ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
  InsertEntry(0, FindPlace(0, 30), "Neu", 30);
  EXPECT_EQ(StatusOf([] { EXPECT_EQ(SaveNewEntries(), ""); }), -1) << Reported();
  EXPECT_EQ(NameOf(scores::ReadFieldItems(folder.List(0)).places[0]), Padded("Neu"));
  EXPECT_EQ(backend.steps, (std::vector<std::string>{"hold", "release", "hold", "release", "hold", "keep", "release"}));
}

// In a browser every tab has the same process id, so the ids in the names tell nothing;
// the hold does.
TEST_F(StorageHoldTest, UnderAHoldThatSaysSoEveryTemporaryFileIsALeftover) {
  const std::string ours = "highsc2.dat." + std::to_string(getpid()) + ".tmp";
  const std::string living = "highsc1.dat." + std::to_string(getppid()) + "-2.tmp";
  for (const bool stale : {false, true}) {
    WriteBytes(folder.Path() / ours, "\"half a li");
    WriteBytes(folder.Path() / living, "\"another copy's");
    WriteBytes(folder.Path() / "highsc3.dat.notes.tmp", "mine");
    backend.keeps_others_out = stale;
    ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
    std::vector<std::string> expected = FiveListNames();
    expected.push_back("highsc3.dat.notes.tmp");
    if (!stale) expected.insert(expected.end(), {living, ours});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected) << (stale ? "stale" : "not stale");
  }
}

}  // namespace
}  // namespace nimbo::testing
