// SPDX-License-Identifier: MIT
// The launcher as a process of its own, in an installation of its own: it seeds a new data
// folder, never over a list made meanwhile, tidies the passing files of a launcher that
// was killed, and says what is wrong with HOME. Its game is the headless runner playing a
// script, started through a small stand-in at the game's place.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "headless_copy.h"

namespace nimbo::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kStandInGame[] = "#!/bin/sh\nexec \"$NIMBO_TEST_HEADLESS\" \"$NIMBO_TEST_SCRIPT\" /dev/null\n";

class LauncherCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin = root_.Path() / "prefix" / "bin";
    fs::create_directories(bin);
    launcher_ = bin / "pluck-the-nimbo";
    fs::copy_file(NIMBO_LAUNCHER, launcher_);
    const fs::path game = (bin / NIMBO_GAME_FROM_LAUNCHER).lexically_normal();
    fs::create_directories(game.parent_path());
    WriteBytes(game, kStandInGame);
    chmod(game.c_str(), 0755);
    const fs::path shipped = (bin / NIMBO_SHIPPED_FROM_LAUNCHER).lexically_normal();
    fs::create_directories(shipped);
    for (int field = 0; field < kScoreFields; ++field) WriteBytes(shipped / ListName(field), ShippedList(field));
    fs::create_directories(root_.Path() / "home");
  }

  // The launcher as a player starts it from a desktop without a display, playing the
  // script; the variables given are set, or taken away when empty.
  CopyOptions Options(const std::string& script, std::vector<std::pair<std::string, std::string>> environment = {}) {
    CopyOptions options;
    options.environment = {{"XDG_DATA_HOME", (root_.Path() / "data").string()},
                           {"HOME", (root_.Path() / "home").string()},
                           {"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""},
                           {"NIMBO_TEST_HEADLESS", NIMBO_HEADLESS},
                           {"NIMBO_TEST_SCRIPT", HeadlessCopy::ScriptFile(scripts_, script)}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return options;
  }

  fs::path Folder() const { return root_.Path() / "data" / "pluck-the-nimbo"; }

  std::vector<std::string> NamesInFolder() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  ListFolder scripts_;
  ListFolder root_;
  fs::path launcher_;
};

// Two launchers start on a first run. The first stalls right before it puts its copy of
// the shipped list of field 0 in place; meanwhile the second seeds the folder and its
// game saves Anna's time in that list. The first then finds the list there and leaves it.
TEST_F(LauncherCopiesTest, SeedingNeverReplacesAListMadeMeanwhile) {
  CopyOptions stalled = Options(kQuitScript);
  stalled.through = StoppedAt("renameat2");
  GameProcess first(root_.Path(), {launcher_.string()}, stalled);
  ASSERT_TRUE(first.WaitUntilStopped()) << first.Said();
  GameProcess second(root_.Path(), {launcher_.string()}, Options(WholeGameScript("Anna")));
  EXPECT_EQ(second.Finish(), 0) << second.Said();
  ASSERT_EQ(ReadBytes(Folder() / ListName(0)), ListWithAnna());
  first.Signal(SIGCONT);
  EXPECT_EQ(first.Finish(), 0) << first.Said();
  EXPECT_EQ(ReadBytes(Folder() / ListName(0)), ListWithAnna()) << "the shipped list was put back over Anna's time";
  for (int field = 1; field < kScoreFields; ++field) EXPECT_EQ(ReadBytes(Folder() / ListName(field)), ShippedList(field));
  EXPECT_EQ(NamesInFolder(), FiveListNames());
}

// A launcher killed between its copy and putting it in place leaves its passing file; the
// next launcher removes it, but not the passing file of a launcher still running.
TEST_F(LauncherCopiesTest, ThePassingFileOfAKilledLauncherIsRemoved) {
  CopyOptions killed = Options(kQuitScript);
  killed.through = StraceAround({"-e", "trace=renameat2", "-e", "inject=renameat2:signal=SIGKILL:when=1"}, "/dev/null");
  GameProcess doomed(root_.Path(), {launcher_.string()}, killed);
  doomed.Finish();
  std::vector<std::string> left = NamesInFolder();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("highsc0.dat.", 0), 0u) << left[0];
  EXPECT_EQ(left[0].substr(left[0].size() - 4), ".tmp") << left[0];
  const std::string still_running = "highsc1.dat." + std::to_string(getpid()) + ".tmp";
  WriteBytes(Folder() / still_running, "half a li");
  GameProcess next(root_.Path(), {launcher_.string()}, Options(kQuitScript));
  EXPECT_EQ(next.Finish(), 0) << next.Said();
  std::vector<std::string> expected = FiveListNames();
  expected.push_back(still_running);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesInFolder(), expected);
  EXPECT_EQ(ReadBytes(Folder() / ListName(0)), ShippedList(0));
}

struct HomeCase {
  const char* name;
  const char* home;           // empty: not set
  const char* xdg_data_home;  // empty: not set
  const char* message;
};

void PrintTo(const HomeCase& home, std::ostream* out) { *out << home.name; }

class NoDataFolderTest : public LauncherCopiesTest, public ::testing::WithParamInterface<HomeCase> {};

// Without an absolute folder from HOME or XDG_DATA_HOME the launcher stops, and says what
// each of them holds.
TEST_P(NoDataFolderTest, SaysWhatHomeAndDataHomeHold) {
  GameProcess launcher(root_.Path(), {launcher_.string()},
                       Options(kQuitScript, {{"HOME", GetParam().home}, {"XDG_DATA_HOME", GetParam().xdg_data_home}}));
  EXPECT_EQ(launcher.Finish(), 1);
  EXPECT_EQ(launcher.Said(), "Pluck the Nimbo: The best times have no folder: " + std::string(GetParam().message) + "\n");
  EXPECT_FALSE(fs::exists(Folder()));
}

INSTANTIATE_TEST_SUITE_P(
    Homes, NoDataFolderTest,
    ::testing::Values(HomeCase{"RelativeHome", "anna", "",
                               "HOME is the relative folder \"anna\" and XDG_DATA_HOME is not set, but one of them must "
                               "be an absolute folder."},
                      HomeCase{"RelativeDataHomeWithoutHome", "", "data",
                               "HOME is not set and XDG_DATA_HOME is the relative folder \"data\", but one of them must "
                               "be an absolute folder."},
                      HomeCase{"NeitherSet", "", "", "neither XDG_DATA_HOME nor HOME is set."}),
    [](const ::testing::TestParamInfo<HomeCase>& home) { return std::string(home.param.name); });

}  // namespace
}  // namespace nimbo::testing
