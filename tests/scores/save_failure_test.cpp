// SPDX-License-Identifier: MIT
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/virtual/virtual_backend.h"
#include "scores/list_disk.h"
#include "scores/ranking.h"
#include "scores_test_support.h"
#include "support/child_process.h"
#include "support/strace.h"

namespace nimbo::testing {
namespace {

constexpr char kChildFolder[] = "NIMBO_SAVE_CHILD_FOLDER";
constexpr char kChildMode[] = "NIMBO_SAVE_CHILD_MODE";
constexpr char kChildReport[] = "NIMBO_SAVE_CHILD_REPORT";
constexpr char kChildNames[] = "NIMBO_SAVE_CHILD_NAMES";
// Two descriptors, "from,to": at its "word" step the child says so on the second and
// waits for a byte on the first.
constexpr char kChildPipes[] = "NIMBO_SAVE_CHILD_PIPES";
// The child's steps (see RunStep), and how long it waits for the lists.
constexpr char kChildSteps[] = "NIMBO_SAVE_CHILD_STEPS";
constexpr char kChildWait[] = "NIMBO_SAVE_CHILD_WAIT";
// Set when the child is to look whether the lists are locked while it reports a failure.
constexpr char kChildLook[] = "NIMBO_SAVE_CHILD_LOOK";
constexpr int kNoMountHere = 77;
constexpr int kFileSizeLimit = 64;  // well below the size of one list
constexpr char kTargetsFolder[] = "synced";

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

// Tells the test that the child has come this far and waits for its word to go on.
void WaitForTheTest() {
  const char* pipes = std::getenv(kChildPipes);
  if (pipes == nullptr) return;
  int from_test = -1;
  int to_test = -1;
  if (std::sscanf(pipes, "%d,%d", &from_test, &to_test) != 2) return;
  char byte = 'L';
  if (write(to_test, &byte, 1) != 1 || read(from_test, &byte, 1) != 1) _exit(125);
}

// True when another open file of this process could lock the folder now, that is, when
// the lists are not locked.
bool ListsFree(const std::string& folder) {
  scores::OpenFile probe(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return probe.IsOpen() && flock(probe.Descriptor(), LOCK_EX | LOCK_NB) == 0;
}

// The virtual machine, looking at the lock of the lists whenever a failure is reported: a
// message box must never keep other copies of the game waiting.
class LookingBackend : public VirtualBackend {
 public:
  LookingBackend(std::string folder, bool look) : folder_(std::move(folder)), look_(look) {}
  void ReportError(const std::string& message) override {
    if (look_ && !ListsFree(folder_)) locked_while_reporting_ = true;
    VirtualBackend::ReportError(message);
  }
  bool LockedWhileReporting() const { return locked_while_reporting_; }

 private:
  std::string folder_;
  bool look_;
  bool locked_while_reporting_ = false;
};

// The child's run, a step at a time, separated by commas:
//   load            the start's load of the lists
//   word            tells the test and waits for its word to go on
//   enter:F         a best time on field F, named after the copy ("Neu0" ... "Neu4" unless
//                   told otherwise), 10 seconds and more (20 for other names) plus F
//   entry-save:F    the save right after that entry
//   leave           the save on leaving
//   limit           from now on a file size limit well below a list
//   mark            a call the test finds in the trace: the saves begin after it
constexpr char kEveryFieldAndLeave[] = "load,word,enter:0,enter:1,enter:2,enter:3,enter:4,leave";
constexpr char kSaveStartsMark[] = "save-starts-here";

void RunStep(const std::string& step, const std::string& names, int seconds, const std::string& folder) {
  const std::size_t colon = step.find(':');
  const std::string what = step.substr(0, colon);
  const int field = colon == std::string::npos ? -1 : std::stoi(step.substr(colon + 1));
  if (what == "load") {
    LoadHighScores();
  } else if (what == "word") {
    WaitForTheTest();
  } else if (what == "enter") {
    InsertEntry(field, 1, names + std::to_string(field), seconds + field);
  } else if (what == "entry-save") {
    SaveNewEntries();
  } else if (what == "leave") {
    SaveHighScores();
  } else if (what == "limit") {
    LimitFileSize(kFileSizeLimit);
  } else if (what == "mark") {
    access((folder + "/" + kSaveStartsMark).c_str(), F_OK);
  } else {
    ADD_FAILURE() << "unknown step " << step;
  }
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
  if (mode.rfind("shared-folder", 0) == 0) DropFileCapabilities();
  if (const char* wait = std::getenv(kChildWait)) SetListWaitLimit(std::atof(wait));
  const char* steps_text = std::getenv(kChildSteps);
  std::istringstream steps(steps_text != nullptr ? steps_text : kEveryFieldAndLeave);
  LookingBackend backend(folder, std::getenv(kChildLook) != nullptr);
  UseBackend(backend);
  ASSERT_EQ(chdir(folder), 0);
  int status = 0;
  try {
    for (std::string step; std::getline(steps, step, ',');) {
      if (mode == "no-load" && step == "load") continue;
      if (mode.find("file-size-limit") != std::string::npos && (step == "leave" || step.rfind("entry-save", 0) == 0)) RunStep("limit", names, 0, folder);
      RunStep(step, names, std::string(names) == "Neu" ? 10 : 20, folder);
    }
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  LimitFileSize(RLIM_INFINITY);
  std::string report;
  for (const std::string& message : backend.Warnings()) report += "warning: " + message + "\n";
  for (const std::string& message : backend.Errors()) report += message + "\n";
  if (backend.LockedWhileReporting()) report += "the lists were locked while the failure was reported\n";
  WriteBytes(report_file, report);
  _exit(status);
}

// What the player did during the run, as the child's default steps do it: a best time on
// every field, named "Neu0" ... "Neu4", 10 seconds and more.
void PlayOneGameOnEveryField() {
  for (int field = 0; field < kScoreFields; ++field) InsertEntry(field, 1, "Neu" + std::to_string(field), 10 + field);
}

struct ChildRun {
  int exit_status = -1;  // -1 when the child was killed
  std::string report;
  std::string trace;
};

// How a child runs: the folder's state it makes for itself, strace's arguments (none: no
// strace), its name for its report and trace, the names of its entries, whether it has
// the pipes of a word with the test, its steps and how long it waits for the lists.
struct ChildOptions {
  std::string mode = "save";
  std::vector<std::string> strace;
  std::string name = "child";
  std::string entry_names = "Neu";
  bool with_word = false;
  std::string steps = kEveryFieldAndLeave;
  std::string wait;  // the game's minute when empty
  bool look_at_lock = false;
};

// A child on its way, with the pipes of its word and of the test's word to go on.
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
    ChildOptions options;
    options.mode = mode;
    options.strace = strace_arguments;
    return Run(options);
  }

  ChildRun Run(const ChildOptions& options) {
    StartedChild child = Start(options);
    return FinishChildren({&child}).front();
  }

  StartedChild StartChild(const std::string& mode, const std::vector<std::string>& strace_arguments,
                          const std::string& name, const std::string& entry_names, bool with_word) {
    ChildOptions options;
    options.mode = mode;
    options.strace = strace_arguments;
    options.name = name;
    options.entry_names = entry_names;
    options.with_word = with_word;
    return Start(options);
  }

  // Starts a child copy. strace runs as the child's grandchild (-D), so the child keeps
  // the process id that names its temporary files.
  StartedChild Start(const ChildOptions& options) {
    StartedChild started;
    started.name = options.name;
    int from_child[2] = {-1, -1};
    int to_child[2] = {-1, -1};
    if (options.with_word && (pipe(from_child) != 0 || pipe(to_child) != 0)) return started;
    std::filesystem::remove(TraceFile(options.name));
    started.pid = fork();
    if (started.pid == 0) {
      std::vector<std::string> arguments;
      if (!options.strace.empty()) {
        std::vector<std::string> filters;
        for (const std::string& list : ListPaths(getpid())) filters.insert(filters.end(), {"-P", list});
        filters.insert(filters.end(), options.strace.begin(), options.strace.end());
        arguments = StraceAround(filters, TraceFile(options.name));
      }
      arguments.insert(arguments.end(), {std::filesystem::read_symlink("/proc/self/exe").string(),
                                         "--gtest_filter=DISABLED_SaveChild.*", "--gtest_also_run_disabled_tests"});
      setenv(kChildFolder, folder_.Path().c_str(), 1);
      setenv(kChildMode, options.mode.c_str(), 1);
      setenv(kChildReport, ReportFile(options.name).c_str(), 1);
      setenv(kChildNames, options.entry_names.c_str(), 1);
      setenv(kChildSteps, options.steps.c_str(), 1);
      if (!options.wait.empty()) setenv(kChildWait, options.wait.c_str(), 1);
      if (options.look_at_lock) setenv(kChildLook, "1", 1);
      if (options.with_word) setenv(kChildPipes, (std::to_string(to_child[0]) + "," + std::to_string(from_child[1])).c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      BecomeProgram(arguments);
    }
    if (options.with_word) {
      close(from_child[1]);
      close(to_child[0]);
      started.from_child = from_child[0];
      started.to_child = to_child[1];
    }
    return started;
  }

  // Waits for the child's word that it has come to its "word" step; false if it ended before.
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
      if (ExitStatusOf(status) != 128 + SIGKILL) run.exit_status = ExitStatusOf(status);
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

  // The folder, the lists, the child's temporary files and the mark before the saves, as
  // the child names them and as strace sees them.
  std::vector<std::string> ListPaths(pid_t child) const {
    std::vector<std::string> paths = {".", folder_.Path().string(), (folder_.Path() / kSaveStartsMark).string()};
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

  void ExpectNewLists() const {
    for (int field = 0; field < kScoreFields; ++field) EXPECT_EQ(folder_.List(field), new_lists_[field]) << field;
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

  void PutOldListsBack() const {
    for (int field = 0; field < kScoreFields; ++field) folder_.PutList(field, old_lists_[field]);
  }

  // A games folder shared by the players of a machine: no player may make files in it,
  // but the lists themselves are writable for all.
  void MakeSharedGamesFolder() const {
    for (int field = 0; field < kScoreFields; ++field) chmod((folder_.Path() / ListName(field)).c_str(), 0666);
    chmod(folder_.Path().c_str(), 0555);
  }

  // The report of a failed save for each of the five lists, one after another.
  static std::string EveryList(const std::string& how) {
    std::string report = "The best times could not be saved:";
    for (int field = 0; field < kScoreFields; ++field) {
      std::string sentence = how;
      for (std::size_t at = sentence.find("LIST"); at != std::string::npos; at = sentence.find("LIST")) {
        sentence.replace(at, 4, ListName(field));
      }
      report += " " + sentence;
    }
    return report + "\n";
  }

  ListFolder output_folder_;
  ListFolder folder_;  // made last, so that the tests run in it
  std::vector<std::string> old_lists_;
  std::vector<std::string> new_lists_;
};

TEST_F(SaveFailureTest, AFullRunSavesTheNewListsAndLeavesNothingElse) {
  const ChildRun run = RunChild("save");
  EXPECT_EQ(run.exit_status, 0) << run.report;
  ExpectNewLists();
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
  EXPECT_EQ(run.report, EveryList("\"LIST\" could not be saved: " + why + ". The list on disk is as it was."));
  ExpectOldLists();
}

TEST_F(SaveFailureTest, AWriteThatStopsPartWayKeepsTheOldListsAndNoTemporaryFile) {
  const ChildRun run = RunChild("file-size-limit", {"-e", "trace=write"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report,
            EveryList("\"LIST\": its new copy could not be written: File too large. The list on disk is as it was."));
  EXPECT_NE(run.trace.find(") = " + std::to_string(kFileSizeLimit) + "\n"), std::string::npos)
      << "the first write should have taken part of the list:\n"
      << run.trace;
  EXPECT_NE(run.trace.find("EFBIG"), std::string::npos) << run.trace;
  ExpectOldLists();
  EXPECT_EQ(folder_.Names(), FiveListNames());
}

// The rewrite in place cut short the same way: the old bytes go back at once.
TEST_F(SaveFailureTest, ARewriteInPlaceThatStopsPartWayPutsTheOldBytesBack) {
  MakeSharedGamesFolder();
  const ChildRun run = RunChild("shared-folder-file-size-limit", {"-e", "trace=pwrite64"});
  EXPECT_EQ(run.exit_status, 1);
  std::string report = "The best times could not be saved:";
  for (int field = 0; field < kScoreFields; ++field) {
    // The empty list and the short one of field 2 are not even the limit long: nothing of
    // them is there to put back, and the file is cut to its old length.
    report += " \"" + ListName(field) + "\" could not be rewritten in place: the disk took only " +
              std::to_string(kFileSizeLimit) + " of its " + std::to_string(new_lists_[field].size()) +
              " bytes. The list on disk is as it was.";
  }
  EXPECT_EQ(run.report, report + "\n");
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
  ExpectNewLists();
  EXPECT_EQ(folder_.Names(), FiveListNames());
}

// A games folder shared by the players of a machine: no player may make files in it, but
// the lists themselves are writable for all. They are rewritten in place.
TEST_F(SaveFailureTest, ASharedGamesFolderHasItsListsRewrittenInPlace) {
  MakeSharedGamesFolder();
  const ChildRun run = RunChild("shared-folder");
  EXPECT_EQ(run.exit_status, 0) << run.report;
  EXPECT_EQ(run.report, "");
  ExpectNewLists();
  EXPECT_EQ(folder_.Names(), FiveListNames()) << "the folder itself carries the lock";
}

// In place there is no old copy to fall back on, so the new list goes over the old one in
// one write: a disk that fills at the third list's rewrite leaves that list as it was,
// and the others new.
TEST_F(SaveFailureTest, ARewriteInPlaceThatFailsLeavesThatListAsItWas) {
  MakeSharedGamesFolder();
  const ChildRun run = RunChild("shared-folder", {"-e", "inject=pwrite64:error=ENOSPC:when=3"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report,
            "The best times could not be saved: \"highsc2.dat\" could not be rewritten in place: No space left on device. "
            "The list on disk is as it was.\n");
  for (int field = 0; field < kScoreFields; ++field) {
    EXPECT_EQ(folder_.List(field), field == 2 ? old_lists_[field] : new_lists_[field]) << field;
  }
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
  EXPECT_EQ(run.report, EveryList("\"LIST\" (a link to \"" + std::filesystem::canonical(targets).string() +
                                  "/LIST\") could not be saved: " + why + ". The list on disk is as it was."));
  for (int field = 0; field < kScoreFields; ++field) {
    EXPECT_TRUE(std::filesystem::is_symlink(folder_.Path() / ListName(field)));
    EXPECT_EQ(folder_.List(field), old_lists_[field]);
  }
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"highsc0.dat", "highsc1.dat", "highsc2.dat", "highsc3.dat", "highsc4.dat", kTargetsFolder}));
}

// A list that cannot be saved is no reason to lose the time of another: the save after an
// entry on field 0 writes that list, and the kept entry of field 3, whose list has become
// a folder meanwhile, is a warning that names it. Leaving then reports that list alone.
TEST_F(SaveFailureTest, AnotherListThatCannotBeSavedIsAWarningAndOnLeavingTheReport) {
  ChildOptions options;
  options.steps = "load,enter:3,word,enter:0,entry-save:0,leave";
  options.with_word = true;
  StartedChild child = Start(options);
  ASSERT_TRUE(Loaded(child));
  std::filesystem::remove(folder_.Path() / ListName(3));
  std::filesystem::create_directory(folder_.Path() / ListName(3));
  GoOn(child);
  const ChildRun run = FinishChildren({&child}).front();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report,
            "warning: \"highsc3.dat\" is a folder, not a best-times list. Its new times are kept and saved with the "
            "next save.\n"
            "The best times could not be saved: \"highsc3.dat\" is a folder, not a best-times list.\n");
  for (int field : {1, 2, 4}) EXPECT_EQ(folder_.List(field), old_lists_[field]) << field;
  EXPECT_EQ(folder_.List(0), new_lists_[0]);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / ListName(3)));
}

// A start that fails shows its report, on a desktop in a message box that waits for the
// player; meanwhile the lists are free for the other copies of the game.
TEST_F(SaveFailureTest, NoLockIsHeldWhileAFailureIsReported) {
  for (const char* steps : {"load", "load,enter:1,leave"}) {
    folder_.PutList(1, steps == std::string("load") ? "a,b,c,d,e,f,g,h,i,j,12x" : old_lists_[1]);
    ChildOptions options;
    options.steps = steps;
    options.mode = steps == std::string("load") ? "save" : "file-size-limit";
    options.look_at_lock = true;
    const ChildRun run = Run(options);
    EXPECT_EQ(run.exit_status, 1) << steps;
    EXPECT_EQ(run.report.find("locked"), std::string::npos) << steps << ": " << run.report;
    EXPECT_NE(run.report.find("highsc1.dat"), std::string::npos) << steps << ": " << run.report;
  }
}

// A file system whose folders cannot be locked (flock refused): the game says so once and
// saves without the lock.
TEST_F(SaveFailureTest, AFolderThatCannotBeLockedIsSaidOnceAndTheSaveGoesOn) {
  ChildOptions options;
  options.strace = {"-e", "inject=flock:error=ENOLCK"};
  options.steps = "load,enter:0,entry-save:0,enter:1,entry-save:1,leave";
  const ChildRun run = Run(options);
  EXPECT_EQ(run.exit_status, 0) << run.report;
  EXPECT_EQ(run.report, "warning: \"" + folder_.Path().string() +
                            "\", the folder of the lists, cannot be locked: No locks available. The best times are saved "
                            "without the lock, so copies of the game playing there at the same time may lose each other's "
                            "times.\n");
  for (int field = 0; field < kScoreFields; ++field) {
    EXPECT_EQ(folder_.List(field), field < 2 ? new_lists_[field] : old_lists_[field]) << field;
  }
}

// Another copy of the game holds the lists and does not let go (here the test itself).
// The start gives up after its bound and says why; a save after an entry keeps the entry
// and saves it at the next save; leaving waits the same way, then reports the lists it
// could not save. Nothing says "hung": the other copy may be slow or stopped.
class HeldLockTest : public SaveFailureTest {
 protected:
  void HoldTheLock() { lock_.Hold(folder_.Path()); }
  void LetGo() { lock_.LetGo(); }
  ChildOptions Held(const std::string& steps) const {
    ChildOptions options;
    options.steps = steps;
    options.with_word = true;
    options.wait = "0.2";
    return options;
  }
  static constexpr char kHeld[] = "another copy of the game has held the lists for 0.2 s";
  ListsHolder lock_;
};

TEST_F(HeldLockTest, AtTheStart) {
  HoldTheLock();
  ChildOptions options = Held("load");
  options.with_word = false;
  const ChildRun run = Run(options);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report, "The best times could not be loaded: " + std::string(kHeld) + ".\n");
}

