// SPDX-License-Identifier: MIT
// The lists in the hands of several players and copies at once, with the whole game in
// processes of its own: shared and sticky folders, lists linked from another folder, a
// copy that holds the lists too long, a full disk, a broken list beside the one played,
// and other copies' times coming in while a game is played. The copies are ordered by
// holds in their scripts, by what they say on the terminal and by strace stopping them
// at a chosen call; nothing waits for a fixed time.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "headless_copy.h"
#include "scores/high_scores.h"
#include "scores/ranking.h"
#include "scores/score_file_format.h"

namespace nimbo::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;
constexpr int kOtherPlayer = 65533;
constexpr char kWaitingWords[] = "Another copy of the game is using the best-times lists; waiting for it.";

// The copy runs as the player with this id; as an ordinary user the test plays the player
// itself, since the permission bits bind it anyway.
std::vector<std::string> AsPlayer(int uid) {
  if (geteuid() != 0) return {};
  return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups", "--"};
}

// strace around the copy, its trace thrown away, with the given filters and injections.
std::vector<std::string> Traced(const std::vector<std::string>& arguments) { return StraceAround(arguments, "/dev/null"); }

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The names and times of a list's file, blanks at the ends of the names dropped.
ListEntries Entries(const std::string& list) { return TimedEntries(scores::ReadFieldItems(list).places); }

// The time of the recorded game, which every copy playing it gets.
int RecordedTime() { return Entries(ListWithAnna()).front().second; }

uid_t OwnerOf(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_uid;
}

ino_t InodeOf(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_ino;
}

// Lets every player read the scripts.
void OpenToEveryone(const ListFolder& scripts) { chmod(scripts.Path().c_str(), 0755); }

// Lets the player with id "nobody" own the folder and its lists, as a games folder of the
// machine is owned (when the test runs as root; otherwise the test is the player), and
// gives the folder the mode.
void GiveToNobody(const ListFolder& lists, mode_t mode) {
  if (geteuid() == 0) {
    for (const fs::directory_entry& entry : fs::directory_iterator(lists.Path())) chown(entry.path().c_str(), kNobody, kNobody);
    chown(lists.Path().c_str(), kNobody, kNobody);
  }
  chmod(lists.Path().c_str(), mode);
}

class SharedListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenToEveryone(scripts_);
    PutShippedLists(lists_);
  }
  ListFolder scripts_;
  ListFolder lists_;
};

// ---- Nothing new, nothing written; the rewrite in place never empties a list ---------

struct InPlaceCase {
  const char* name;
  bool plays;        // Bert plays the recorded game; otherwise the copy leaves at once
  const char* call;  // the copy is killed at its first call of these kinds
  bool bert_saved;   // the list holds Bert's time afterwards
};

void PrintTo(const InPlaceCase& in_place, std::ostream* out) { *out << in_place.name; }

class InPlaceTest : public SharedListsTest, public ::testing::WithParamInterface<InPlaceCase> {};

// A games folder of Anna's lists that no player may make files in (owned by nobody, mode
// 555, with the lock file of an older version in it). Leaving with nothing new writes
// nothing at all, so a kill at the first write never comes. A new time is rewritten in
// place, and a kill at its write or at its cut leaves the list whole, old or new.
TEST_P(InPlaceTest, AListRewrittenInPlaceIsNeverLeftEmpty) {
  const InPlaceCase& in_place = GetParam();
  lists_.PutList(0, ListWithAnna());
  WriteBytes(lists_.Path() / "highsc.lock", "");
  GiveToNobody(lists_, 0555);
  const std::vector<std::string> names_before = lists_.Names();
  // Only the calls on the lists count: the sanitizers' own writes do not.
  std::vector<std::string> on_the_lists = {"-e", std::string("trace=") + in_place.call, "-e",
                                           std::string("inject=") + in_place.call + ":signal=SIGKILL:when=1"};
  for (int field = 0; field < kScoreFields; ++field) {
    on_the_lists.insert(on_the_lists.end(), {"-P", ListName(field), "-P", (lists_.Path() / ListName(field)).string()});
  }
  CopyOptions options;
  options.through = Joined(AsPlayer(kNobody), Traced(on_the_lists));
  HeadlessCopy copy(lists_.Path(), scripts_, in_place.plays ? WholeGameScript("Bert") : kQuitScript, options);
  const int status = copy.Finish();
  chmod(lists_.Path().c_str(), 0755);
  if (in_place.plays) {
    EXPECT_EQ(status, 128 + SIGKILL) << copy.Said();
  } else {
    EXPECT_EQ(status, 0) << copy.Said();
  }
  std::vector<std::pair<std::string, int>> expected = Entries(ListWithAnna());
  if (in_place.bert_saved) expected.emplace_back("Bert", RecordedTime());
  EXPECT_EQ(Entries(lists_.List(0)), expected);
  if (!in_place.plays) {
    EXPECT_EQ(lists_.List(0), ListWithAnna());
  }
  for (int field = 1; field < kScoreFields; ++field) EXPECT_EQ(lists_.List(field), ShippedList(field));
  EXPECT_EQ(lists_.Names(), names_before) << "the old version's lock file stays, and nothing is added";
  // The next start loads every list.
  HeadlessCopy next(lists_.Path(), scripts_, kQuitScript);
  EXPECT_EQ(next.Finish(), 0) << next.Said();
}

