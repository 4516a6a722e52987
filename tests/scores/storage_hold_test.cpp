// The load and the save on a machine whose storage of the lists is shared with other
// copies that the lock file cannot reach (the tabs of a browser): every load and save
// holds the storage, a save makes its lists last before it counts as done, and under a
// hold that says so every temporary file is a leftover.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scores/result_screen.h"
#include "scores_test_support.h"

namespace nimbo::testing {
namespace {

// A virtual machine whose storage writes down what the game asks of it. Holding it can
// bring in lists that another copy saved, or fail.
class SharedStorageBackend : public VirtualBackend {
 public:
  std::string HoldStorage() override {
    steps.push_back("hold");
    if (!refusal.empty()) return refusal;
    if (other_copy_saved) other_copy_saved();
    return {};
  }
  void KeepStorage() override {
    steps.push_back("keep");
    kept_list0 = ReadBytes(std::filesystem::current_path() / "highsc0.dat");
  }
  void ReleaseStorage() override { steps.push_back("release"); }
  bool HoldMakesTemporariesStale() const override { return temporaries_stale; }

  std::vector<std::string> steps;
  std::string refusal;
  std::function<void()> other_copy_saved;
  bool temporaries_stale = false;
  std::string kept_list0;  // the first list as it was when the save asked to keep it
};

class StorageHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBackend(backend);
    HighScores() = HighScoreTable{};
    folder.PutAllLists("");
  }

  // Runs the step and returns the exit status it ended the program with, or -1.
  static int StatusOf(void (*step)()) {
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

TEST_F(StorageHoldTest, TheLoadAndTheSaveHoldTheStorageAndTheSaveKeepsItsListsBeforeLettingGo) {
  ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
  EXPECT_EQ(backend.steps, (std::vector<std::string>{"hold", "release"}));
  backend.steps.clear();
  InsertEntry(0, FindPlace(0, 30), "Neu", 30);
  ASSERT_EQ(StatusOf(SaveHighScores), -1) << Reported();
  EXPECT_EQ(backend.steps, (std::vector<std::string>{"hold", "keep", "release"}));
  EXPECT_EQ(backend.kept_list0, folder.List(0)) << "the lists are complete when they are kept";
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

TEST_F(StorageHoldTest, AStorageThatCannotBeHeldStopsTheLoadAndTheSaveWritesNothing) {
  backend.refusal = "another tab of the game has held the lock of the lists for 5 seconds";
  EXPECT_EQ(StatusOf(LoadHighScores), 1);
  EXPECT_EQ(Reported(), "The best times could not be loaded: " + backend.refusal);
  EXPECT_EQ(backend.steps, (std::vector<std::string>{"hold"})) << "a hold not taken is not let go";

  backend.refusal.clear();
  ASSERT_EQ(StatusOf(LoadHighScores), -1) << Reported();
  InsertEntry(0, FindPlace(0, 30), "Neu", 30);
  backend.refusal = "the lock was refused";
  backend.steps.clear();
  EXPECT_EQ(StatusOf(SaveHighScores), 1);
  EXPECT_EQ(Reported(), "The best times could not be saved: the lock was refused. Nothing was written.");
  EXPECT_EQ(backend.steps, (std::vector<std::string>{"hold"}));
  EXPECT_EQ(folder.List(0), "");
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
    backend.temporaries_stale = stale;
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
