// The save when the system says no: a folder that cannot be written, a disk that fills, a
// write that stops part-way, and a kill at every step. The failures are real: the save
// runs in a child copy of this test program (a start and a leave in a folder of lists),
// and the system's calls fail under strace's fault injection, a read-only mount or a
// limit on the file size.
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/virtual/virtual_backend.h"
#include "scores/list_disk.h"
#include "scores/result_screen.h"
#include "scores_test_support.h"

namespace nimbo::testing {
namespace {

constexpr char kChildFolder[] = "NIMBO_SAVE_CHILD_FOLDER";
constexpr char kChildMode[] = "NIMBO_SAVE_CHILD_MODE";
constexpr char kChildReport[] = "NIMBO_SAVE_CHILD_REPORT";
constexpr char kChildNames[] = "NIMBO_SAVE_CHILD_NAMES";
// Two descriptors, "from,to": the child says "loaded" on the second and waits for a
// byte on the first before it plays and saves.
constexpr char kChildPipes[] = "NIMBO_SAVE_CHILD_PIPES";
constexpr int kNoMountHere = 77;
constexpr int kFileSizeLimit = 64;  // well below the size of one list
constexpr char kTargetsFolder[] = "synced";

// What the player did during the run: a best time on every field, named after the copy
// ("Neu0" ... "Neu4" unless told otherwise), 10 seconds and more after the copy's start time.
void PlayOneGameOnEveryField(const std::string& names = "Neu", int seconds = 10) {
  for (int field = 0; field < kScoreFields; ++field) InsertEntry(field, 1, names + std::to_string(field), seconds + field);
}

// Mounts the folder read-only for this process alone.
bool MakeFolderReadOnly(const std::string& folder) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Only the soft limit, so that the child can lift it again to write its report.
void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::min(bytes, limit.rlim_max);
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Lets the permission bits bind even a child running as root, as they bind a player.
void DropFileCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  syscall(SYS_capget, &header, data);
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[0].effective &= ~(1u << capability);
  }
  syscall(SYS_capset, &header, data);
}

// Tells the test that the lists are loaded and waits for its word to go on.
void WaitForTheTest() {
  const char* pipes = std::getenv(kChildPipes);
  if (pipes == nullptr) return;
  int from_test = -1;
  int to_test = -1;
  if (std::sscanf(pipes, "%d,%d", &from_test, &to_test) != 2) return;
  char byte = 'L';
  if (write(to_test, &byte, 1) != 1 || read(from_test, &byte, 1) != 1) _exit(125);
}