INSTANTIATE_TEST_SUITE_P(Kills, InPlaceTest,
                         ::testing::Values(InPlaceCase{"LeavingWithNothingNewWritesNothing", false, "write", false},
                                           InPlaceCase{"KilledAtTheWriteOfTheNewList", true, "write,pwrite64", false},
                                           InPlaceCase{"KilledAtTheCutAfterIt", true, "ftruncate", true}),
                         [](const ::testing::TestParamInfo<InPlaceCase>& in_place) { return std::string(in_place.param.name); });

// A list with a second name (a hard link from another folder). The usual save puts a new
// file in the list's place, so the other name keeps the old times; a shared games folder
// where no player may make files rewrites the list in place, so the other name gets the
// new times too.
struct HardLinkCase {
  const char* name;
  bool shared_games_folder;
  bool other_name_gets_the_new_times;
};

void PrintTo(const HardLinkCase& link, std::ostream* out) { *out << link.name; }

class HardLinkTest : public SharedListsTest, public ::testing::WithParamInterface<HardLinkCase> {};

TEST_P(HardLinkTest, TheOtherNameOfAListGetsTheNewTimesOnlyWhereTheListIsRewrittenInPlace) {
  const fs::path other_name = scripts_.Path() / "linked.dat";
  fs::create_hard_link(lists_.Path() / ListName(0), other_name);
  CopyOptions options;
  if (GetParam().shared_games_folder) {
    GiveToNobody(lists_, 0555);
    options.through = AsPlayer(kNobody);
  }
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna"), options);
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  chmod(lists_.Path().c_str(), 0755);
  EXPECT_EQ(lists_.List(0), ListWithAnna());
  EXPECT_EQ(ReadBytes(other_name), GetParam().other_name_gets_the_new_times ? ListWithAnna() : ShippedList(0));
  EXPECT_EQ(InodeOf(other_name) == InodeOf(lists_.Path() / ListName(0)), GetParam().other_name_gets_the_new_times);
}

INSTANTIATE_TEST_SUITE_P(Folders, HardLinkTest,
                         ::testing::Values(HardLinkCase{"UsualFolder", false, false},
                                           HardLinkCase{"SharedGamesFolder", true, true}),
                         [](const ::testing::TestParamInfo<HardLinkCase>& link) { return std::string(link.param.name); });