TEST_F(HeldLockTest, AnEntryIsKeptAndSavedOnLeavingOnceTheLockIsFree) {
  StartedChild child = Start(Held("load,word,enter:2,entry-save:2,word,leave"));
  ASSERT_TRUE(Loaded(child));
  HoldTheLock();
  GoOn(child);
  ASSERT_TRUE(Loaded(child)) << "the entry's save should have given up and gone on";
  ExpectOldLists();
  LetGo();
  GoOn(child);
  const ChildRun run = FinishChildren({&child}).front();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.report, "warning: \"highsc2.dat\": " + std::string(kHeld) +
                            ". The new times are kept and saved with the next save.\n");
  for (int field = 0; field < kScoreFields; ++field) {
    EXPECT_EQ(folder_.List(field), field == 2 ? new_lists_[field] : old_lists_[field]) << field;
  }
}

TEST_F(HeldLockTest, LeavingReportsTheListsItCouldNotSave) {
  StartedChild child = Start(Held("load,word,enter:1,entry-save:1,enter:4,leave"));
  ASSERT_TRUE(Loaded(child));
  HoldTheLock();
  GoOn(child);
  const ChildRun run = FinishChildren({&child}).front();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.report, "warning: \"highsc1.dat\": " + std::string(kHeld) +
                            ". The new times are kept and saved with the next save.\n"
                            "The best times could not be saved: \"highsc1.dat\" and \"highsc4.dat\": " +
                            kHeld + ".\n");
  EXPECT_EQ(run.report.find("hung"), std::string::npos);
  ExpectOldLists();
  EXPECT_EQ(folder_.Names(), FiveListNames());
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
    PutOldListsBack();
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
};