// The child's side: runs only when the save tests start this program as their child.
TEST(DISABLED_SaveChild, StartsPlaysAndLeaves) {
  const char* folder = std::getenv(kChildFolder);
  const char* mode_text = std::getenv(kChildMode);
  const char* report_file = std::getenv(kChildReport);
  const char* names = std::getenv(kChildNames);
  ASSERT_TRUE(folder != nullptr && mode_text != nullptr && report_file != nullptr && names != nullptr)
      << "runs only as the child of the save tests";
  const std::string mode = mode_text;
  if (mode == "read-only" && !MakeFolderReadOnly(folder)) _exit(kNoMountHere);
  if (mode == "read-only-targets" && !MakeFolderReadOnly(std::string(folder) + "/" + kTargetsFolder)) _exit(kNoMountHere);
  if (mode == "shared-folder") DropFileCapabilities();
  VirtualBackend backend;
  UseBackend(backend);
  ASSERT_EQ(chdir(folder), 0);
  int status = 0;
  try {
    if (mode != "no-load") LoadHighScores();
    WaitForTheTest();
    PlayOneGameOnEveryField(names, std::string(names) == "Neu" ? 10 : 20);
    if (mode == "file-size-limit") LimitFileSize(kFileSizeLimit);
    SaveHighScores();
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  LimitFileSize(RLIM_INFINITY);
  std::string report;
  for (const std::string& message : backend.Warnings()) report += "warning: " + message + "\n";
  for (const std::string& message : backend.Errors()) report += message + "\n";
  WriteBytes(report_file, report);
  _exit(status);
}

struct ChildRun {
  int exit_status = -1;  // -1 when the child was killed
  std::string report;
  std::string trace;
};

// A child on its way, with the pipes of its word "loaded" and of the test's word to go on.
struct StartedChild {
  pid_t pid = -1;
  std::string name;
  int from_child = -1;
  int to_child = -1;
};

class SaveFailureTest : public VirtualMachineTest {
 protected:
  void SetUp() override {
    VirtualMachineTest::SetUp();
    const std::vector<std::string> fixtures = {"written_format.dat", "short_names.dat", "fifteen_items.dat", "empty.dat",
                                               "two_names_per_line.dat"};
    HighScoreTable table;
    for (int field = 0; field < kScoreFields; ++field) {
      old_lists_.push_back(FixtureBytes(fixtures[field]));
      folder_.PutList(field, old_lists_.back());
      table.places[field] = scores::ReadFieldItems(old_lists_.back()).places;
    }
    HighScores() = table;
    PlayOneGameOnEveryField();
    for (int field = 0; field < kScoreFields; ++field) new_lists_.push_back(scores::FieldFileBytes(HighScores().places[field]));
    // strace runs as its child's grandchild and comes back to this process when it ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  // Runs the child, under strace with the given arguments when there are any.
  ChildRun RunChild(const std::string& mode, const std::vector<std::string>& strace_arguments = {}) {
    StartedChild child = StartChild(mode, strace_arguments, "child", "Neu", false);
    return FinishChildren({&child}).front();
  }

  // Starts a child copy; with a word, it waits after its load until GoOn. strace runs as
  // the child's grandchild (-D), so the child keeps the process id that names its
  // temporary files.
  StartedChild StartChild(const std::string& mode, const std::vector<std::string>& strace_arguments,
                          const std::string& name, const std::string& entry_names, bool with_word) {
    StartedChild started;
    started.name = name;
    int from_child[2] = {-1, -1};
    int to_child[2] = {-1, -1};
    if (with_word && (pipe(from_child) != 0 || pipe(to_child) != 0)) return started;
    std::filesystem::remove(TraceFile(name));
    started.pid = fork();
    if (started.pid == 0) {
      std::vector<std::string> arguments;
      if (!strace_arguments.empty()) {
        arguments = {"strace", "-D", "-f", "-qq", "-o", TraceFile(name)};
        for (const std::string& list : ListPaths(getpid())) arguments.insert(arguments.end(), {"-P", list});
        arguments.insert(arguments.end(), strace_arguments.begin(), strace_arguments.end());
        arguments.push_back("--");
      }
      arguments.insert(arguments.end(), {std::filesystem::read_symlink("/proc/self/exe").string(),
                                         "--gtest_filter=DISABLED_SaveChild.*", "--gtest_also_run_disabled_tests"});
      setenv(kChildFolder, folder_.Path().c_str(), 1);
      setenv(kChildMode, mode.c_str(), 1);
      setenv(kChildReport, ReportFile(name).c_str(), 1);
      setenv(kChildNames, entry_names.c_str(), 1);
      if (with_word) setenv(kChildPipes, (std::to_string(to_child[0]) + "," + std::to_string(from_child[1])).c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (with_word) {
      close(from_child[1]);
      close(to_child[0]);
      started.from_child = from_child[0];
      started.to_child = to_child[1];
    }
    return started;
  }

  // Waits for the child's word that its lists are loaded; false if it ended before.
  static bool Loaded(const StartedChild& child) {
    char byte = 0;
    return read(child.from_child, &byte, 1) == 1;
  }

  static void GoOn(const StartedChild& child) {
    const char byte = 'G';
    EXPECT_EQ(write(child.to_child, &byte, 1), 1);
  }

  // Waits for the children and then for every strace that watched them, so that the
  // traces are complete.
  std::vector<ChildRun> FinishChildren(const std::vector<StartedChild*>& children) {
    std::vector<ChildRun> runs;
    for (StartedChild* child : children) {
      int status = 0;
      waitpid(child->pid, &status, 0);
      for (const int pipe_end : {child->from_child, child->to_child}) {
        if (pipe_end >= 0) close(pipe_end);
      }
      ChildRun run;
      if (WIFEXITED(status) && WEXITSTATUS(status) != 128 + SIGKILL) run.exit_status = WEXITSTATUS(status);
      runs.push_back(run);
    }
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      runs[i].report = ReadBytes(ReportFile(children[i]->name));
      runs[i].trace = ReadBytes(TraceFile(children[i]->name));
      std::filesystem::remove(ReportFile(children[i]->name));
    }
    return runs;
  }

  std::string TraceFile(const std::string& name) const { return (output_folder_.Path() / (name + ".trace")).string(); }
  std::string ReportFile(const std::string& name) const { return (output_folder_.Path() / (name + ".report")).string(); }

  // The lists, the lock and the child's temporary files as the child names them and as
  // strace sees them.
  std::vector<std::string> ListPaths(pid_t child) const {
    std::vector<std::string> paths = {folder_.Path().string(), "highsc.lock", (folder_.Path() / "highsc.lock").string()};
    for (int field = 0; field < kScoreFields; ++field) {
      for (const std::string& name : {ListName(field), ListName(field) + "." + std::to_string(child) + ".tmp"}) {
        paths.push_back(name);
        paths.push_back((folder_.Path() / name).string());
      }
    }
    return paths;
  }

  void ExpectOldLists() const {
    for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(folder_.List(field), old_lists_[field]) << field;
  }

  // Each list whole: its old bytes or its new ones; and the next start loads them all.
  void ExpectEachListOldOrNew(const std::string& point) {
    for (int field = 0; field < kScoreFields; ++field) {
      const std::string list = folder_.List(field);
      EXPECT_TRUE(list == old_lists_[field] || list == new_lists_[field]) << point << ", list " << field;
    }
    ASSERT_NO_THROW(LoadHighScores()) << point;
    EXPECT_EQ(folder_.Names(), FiveListNames()) << point;
  }

  ListFolder output_folder_;
  ListFolder folder_;  // made last, so that the tests run in it
  std::vector<std::string> old_lists_;
  std::vector<std::string> new_lists_;
};

TEST_F(SaveFailureTest, AFullRunSavesTheNewListsAndLeavesNothingElse) {
  const ChildRun run = RunChild("save");
  EXPECT_EQ(run.exit_status, 0) << run.report;
  for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(folder_.List(field), new_lists_[field]);
  EXPECT_EQ(folder_.Names(), FiveListNames());
}

TEST_F(SaveFailureTest, LeavingBeforeTheListsAreLoadedOverwritesNothing) {
  const ChildRun run = RunChild("no-load");
  EXPECT_EQ(run.exit_status, 0) << run.report;
  ExpectOldLists();
  EXPECT_EQ(folder_.Names(), FiveListNames());
}

// Neither can a new file be made in the folder nor the lists be written in place.
TEST_F(SaveFailureTest, AFolderThatCannotBeWrittenKeepsTheOldLists) {
  std::string mode = "read-only";
  std::string why = "no new file could be made beside it: Read-only file system";
  if (geteuid() != 0) {
    for (int field = 0; field < kScoreFields; ++field) std::filesystem::permissions(folder_.Path() / ListName(field), std::filesystem::perms::owner_read);
    std::filesystem::permissions(folder_.Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    mode = "save";
    why = "no new file could be made beside it (Permission denied), and the list itself cannot be written: Permission denied";
  }
  const ChildRun run = RunChild(mode);
  if (run.exit_status == kNoMountHere) GTEST_SKIP() << "this machine gives no private mounts";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report, "The best times could not be saved: \"highsc0.dat\" could not be saved: " + why +
                            ". The lists on disk are as they were.\n");
  ExpectOldLists();
}

TEST_F(SaveFailureTest, AWriteThatStopsPartWayKeepsTheOldListsAndNoTemporaryFile) {
  const ChildRun run = RunChild("file-size-limit", {"-e", "trace=write"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report,
            "The best times could not be saved: \"highsc0.dat\": its new copy could not be written: File too large. "
            "The lists on disk are as they were.\n");
  EXPECT_NE(run.trace.find(") = " + std::to_string(kFileSizeLimit) + "\n"), std::string::npos)
      << "the first write should have taken part of the list:\n"
      << run.trace;
  EXPECT_NE(run.trace.find("EFBIG"), std::string::npos) << run.trace;
  ExpectOldLists();
  EXPECT_EQ(folder_.Names(), FiveListNames());
}

// Some file systems refuse to flush a folder. The five lists are renamed into place by
// then, so the player is warned and the game goes on.
TEST_F(SaveFailureTest, AFolderThatCannotBeFlushedIsAWarningAndTheNewListsStay) {
  // The first five flushes are the lists', the sixth the folder's.
  const ChildRun run = RunChild("save", {"-e", "inject=fsync:error=EINVAL:when=6"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.report, "warning: \"" + folder_.Path().string() +
                            "\", the folder of the lists, could not be flushed to the disk: Invalid argument. The new "
                            "lists are in place, but a power cut soon could still undo them.\n");
  for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(folder_.List(field), new_lists_[field]);
  EXPECT_EQ(folder_.Names(), FiveListNames());
}

// A games folder shared by the players of a machine: no player may make files in it, but
// the lists themselves are writable for all. They are rewritten in place.
TEST_F(SaveFailureTest, ASharedGamesFolderHasItsListsRewrittenInPlace) {
  for (int field = 0; field < kScoreFields; ++field) chmod((folder_.Path() / ListName(field)).c_str(), 0666);
  chmod(folder_.Path().c_str(), 0555);
  const ChildRun run = RunChild("shared-folder");
  EXPECT_EQ(run.exit_status, 0) << run.report;
  EXPECT_EQ(run.report, "");
  for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(folder_.List(field), new_lists_[field]);
  EXPECT_EQ(folder_.Names(), FiveListNames());
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "highsc.lock")) << "the folder itself carries the lock";
}

// In place there is no old copy to fall back on: a disk that fills during the third
// list's rewrite leaves the lists before it new, that one cut short, the others old, and
// the report says so.
TEST_F(SaveFailureTest, ARewriteInPlaceThatFailsSaysWhichListMayBeCutShort) {
  for (int field = 0; field < kScoreFields; ++field) chmod((folder_.Path() / ListName(field)).c_str(), 0666);
  chmod(folder_.Path().c_str(), 0555);
  const ChildRun run = RunChild("shared-folder", {"-e", "inject=write:error=ENOSPC:when=3"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report,
            "The best times could not be saved: \"highsc2.dat\" could not be rewritten in place: No space left on device. "
            "The lists before it hold the new times, it may now be cut short, the others hold the old.\n");
  EXPECT_EQ(folder_.List(0), new_lists_[0]);
  EXPECT_EQ(folder_.List(1), new_lists_[1]);
  EXPECT_EQ(folder_.List(2), "");
  EXPECT_EQ(folder_.List(3), old_lists_[3]);
  EXPECT_EQ(folder_.List(4), old_lists_[4]);
}

// Lists kept in another folder and linked in; that folder cannot be written.
TEST_F(SaveFailureTest, ALinkIntoAFolderThatCannotBeWrittenIsReported) {
  const std::filesystem::path targets = folder_.Path() / kTargetsFolder;
  std::filesystem::create_directory(targets);
  for (int field = 0; field < kScoreFields; ++field) {
    std::filesystem::rename(folder_.Path() / ListName(field), targets / ListName(field));
    std::filesystem::create_symlink(std::filesystem::path(kTargetsFolder) / ListName(field), folder_.Path() / ListName(field));
  }
  std::string mode = "read-only-targets";
  std::string why = "no new file could be made beside it: Read-only file system";
  if (geteuid() != 0) {
    for (int field = 0; field < kScoreFields; ++field) std::filesystem::permissions(targets / ListName(field), std::filesystem::perms::owner_read);
    std::filesystem::permissions(targets, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    mode = "save";
    why = "no new file could be made beside it (Permission denied), and the list itself cannot be written: Permission denied";
  }
  const ChildRun run = RunChild(mode);
  std::filesystem::permissions(targets, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  if (run.exit_status == kNoMountHere) GTEST_SKIP() << "this machine gives no private mounts";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report, "The best times could not be saved: \"highsc0.dat\" (a link to \"" +
                            std::filesystem::canonical(targets / ListName(0)).string() + "\") could not be saved: " + why +
                            ". The lists on disk are as they were.\n");
  for (int field = 0; field < kScoreFields; ++field) {
    EXPECT_TRUE(std::filesystem::is_symlink(folder_.Path() / ListName(field)));
    EXPECT_EQ(folder_.List(field), old_lists_[field]);
  }
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"highsc0.dat", "highsc1.dat", "highsc2.dat", "highsc3.dat", "highsc4.dat", kTargetsFolder}));
}

// Another copy of the game holds the lock and does not let go: the start, or the save
// after an entry, says so after a few seconds instead of hanging, and writes nothing.
class HeldLockTest : public SaveFailureTest {
 protected:
  void HoldTheLock() {
    lock_ = scores::OpenFile(open((folder_.Path() / "highsc.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(flock(lock_.Descriptor(), LOCK_EX), 0);
  }
  void ExpectReportedAndNothingWritten(const ChildRun& run, const std::string& report) const {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.report, report);
    ExpectOldLists();
    EXPECT_EQ(folder_.Names(), FiveListNames());
  }
  static constexpr char kHeld[] =
      "another copy of the game has held \"highsc.lock\", the lock of the lists, for 5 seconds; it may have hung";
  scores::OpenFile lock_;
};

TEST_F(HeldLockTest, AtTheStart) {
  HoldTheLock();
  ExpectReportedAndNothingWritten(RunChild("save"), "The best times could not be loaded: " + std::string(kHeld) + "\n");
}

TEST_F(HeldLockTest, AtTheSave) {
  StartedChild child = StartChild("save", {}, "child", "Neu", true);
  ASSERT_TRUE(Loaded(child));
  HoldTheLock();
  GoOn(child);
  ExpectReportedAndNothingWritten(FinishChildren({&child}).front(),
                                  "The best times could not be saved: " + std::string(kHeld) + ". Nothing was written.\n");
}

// Copy A saves its new times and is held up between its complete temporary files and
// their renames; copy B starts meanwhile, makes times of its own and saves, and is
// killed at one of its calls, each call in turn. A's times are never lost, every list is
// whole, and B's times are there whenever B got through.
TEST_F(SaveFailureTest, ACopyStartingOrKilledWhileAnotherSavesLosesNoTimeAndEmptiesNoList) {
  std::vector<std::string> with_a = new_lists_;
  std::vector<std::string> with_both;
  for (int field = 0; field < kScoreFields; ++field) {
    scores::FieldPlaces places = scores::ReadFieldItems(new_lists_[field]).places;
    InsertEntryIn(places, FindPlaceIn(places, 20 + field), "And" + std::to_string(field), 20 + field);
    with_both.push_back(scores::FieldFileBytes(places));
  }
  int killed_runs = 0;
  for (int call = 1; call < 400; ++call) {
    const std::string point = "copy B killed at call " + std::to_string(call);
    StartedChild a = StartChild("save", {"-e", "inject=rename:delay_enter=100000:when=1"}, "a", "Neu", true);
    ASSERT_TRUE(Loaded(a)) << point;
    GoOn(a);
    StartedChild b = StartChild("save", {"-e", "inject=!flock:signal=KILL:when=" + std::to_string(call)}, "b", "And", false);
    const std::vector<ChildRun> runs = FinishChildren({&a, &b});
    EXPECT_EQ(runs[0].exit_status, 0) << point << ": " << runs[0].report;
    for (int field = 0; field < kScoreFields; ++field) {
      const std::string list = folder_.List(field);
      if (runs[1].exit_status == 0) {
        EXPECT_EQ(list, with_both[field]) << point << ", list " << field;
      } else {
        EXPECT_TRUE(list == with_a[field] || list == with_both[field]) << point << ", list " << field;
      }
    }
    ASSERT_NO_THROW(LoadHighScores()) << point;
    EXPECT_EQ(folder_.Names(), FiveListNames()) << point;
    for (int field = 0; field < kScoreFields; ++field) folder_.PutList(field, old_lists_[field]);
    if (runs[1].exit_status == 0) break;
    EXPECT_EQ(runs[1].exit_status, -1) << point << ": " << runs[1].report;
    ++killed_runs;
  }
  EXPECT_GE(killed_runs, 3 * kScoreFields);
}

// Fails the n-th call of one kind, for every n until the save gets through untouched.
class InjectedCallTest : public SaveFailureTest, public ::testing::WithParamInterface<const char*> {
 protected:
  ChildRun RunWithCallFailed(int call, const std::string& how) {
    return RunChild("save", {"-e", "inject=" + std::string(GetParam()) + ":" + how + ":when=" + std::to_string(call)});
  }
  std::string Point(int call) const { return std::string(GetParam()) + " call " + std::to_string(call); }
  void PutOldListsBack() const {
    for (int field = 0; field < kScoreFields; ++field) folder_.PutList(field, old_lists_[field]);
  }
};

std::string CallsName(const ::testing::TestParamInfo<const char*>& calls) {
  const std::string names = calls.param;
  return names.substr(0, names.find(','));
}

class FullDiskTest : public InjectedCallTest {};

TEST_P(FullDiskTest, AFullDiskAtAnyCallIsReportedAndLosesNoList) {
  int failed_runs = 0;
  for (int call = 1; call < 50; ++call) {
    const ChildRun run = RunWithCallFailed(call, "error=ENOSPC");
    if (run.exit_status == 0) break;
    ++failed_runs;
    EXPECT_EQ(run.exit_status, 1) << Point(call);
    EXPECT_NE(run.report.find("No space left on device"), std::string::npos) << Point(call) << ": " << run.report;
    EXPECT_TRUE(run.report.find("\"highsc") != std::string::npos ||
                run.report.find("\"" + folder_.Path().string() + "\", the folder") != std::string::npos)
        << Point(call) << ": the report must name the file: " << run.report;
    EXPECT_EQ(folder_.Names(), FiveListNames()) << Point(call) << ": a temporary file was left behind";
    if (run.report.find("renamed") == std::string::npos && run.report.find("folder") == std::string::npos) {
      ExpectOldLists();
    }
    ExpectEachListOldOrNew(Point(call));
    PutOldListsBack();
  }
  EXPECT_GE(failed_runs, kScoreFields) << "every list's " << GetParam() << " should have been failed once";
}

INSTANTIATE_TEST_SUITE_P(Calls, FullDiskTest, ::testing::Values("write", "fsync", "rename,renameat,renameat2"), CallsName);

class KilledSaveTest : public InjectedCallTest {};

TEST_P(KilledSaveTest, AKillAtAnyCallLeavesEveryListWhole) {
  int killed_runs = 0;
  for (int call = 1; call < 50; ++call) {
    const ChildRun run = RunWithCallFailed(call, "signal=KILL");
    if (run.exit_status == 0) break;
    ++killed_runs;
    EXPECT_EQ(run.exit_status, -1) << Point(call) << ": " << run.report;
    ExpectEachListOldOrNew(Point(call));
    PutOldListsBack();
  }
  // The lock is taken twice, at the start and at the save; the other calls come once a list at least.
  EXPECT_GE(killed_runs, std::string(GetParam()) == "flock" ? 2 : kScoreFields) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Calls, KilledSaveTest,
                         ::testing::Values("openat", "flock", "fchmod", "write", "fsync", "close",
                                           "rename,renameat,renameat2"),
                         CallsName);

}  // namespace
}  // namespace nimbo::testing