// Leaving with nothing new leaves every list the very file it was.
TEST_F(SharedListsTest, LeavingWithNothingNewTouchesNoList) {
  std::vector<ino_t> inodes;
  for (int field = 0; field < kScoreFields; ++field) inodes.push_back(InodeOf(lists_.Path() / ListName(field)));
  HeadlessCopy copy(lists_.Path(), scripts_, kQuitScript);
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(InodeOf(lists_.Path() / ListName(field)), inodes[field]);
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

// ---- One lock that every copy finds -------------------------------------------------

struct SecondPlaceCase {
  const char* name;
  bool through_links;      // Bert plays in a folder of links to the lists
  bool lock_file_deleted;  // a player tidies away the old version's lock file meanwhile
  bool unreadable_folder;  // the lists' folder may be written but not read (mode 0333)
  // Through a FUSE view of the lists' folder (bindfs): 1 Bert plays there, 2 Anna does.
  int through_a_view = 0;
};

// Runs a command to its end, saying nothing; its exit status, or -1.
int RunQuietly(const std::vector<std::string>& command) {
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    BecomeProgram(command);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A view of the folder in a folder of its own through bindfs, a FUSE file system, gone
// with it. Not there where FUSE or bindfs is not at hand.
class BindfsView {
 public:
  explicit BindfsView(const fs::path& folder)
      : mounted_(RunQuietly({"bindfs", "--no-allow-other", folder.string(), view_.Path().string()}) == 0) {}
  ~BindfsView() {
    if (mounted_ && RunQuietly({"fusermount", "-u", view_.Path().string()}) != 0) RunQuietly({"umount", view_.Path().string()});
  }
  BindfsView(const BindfsView&) = delete;
  BindfsView& operator=(const BindfsView&) = delete;
  bool Mounted() const { return mounted_; }
  const fs::path& Path() const { return view_.Path(); }

 private:
  ListFolder view_;
  bool mounted_;
};

void PrintTo(const SecondPlaceCase& second, std::ostream* out) { *out << second.name; }

class OneLockTest : public SharedListsTest, public ::testing::WithParamInterface<SecondPlaceCase> {};

// Bert types his name; Anna's copy, in the lists' own folder, is stopped in the middle of
// its save, right before its rename. Bert's save waits for it, wherever Bert plays,
// whatever happens to a lock file, and in a folder that cannot be opened to be locked,
// where the lists' own files carry the lock; both times are kept.
TEST_P(OneLockTest, TwoCopiesSavingAtOnceKeepBothTimes) {
  ListFolder links;
  if (GetParam().through_links) {
    for (int field = 0; field < kScoreFields; ++field) fs::create_symlink(lists_.Path() / ListName(field), links.Path() / ListName(field));
  }
  if (GetParam().lock_file_deleted) WriteBytes(lists_.Path() / "highsc.lock", "");
  std::optional<BindfsView> view;
  if (GetParam().through_a_view != 0) {
    view.emplace(lists_.Path());
    if (!view->Mounted()) GTEST_SKIP() << "bindfs cannot mount a FUSE view here, so two views of one folder are not tried";
  }
  const fs::path bert_folder = GetParam().through_links     ? links.Path()
                               : GetParam().through_a_view == 1 ? view->Path()
                                                                : lists_.Path();
  const fs::path anna_folder = GetParam().through_a_view == 2 ? view->Path() : lists_.Path();
  CopyOptions as_player;
  if (GetParam().unreadable_folder) {
    GiveToNobody(lists_, 0333);
    as_player.through = AsPlayer(kNobody);
  }
  HeadlessCopy bert(bert_folder, scripts_, WholeGameScript("Bert", 30.25), as_player);
  ASSERT_TRUE(bert.WaitUntilHeld()) << bert.Said();
  CopyOptions stopped_at_rename;
  stopped_at_rename.through = Joined(StoppedAt("rename"), as_player.through);
  HeadlessCopy anna(anna_folder, scripts_, WholeGameScript("Anna"), stopped_at_rename);
  ASSERT_TRUE(anna.WaitUntilStopped()) << anna.Said();
  if (GetParam().lock_file_deleted) fs::remove(lists_.Path() / "highsc.lock");
  bert.GoOn();
  ASSERT_TRUE(bert.WaitUntilSaid(kWaitingWords)) << "Bert's save did not wait for Anna's: " << bert.Said();
  anna.Signal(SIGCONT);
  EXPECT_EQ(anna.Finish(), 0) << anna.Said();
  EXPECT_EQ(bert.Finish(), 0) << bert.Said();
  chmod(lists_.Path().c_str(), 0755);
  EXPECT_EQ(bert.Said().find("cannot be locked"), std::string::npos) << bert.Said();
  const std::vector<std::pair<std::string, int>> expected = {{"Anna", RecordedTime()}, {"Bert", RecordedTime()}};
  EXPECT_EQ(Entries(lists_.List(0)), expected);
  for (int field = 1; field < kScoreFields; ++field) EXPECT_EQ(lists_.List(field), ShippedList(field));
  if (GetParam().through_links) {
    for (int field = 0; field < kScoreFields; ++field) EXPECT_TRUE(fs::is_symlink(links.Path() / ListName(field)));
  }
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

INSTANTIATE_TEST_SUITE_P(Copies, OneLockTest,
                         ::testing::Values(SecondPlaceCase{"InAFolderOfLinks", true, false, false},
                                           SecondPlaceCase{"WhileTheOldLockFileIsDeleted", false, true, false},
                                           SecondPlaceCase{"InAFolderThatMayBeWrittenButNotRead", false, false, true},
                                           SecondPlaceCase{"ThroughAViewOfTheFolder", false, false, false, 1},
                                           SecondPlaceCase{"BeneathTheViewAnotherPlaysThrough", false, false, false, 2}),
                         [](const ::testing::TestParamInfo<SecondPlaceCase>& second) { return std::string(second.param.name); });

// A file system that cannot lock a folder: the game says so once and saves all the same.
TEST_F(SharedListsTest, AFolderThatCannotBeLockedIsSaidOnceAndTheTimeIsSaved) {
  CopyOptions options;
  options.through = Traced({"-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"});
  // The window tells it too, at the save, until a key.
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", {}, "", kPastTheFailedSave), options);
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  EXPECT_EQ(copy.Said(), "\"" + lists_.Path().string() +
                             "\", the folder of the lists, cannot be locked: No locks available. The best times are saved "
                             "without the lock, so copies of the game playing there at the same time may lose each "
                             "other's times.\n");
  EXPECT_EQ(lists_.List(0), ListWithAnna());
}

// ---- Players sharing a folder -------------------------------------------------------

class TwoPlayersTest : public SharedListsTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "two players need two user ids, which only root can play";
    SharedListsTest::SetUp();
  }

  int Play(int player, const std::string& name, int umask_of_player = 022) {
    CopyOptions options;
    options.through = AsPlayer(player);
    options.umask = umask_of_player;
    HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript(name), options);
    const int status = copy.Finish();
    EXPECT_EQ(copy.Said(), "") << name;
    return status;
  }
};

