// SPDX-License-Identifier: MIT
// The settings file is written as the best-times lists are: a child that saves the
// settings is killed at each call of the system it makes, and the file is always the old
// one or the new one, whole, with the old file's permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/strace.h"
#include "support/temporary_folder.h"

namespace nimbo::settings {
namespace {

namespace fs = std::filesystem;
using nimbo::testing::ChildProcess;
using nimbo::testing::TracedCall;

constexpr char kChildFile[] = "NIMBO_SETTINGS_CHILD_FILE";
constexpr char kChildMark[] = "NIMBO_SETTINGS_CHILD_MARK";

const Settings kOld{};
const Settings kNew{.fullscreen = true, .window_size = WindowSize{1001, 777}, .sound = false, .volume = 40};

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The child: looks at the mark, so that its trace shows where the save starts, saves the
// new settings and ends at once.
TEST(DISABLED_SettingsWriterChild, SavesTheNewSettings) {
  const char* file = std::getenv(kChildFile);
  const char* mark = std::getenv(kChildMark);
  ASSERT_TRUE(file != nullptr && mark != nullptr);
  access(mark, F_OK);
  _exit(SaveSettings(file, kNew, false).fault.empty() ? 0 : 1);
}

class KilledSettingsWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutOldFileBack();
    old_bytes_ = Read(file_);
  }

  // The old settings, as the game writes them, readable by their player alone.
  void PutOldFileBack() const {
    ASSERT_EQ(SaveSettings(file_, kOld, false).fault, "");
    ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
  }

  // Runs the child under strace with these arguments; its exit status, 128 + 9 if killed.
  int RunChild(const std::vector<std::string>& strace_arguments) const {
    std::vector<std::string> arguments = nimbo::testing::StraceAround(strace_arguments, Trace().string());
    arguments.insert(arguments.end(), {fs::read_symlink("/proc/self/exe").string(),
                                       "--gtest_filter=DISABLED_SettingsWriterChild.*", "--gtest_also_run_disabled_tests"});
    ChildProcess child({arguments, root_,
                        {std::string(kChildFile) + "=" + file_.string(), std::string(kChildMark) + "=" + Mark().string()}});
    EXPECT_TRUE(child.WaitForEnd()) << child.Errors();
    return child.ExitStatus();
  }

  fs::path Trace() const { return root_ / "child.trace"; }
  fs::path Mark() const { return root_ / "save-starts"; }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(file_.parent_path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static mode_t Mode(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }

  nimbo::testing::TemporaryFolder folder_{"nimbo-settings-kill"};
  const fs::path root_ = folder_.Path();
  const fs::path file_ = root_ / "pluck-the-nimbo" / "settings.ini";
  std::string old_bytes_;
};

TEST_F(KilledSettingsWriterTest, LeavesTheOldFileOrTheNewOneWithItsPermissionsAtEveryCall) {
  ASSERT_EQ(RunChild({"-e", "trace=all"}), 0);
  const std::string new_bytes = Read(file_);
  ASSERT_NE(new_bytes, old_bytes_);
  EXPECT_EQ(LoadSettings(file_).settings, kNew);
  EXPECT_EQ(Mode(file_), 0600u) << "the new file must keep the old one's permissions";
  const std::vector<TracedCall> calls = nimbo::testing::CallsAfterMark(Read(Trace()), Mark().string());
  std::set<std::string> names;
  for (const TracedCall& call : calls) names.insert(call.name);
  for (const char* care : {"fchmod", "fsync", "rename"}) EXPECT_TRUE(names.contains(care)) << care;
  int killed = 0;
  for (const TracedCall& call : calls) {
    const std::string point = call.name + " " + std::to_string(call.count);
    PutOldFileBack();
    const int status = RunChild({"-e", "trace=" + call.name, "-e",
                                 "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.count)});
    if (status == 128 + SIGKILL) ++killed;
    const std::string bytes = Read(file_);
    EXPECT_TRUE(bytes == old_bytes_ || bytes == new_bytes) << "killed at " << point << ", the file holds:\n" << bytes;
    EXPECT_EQ(Mode(file_), 0600u) << "killed at " << point;
    // The next save takes away what the killed one left beside the file.
    PutOldFileBack();
    EXPECT_EQ(Names(), std::set<std::string>{"settings.ini"}) << "killed at " << point;
  }
  EXPECT_EQ(killed, static_cast<int>(calls.size())) << "every call of the save must have been reached";
  std::printf("the settings writer was killed at each of its %zu calls\n", calls.size());
}

}  // namespace
}  // namespace nimbo::settings
