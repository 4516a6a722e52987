// The save when the system says no: a folder that cannot be written, a disk that fills, a
// write that stops part-way, and a kill at every step. The failures are real: the save
// runs in a child copy of this test program (a start and a leave in a folder of lists),
// and the system's calls fail under strace's fault injection, a read-only mount or a
// limit on the file size.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/virtual_backend.h"
#include "scores/result_screen.h"
#include "scores_test_support.h"

namespace nimbo::testing {
namespace {

constexpr char kChildFolder[] = "NIMBO_SAVE_CHILD_FOLDER";
constexpr char kChildMode[] = "NIMBO_SAVE_CHILD_MODE";
constexpr char kChildReport[] = "NIMBO_SAVE_CHILD_REPORT";
constexpr int kNoMountHere = 77;
constexpr int kFileSizeLimit = 64;  // well below the size of one list

// What the player did during the run: a best time on every field.
void PlayOneGameOnEveryField() {
  for (int field = 0; field < kScoreFields; ++field) InsertEntry(field, 1, "Neu" + std::to_string(field), 10 + field);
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

// The child's side: runs only when the save tests start this program as their child.
TEST(DISABLED_SaveChild, StartsPlaysAndLeaves) {
  const char* folder = std::getenv(kChildFolder);
  const char* mode_text = std::getenv(kChildMode);
  const char* report_file = std::getenv(kChildReport);
  ASSERT_TRUE(folder != nullptr && mode_text != nullptr && report_file != nullptr)
      << "runs only as the child of the save tests";
  const std::string mode = mode_text;
  if (mode == "read-only" && !MakeFolderReadOnly(folder)) _exit(kNoMountHere);
  VirtualBackend backend;
  UseBackend(backend);
  ASSERT_EQ(chdir(folder), 0);
  int status = 0;
  try {
    if (mode != "no-load") LoadHighScores();
    PlayOneGameOnEveryField();
    if (mode == "file-size-limit") LimitFileSize(kFileSizeLimit);
    SaveHighScores();
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  LimitFileSize(RLIM_INFINITY);
  std::string report;
  for (const std::string& message : backend.Errors()) report += message + "\n";
  WriteBytes(report_file, report);
  _exit(status);
}

struct ChildRun {
  int exit_status = -1;  // -1 when the child was killed
  std::string report;
  std::string trace;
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
  }

  // Runs the child, under strace with the given arguments when there are any. strace runs
  // as the child's grandchild (-D), so the child keeps the process id that names its
  // temporary files, and the test waits for strace too before it reads the trace.
  ChildRun RunChild(const std::string& mode, const std::vector<std::string>& strace_arguments = {}) {
    const std::string trace_file = (output_folder_.Path() / "trace").string();
    const std::string report_file = (output_folder_.Path() / "report").string();
    std::filesystem::remove(trace_file);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = fork();
    if (child == 0) {
      std::vector<std::string> arguments;
      if (!strace_arguments.empty()) {
        arguments = {"strace", "-D", "-f", "-qq", "-o", trace_file};
        for (const std::string& list : ListPaths(getpid())) arguments.insert(arguments.end(), {"-P", list});
        arguments.insert(arguments.end(), strace_arguments.begin(), strace_arguments.end());
        arguments.push_back("--");
      }
      arguments.insert(arguments.end(), {std::filesystem::read_symlink("/proc/self/exe").string(),
                                         "--gtest_filter=DISABLED_SaveChild.*", "--gtest_also_run_disabled_tests"});
      setenv(kChildFolder, folder_.Path().c_str(), 1);
      setenv(kChildMode, mode.c_str(), 1);
      setenv(kChildReport, report_file.c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    ChildRun run;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 128 + SIGKILL) run.exit_status = WEXITSTATUS(status);
    run.report = ReadBytes(report_file);
    run.trace = ReadBytes(trace_file);
    return run;
  }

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