// A sticky folder open to all (1777) with lists every player may write (0666) that the
// player with id 1 saved last: a new file may be made beside them, but not renamed over
// another player's list. The lists are rewritten in place instead, and stay theirs.
TEST_F(TwoPlayersTest, InAStickyFolderEveryPlayerSaves) {
  chmod(lists_.Path().c_str(), 01777);
  for (int field = 0; field < kScoreFields; ++field) {
    chmod((lists_.Path() / ListName(field)).c_str(), 0666);
    chown((lists_.Path() / ListName(field)).c_str(), 1, 1);
  }
  EXPECT_EQ(Play(kNobody, "Anna"), 0);
  EXPECT_EQ(Play(kOtherPlayer, "Bert"), 0);
  const std::vector<std::pair<std::string, int>> expected = {{"Anna", RecordedTime()}, {"Bert", RecordedTime()}};
  EXPECT_EQ(Entries(lists_.List(0)), expected);
  EXPECT_EQ(OwnerOf(lists_.Path() / ListName(0)), 1u);
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

// A folder open to all (0777), the first player with umask 077: the next player still
// starts and saves, since there is no lock file for the first player's umask to close.
TEST_F(TwoPlayersTest, AStrictUmaskShutsNoOtherPlayerOut) {
  chmod(lists_.Path().c_str(), 0777);
  for (int field = 0; field < kScoreFields; ++field) chmod((lists_.Path() / ListName(field)).c_str(), 0666);
  EXPECT_EQ(Play(kNobody, "Anna", 077), 0);
  EXPECT_EQ(Play(kOtherPlayer, "Bert"), 0);
  const std::vector<std::pair<std::string, int>> expected = {{"Anna", RecordedTime()}, {"Bert", RecordedTime()}};
  EXPECT_EQ(Entries(lists_.List(0)), expected);
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

// ---- A copy that holds the lists too long ------------------------------------------

// Another copy holds the lists (here the test, as a stopped or slow copy would) while
// Anna's name is entered. The game waits, says so after two seconds, and saves once the
// lists are free; still held after its bound, it keeps the entry for the next save; and
// on leaving it waits the same way and then names the list it could not save, and why.
class HeldListsTest : public SharedListsTest {
 protected:
  void HoldTheLists() { held_.Hold(lists_.Path()); }
  void LetGo() { held_.LetGo(); }
  ListsHolder held_;
};

TEST_F(HeldListsTest, TheEntryWaitsAndIsSavedOnceTheListsAreFree) {
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", 10.0));
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  HoldTheLists();
  copy.GoOn();
  ASSERT_TRUE(copy.WaitUntilSaid(kWaitingWords)) << copy.Said();
  EXPECT_EQ(lists_.List(0), ShippedList(0));
  LetGo();
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  EXPECT_EQ(copy.Said(), "held at 10\n" + std::string(kWaitingWords) + "\n");
  EXPECT_EQ(lists_.List(0), ListWithAnna());
}

TEST_F(HeldListsTest, AnEntryStillHeldAfterTheBoundIsKeptAndSavedOnLeaving) {
  // The key goes on from the result screen, which tells that the save was put off.
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", {10.0, 31.0}, "lock-wait 2.5\n", kPastTheFailedSave));
  ASSERT_TRUE(copy.WaitUntilSaid("held at 10")) << copy.Said();
  HoldTheLists();
  copy.GoOn();
  ASSERT_TRUE(copy.WaitUntilSaid("held at 31")) << copy.Said();
  EXPECT_EQ(lists_.List(0), ShippedList(0));
  LetGo();
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  // Held at the ranking too: the time is ranked against the list as last read.
  const std::string waiting = std::string(kWaitingWords) + "\n";
  EXPECT_EQ(copy.Said(), "held at 10\n" + waiting +
                             "Another copy of the game has held the lists for 2.5 s; the time is ranked against the list "
                             "as this copy last read it.\n" +
                             waiting +
                             "\"highsc0.dat\": another copy of the game has held the lists for 2.5 s. The new times "
                             "are kept and saved with the next save.\nheld at 31\n");
  EXPECT_EQ(lists_.List(0), ListWithAnna());
}

TEST_F(HeldListsTest, LeavingWhileStillHeldNamesTheListAndWhy) {
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", {10.0}, "lock-wait 1\n", kPastTheFailedSave));
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  HoldTheLists();
  EXPECT_EQ(copy.Finish(), 1);
  EXPECT_EQ(copy.Said(), "held at 10\nAnother copy of the game has held the lists for 1 s; the time is ranked against "
                         "the list as this copy last read it.\n\"highsc0.dat\": another copy of the game has held the "
                         "lists for 1 s. The new times are kept and saved with the next save.\n"
                         "The best times could not be saved: \"highsc0.dat\": another copy of the game has held the "
                         "lists for 1 s.\n");
  EXPECT_EQ(lists_.List(0), ShippedList(0));
}

// A logout's SIGTERM during the minute's wait for the lists at the name's save ends that
// wait at once; the save on leaving then waits only briefly, names the list it could not
// save and why, and the program ends, long before the minute is over.
TEST_F(HeldListsTest, ASigtermDuringTheMinutesWaitEndsTheGameAtOnceAndNamesTheList) {
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", {30.5}));
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  HoldTheLists();
  copy.GoOn();
  ASSERT_TRUE(copy.WaitUntilSaid(kWaitingWords)) << copy.Said();
  const auto signalled = std::chrono::steady_clock::now();
  copy.Signal(SIGTERM);
  EXPECT_EQ(copy.Finish(), 1) << copy.Said();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(30)) << "it waited out the minute";
  const std::string why = "another copy of the game still held the lists when the game was asked to leave.";
  EXPECT_EQ(copy.Said(), "held at 30.5\n" + std::string(kWaitingWords) + "\n\"highsc0.dat\": " + why +
                             " The new times are kept and saved with the next save.\n"
                             "The best times could not be saved: \"highsc0.dat\": " + why + "\n");
  EXPECT_EQ(lists_.List(0), ShippedList(0));
}

// ---- A full disk --------------------------------------------------------------------

struct FullDiskCase {
  const char* name;
  const char* mount_options;
  bool fill_inodes;  // else the blocks
};

void PrintTo(const FullDiskCase& full, std::ostream* out) { *out << full.name; }

class FullDiskGameTest : public SharedListsTest, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }
  fs::path disk_;
  bool mounted_ = false;
};