std::string CallsName(const ::testing::TestParamInfo<const char*>& calls) {
  const std::string names = calls.param;
  return names.substr(0, names.find(','));
}

bool Injected(const ChildRun& run) { return run.trace.find("(INJECTED)") != std::string::npos; }

// A full disk at a list's temporary file is met by the rewrite in place; anywhere else it
// is reported, naming the file.
class FullDiskTest : public InjectedCallTest {};

TEST_P(FullDiskTest, AFullDiskAtAnyCallIsSurvivedOrReportedAndLosesNoList) {
  int failed_runs = 0;
  for (int call = 1; call < 50; ++call) {
    const ChildRun run = RunWithCallFailed(call, "error=ENOSPC");
    if (!Injected(run)) break;
    ++failed_runs;
    EXPECT_EQ(folder_.Names(), FiveListNames()) << Point(call) << ": a temporary file was left behind";
    if (run.exit_status == 0) {
      ExpectNewLists();
    } else {
      EXPECT_EQ(run.exit_status, 1) << Point(call);
      EXPECT_NE(run.report.find("No space left on device"), std::string::npos) << Point(call) << ": " << run.report;
      EXPECT_NE(run.report.find("\"highsc"), std::string::npos) << Point(call) << ": the report must name the file: " << run.report;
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

// ---- The fault sweep ----------------------------------------------------------------

struct SweepCase {
  const char* name;
  bool in_place;    // a shared games folder: every list rewritten in place
  bool on_leaving;  // the save on leaving with an entry on every field, else the save after one entry
  const char* fault;
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

// The calls of the save: those after the mark, from a trace of the whole child.
std::vector<TracedCall> CallsOfTheSave(const std::string& trace) { return CallsAfterMark(trace, kSaveStartsMark); }

// A list's places as the loader reads them, written out again to be compared.
std::string AsRead(const std::string& list) { return scores::FieldFileBytes(scores::ReadFieldItems(list).places); }

class FaultSweepTest : public SaveFailureTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  ChildOptions Options() const {
    ChildOptions options;
    options.mode = GetParam().in_place ? "shared-folder" : "save";
    // After the save of an entry the player leaves, which saves again what that save
    // could not: the fault is injected only once.
    options.steps = GetParam().on_leaving ? "load,mark,enter:0,enter:1,enter:2,enter:3,enter:4,leave"
                                          : "load,mark,enter:2,entry-save:2,leave";
    return options;
  }

  void PrepareFolder() const {
    PutOldListsBack();
    if (GetParam().in_place) MakeSharedGamesFolder();
  }

  // The list as the save may leave it: old or new; in place also the new list followed by
  // the old one's last bytes, which reads as the new list.
  bool OldOrNew(int field, const std::string& list) const {
    const bool written_by_this_save = GetParam().on_leaving || field == 2;
    if (list == old_lists_[field]) return true;
    if (!written_by_this_save) return false;
    if (list == new_lists_[field]) return true;
    const std::string& old_list = old_lists_[field];
    return GetParam().in_place && old_list.size() > new_lists_[field].size() &&
           list == new_lists_[field] + old_list.substr(new_lists_[field].size());
  }

  void ExpectWholeLists(const std::string& point, const ChildRun& run) {
    for (int field = 0; field < kScoreFields; ++field) {
      EXPECT_TRUE(OldOrNew(field, folder_.List(field))) << point << ", list " << field << ":\n" << folder_.List(field);
    }
    if (run.exit_status == 0) {
      for (int field = 0; field < kScoreFields; ++field) {
        const bool written_by_this_save = GetParam().on_leaving || field == 2;
        EXPECT_EQ(AsRead(folder_.List(field)), AsRead(written_by_this_save ? new_lists_[field] : old_lists_[field]))
            << point << ": a save that reported nothing must have saved, list " << field;
      }
    }
    chmod(folder_.Path().c_str(), 0755);
    ASSERT_NO_THROW(LoadHighScores()) << point;
    EXPECT_EQ(folder_.Names(), FiveListNames()) << point << ": the next start removes what a killed save left";
  }
};

// A kill, an I/O error, a full disk, a file too large or an interruption at every call
// that the save after an entry, or the save on leaving, makes on the lists: every list is
// whole after each run, old or new, and the next start loads them. An interruption is
// taken up again and costs nothing. After an entry the game plays on whatever the fault,
// says what failed, and the save on leaving puts the time in its list. On leaving a fault
// is reported with the file it hit, or survived.
TEST_P(FaultSweepTest, EveryListIsOldOrNewAfterAFaultAtAnyCall) {
  const SweepCase& sweep = GetParam();
  const bool kill = std::string(sweep.fault) == "signal=KILL";
  PrepareFolder();
  ChildOptions recording = Options();
  recording.strace = {"-e", "trace=all"};
  recording.name = "recording";
  const ChildRun recorded = Run(recording);
  ASSERT_EQ(recorded.exit_status, 0) << recorded.report;
  const std::vector<TracedCall> calls = CallsOfTheSave(recorded.trace);
  ASSERT_GT(calls.size(), sweep.on_leaving ? 25u : 8u) << recorded.trace;
  int told = 0;
  for (const TracedCall& call : calls) {
    const std::string point = std::string(sweep.fault) + " at " + call.name + " " + std::to_string(call.count);
    PrepareFolder();
    ChildOptions options = Options();
    options.strace = {"-e", "trace=" + call.name, "-e",
                      "inject=" + call.name + ":" + sweep.fault + ":when=" + std::to_string(call.count)};
    // Stopped only at the calls of that name, the child runs quickly; a signal, though,
    // is not injected at such a stop.
    if (!kill) options.strace.insert(options.strace.begin(), "--seccomp-bpf");
    const ChildRun run = Run(options);
    if (!kill) {
      EXPECT_TRUE(Injected(run)) << point << " was never reached:\n" << run.trace;
    }
    if (run.report.find("warning: ") != std::string::npos || run.exit_status == 1) ++told;
    if (kill) {
      EXPECT_EQ(run.exit_status, -1) << point << " was never reached: " << run.report;
    } else if (std::string(sweep.fault) == "error=EINTR") {
      EXPECT_EQ(run.exit_status, 0) << point << ": " << run.report;
      EXPECT_EQ(run.report, "") << point;
    } else if (!sweep.on_leaving) {
      EXPECT_EQ(run.exit_status, 0) << point << ": the game should have played on and saved on leaving: " << run.report;
      std::istringstream lines(run.report);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.find("\"highsc2.dat\"") != std::string::npos || line.find(", the folder of the lists,") != std::string::npos)
            << point << ": each warning must name the list or its folder: " << line;
      }
    } else if (run.exit_status != 0) {
      EXPECT_EQ(run.exit_status, 1) << point;
      EXPECT_NE(run.report.find("\"highsc"), std::string::npos) << point << ": the report must name the list: " << run.report;
    }
    ExpectWholeLists(point, run);
  }
  std::printf("%s: %zu calls faulted, %d runs told a failure\n", sweep.name, calls.size(), told);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FaultSweepTest,
    ::testing::Values(SweepCase{"UsualEntryKill", false, false, "signal=KILL"},
                      SweepCase{"UsualEntryEio", false, false, "error=EIO"},
                      SweepCase{"UsualEntryEnospc", false, false, "error=ENOSPC"},
                      SweepCase{"UsualEntryEintr", false, false, "error=EINTR"},
                      SweepCase{"UsualEntryEfbig", false, false, "error=EFBIG"},
                      SweepCase{"UsualLeaveKill", false, true, "signal=KILL"},
                      SweepCase{"UsualLeaveEio", false, true, "error=EIO"},
                      SweepCase{"UsualLeaveEnospc", false, true, "error=ENOSPC"},
                      SweepCase{"UsualLeaveEintr", false, true, "error=EINTR"},
                      SweepCase{"InPlaceEntryKill", true, false, "signal=KILL"},
                      SweepCase{"InPlaceEntryEio", true, false, "error=EIO"},
                      SweepCase{"InPlaceEntryEnospc", true, false, "error=ENOSPC"},
                      SweepCase{"InPlaceEntryEintr", true, false, "error=EINTR"},
                      SweepCase{"InPlaceEntryEfbig", true, false, "error=EFBIG"},
                      SweepCase{"InPlaceLeaveKill", true, true, "signal=KILL"},
                      SweepCase{"InPlaceLeaveEio", true, true, "error=EIO"},
                      SweepCase{"InPlaceLeaveEnospc", true, true, "error=ENOSPC"},
                      SweepCase{"InPlaceLeaveEintr", true, true, "error=EINTR"}),
    [](const ::testing::TestParamInfo<SweepCase>& sweep) { return std::string(sweep.param.name); });

}  // namespace
}  // namespace nimbo::testing