// A small disk of its own, in a mount namespace of this test alone, filled up: no free
// inode, or no free block. The usual save's new file has no room there, but the list's
// own place has, and the time is rewritten in place. Nor does the start need a new file.
TEST_P(FullDiskGameTest, ATimeIsSavedOnAFullDisk) {
  disk_ = lists_.Path() / "disk";
  fs::create_directory(disk_);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("nimbo-full", disk_.c_str(), "tmpfs", 0, GetParam().mount_options) != 0) {
    GTEST_SKIP() << "this machine gives no disk of our own: " << std::strerror(errno);
  }
  mounted_ = true;
  for (int field = 0; field < kScoreFields; ++field) WriteBytes(disk_ / ListName(field), ShippedList(field));
  if (GetParam().fill_inodes) {
    for (int file = 0;; ++file) {
      const int made = open((disk_ / ("filler" + std::to_string(file))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (made < 0) break;
      close(made);
    }
  } else {
    std::ofstream filler(disk_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  HeadlessCopy copy(disk_, scripts_, WholeGameScript("Anna"));
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  EXPECT_EQ(copy.Said(), "");
  EXPECT_EQ(ReadBytes(disk_ / ListName(0)), ListWithAnna());
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskGameTest,
                         ::testing::Values(FullDiskCase{"NoFreeInode", "size=1m,nr_inodes=64,mode=0755", true},
                                           FullDiskCase{"NoFreeBlock", "size=256k,nr_inodes=1024,mode=0755", false}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& full) { return std::string(full.param.name); });

// ---- A broken list beside the one played --------------------------------------------

struct BrokenListCase {
  const char* name;
  void (*spoil)(const fs::path& list);
};

void PrintTo(const BrokenListCase& broken, std::ostream* out) { *out << broken.name; }

class AnotherBrokenListTest : public SharedListsTest, public ::testing::WithParamInterface<BrokenListCase> {};

// While Anna types her name on field 0, the list of field 3 is deleted, made a dangling
// link or a folder, or given a time that does not read. Her time is saved, and the list of
// field 3, which has nothing new, is not touched.
TEST_P(AnotherBrokenListTest, StopsNoSaveOfTheListPlayed) {
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", 30.25));
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  const fs::path broken = lists_.Path() / ListName(3);
  fs::remove(broken);
  GetParam().spoil(broken);
  const auto status_before = fs::symlink_status(broken).type();
  copy.GoOn();
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  EXPECT_EQ(copy.Said(), "held at 30.25\n");
  EXPECT_EQ(lists_.List(0), ListWithAnna());
  EXPECT_EQ(fs::symlink_status(broken).type(), status_before);
  if (fs::is_regular_file(fs::symlink_status(broken))) {
    EXPECT_EQ(ReadBytes(broken), "a,b,c,d,e,f,g,h,i,j,12x");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, AnotherBrokenListTest,
    ::testing::Values(BrokenListCase{"Deleted", [](const fs::path&) {}},
                      BrokenListCase{"ADanglingLink", [](const fs::path& list) { fs::create_symlink("nowhere.dat", list); }},
                      BrokenListCase{"AFolder", [](const fs::path& list) { fs::create_directory(list); }},
                      BrokenListCase{"ABadTime", [](const fs::path& list) { WriteBytes(list, "a,b,c,d,e,f,g,h,i,j,12x"); }}),
    [](const ::testing::TestParamInfo<BrokenListCase>& broken) { return std::string(broken.param.name); });

// The list of field 0 is deleted while Anna types her name: the save after it says so,
// in the window and on the terminal, keeps her time and the game plays on; leaving makes
// the list anew from the list the copy holds, with her time, and ends well.
TEST_F(SharedListsTest, TheListPlayedDeletedWhileTheNameIsTypedIsMadeAnewOnLeaving) {
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", {30.25}, "", kPastTheFailedSave));
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  fs::remove(lists_.Path() / ListName(0));
  copy.GoOn();
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  EXPECT_EQ(copy.Said(), "held at 30.25\n\"highsc0.dat\" was not found. Its new times are kept and saved with the next "
                         "save.\n\"highsc0.dat\" was not found; it is made anew with the times this copy holds.\n");
  EXPECT_EQ(lists_.List(0), ListWithAnna());
  EXPECT_EQ(lists_.Names(), FiveListNames());
}

// ---- The result screen ranks against the list as it is now --------------------------

// While Anna plays, other copies fill the list of field 0 with ten better times. Her
// result screen finds no place for her time: no congratulation, no tune, no name asked.
TEST_F(SharedListsTest, TheResultScreenRanksAgainstTheListAsItIsOnDiskNow) {
  scores::FieldPlaces better{};
  for (int place = 1; place <= kScorePlaces; ++place) {
    InsertEntryIn(better, place, "Fast" + std::to_string(place), RecordedTime() - 1);
  }
  const std::string tones = (scripts_.Path() / "tones").string();
  CopyOptions options;
  options.tones = tones;
  HeadlessCopy copy(lists_.Path(), scripts_, WholeGameScript("Anna", 10.0), options);
  ASSERT_TRUE(copy.WaitUntilHeld()) << copy.Said();
  lists_.PutList(0, scores::FieldFileBytes(better));
  copy.GoOn();
  EXPECT_EQ(copy.Finish(), 0) << copy.Said();
  EXPECT_EQ(ReadBytes(tones), "") << "the player was congratulated";
  EXPECT_EQ(lists_.List(0), scores::FieldFileBytes(better));
}

}  // namespace
}  // namespace nimbo::testing
