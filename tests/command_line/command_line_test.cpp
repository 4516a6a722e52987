// SPDX-License-Identifier: MIT
// The command line of both programs as a player meets it, on the built programs installed
// into a folder of the test's own and run without a display: each option and each bad
// one, with what it prints on the standard output and error and its exit status. Help,
// version and a refusal open no window and touch no file, even in a read-only home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace nimbo::testing {
namespace {

namespace fs = std::filesystem;

enum class Which { Game, Launcher };

std::string ProgramName(Which which) { return which == Which::Game ? "nimbo" : "pluck-the-nimbo"; }

std::string Usage(Which which) {
  const std::string data_dir = which == Which::Game
                                   ? "      --data-dir DIR    play with the best-times lists in DIR, which must\n"
                                     "                        hold all five\n"
                                   : "      --data-dir DIR    play with the best-times lists in DIR, made when\n"
                                     "                        missing and given the shipped lists it lacks\n";
  return "Usage: " + ProgramName(which) +
         " [OPTION]...\n"
         "Catch the wandering runner in a walled field: a small arcade game.\n"
         "\n"
         "  -h, --help            show this help and leave\n"
         "  -V, --version         show the version and the licence and leave\n"
         "      --fullscreen      start in full screen, for this run only\n"
         "      --window          start in a window, for this run only\n"
         "      --no-sound        play no tunes in this run\n" +
         data_dir +
         "      --daily           play today's runner: the same game for everyone\n"
         "                        today\n"
         "      --board URL       send this run's daily games to the board at URL;\n"
         "                        off sends nothing\n"
         "\n"
         "Full screen, the window's size and the sound are kept in\n"
         "$XDG_CONFIG_HOME/pluck-the-nimbo/settings.ini, by default\n"
         "~/.config/pluck-the-nimbo/settings.ini. In the game F11 or Alt+Enter switches\n"
         "between window and full screen. A board set there as\n"
         "[board] address = URL receives every daily game until the line is removed.\n"
         "See man 6 pluck-the-nimbo.\n";
}

std::string Version(Which which) {
  return ProgramName(which) + " (Pluck the Nimbo) " NIMBO_VERSION
                              "\n"
                              "Copyright 2026 The Pluck the Nimbo developers\n"
                              "Licence: MIT (Expat) <https://opensource.org/license/mit>\n"
                              "This is free software: you are free to change and pass it on.\n"
                              "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string Refusal(Which which, const std::string& why) {
  return ProgramName(which) + ": " + why + "\nTry '" + ProgramName(which) + " --help' for more information.\n";
}

constexpr char kNoDisplay[] = "Pluck the Nimbo: no display to open the window on\n";

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  // What the program writes, for each program.
  std::string (*output)(Which);
  std::string (*errors)(Which);
  // Help, version and refusals must not touch the home: it is read-only for them.
  bool read_only_home;
};

std::string Nothing(Which) { return ""; }
std::string NoDisplay(Which) { return kNoDisplay; }

const Case kCases[] = {
    {"Help", {"--help"}, 0, Usage, Nothing, true},
    {"ShortHelp", {"-h"}, 0, Usage, Nothing, true},
    {"HelpBeforeAnythingElse", {"--window", "--help", "--no-sound"}, 0, Usage, Nothing, true},
    {"Version", {"--version"}, 0, Version, Nothing, true},
    {"ShortVersion", {"-V"}, 0, Version, Nothing, true},
    {"UnknownOption", {"--bogus"}, 2, Nothing, [](Which w) { return Refusal(w, "unknown option '--bogus'"); }, true},
    {"UnknownOptionWithAValue", {"--colour=red"}, 2, Nothing,
     [](Which w) { return Refusal(w, "unknown option '--colour'"); }, true},
    {"UnknownShortOption", {"-x"}, 2, Nothing, [](Which w) { return Refusal(w, "unknown option '-x'"); }, true},
    {"UnknownOptionAfterAGoodOne", {"--no-sound", "-f"}, 2, Nothing,
     [](Which w) { return Refusal(w, "unknown option '-f'"); }, true},
    {"DataDirWithoutItsFolder", {"--data-dir"}, 2, Nothing,
     [](Which w) { return Refusal(w, "option '--data-dir' needs a folder: --data-dir DIR"); }, true},
    {"DataDirWithAnEmptyFolder", {"--data-dir="}, 2, Nothing,
     [](Which w) { return Refusal(w, "option '--data-dir' needs a folder: --data-dir DIR"); }, true},
    {"HelpWithAValue", {"--help=please"}, 2, Nothing,
     [](Which w) { return Refusal(w, "option '--help' takes no value"); }, true},
    {"NoSoundWithAValue", {"--no-sound=yes"}, 2, Nothing,
     [](Which w) { return Refusal(w, "option '--no-sound' takes no value"); }, true},
    {"BoardWithoutItsAddress", {"--board"}, 2, Nothing,
     [](Which w) { return Refusal(w, "option '--board' needs the board's address: --board URL"); }, true},
    {"BoardAtNoHttpAddress", {"--board", "ftp://127.0.0.1/x"}, 2, Nothing,
     [](Which w) {
       return Refusal(w, "option '--board' needs an address such as http://127.0.0.1:8023, or off, not 'ftp://127.0.0.1/x'");
     },
     true},
    {"BoardAtAnAddressWithABlank", {"--board=http://a b"}, 2, Nothing,
     [](Which w) { return Refusal(w, "option '--board' needs an address such as http://127.0.0.1:8023, or off, not 'http://a b'"); },
     true},
    {"AnArgumentThatIsNoOption", {"highsc0.dat"}, 2, Nothing,
     [](Which w) { return Refusal(w, "unexpected argument 'highsc0.dat': the game takes only options"); }, true},
    // The options of a run are taken, and the run goes as far as it can without a display.
    {"Fullscreen", {"--fullscreen"}, 1, Nothing, NoDisplay, false},
    {"Window", {"--window"}, 1, Nothing, NoDisplay, false},
    {"NoSound", {"--no-sound"}, 1, Nothing, NoDisplay, false},
    {"AllOfThem", {"--fullscreen", "--window", "--no-sound", "--data-dir", "lists"}, 1, Nothing, NoDisplay, false},
    {"AbbreviatedAsGetoptAllows", {"--full", "--no"}, 1, Nothing, NoDisplay, false},
    {"TodaysRunnerSentToABoard", {"--daily", "--board", "http://127.0.0.1:9/nimbo"}, 1, Nothing, NoDisplay, false},
    {"TodaysRunnerSentNowhere", {"--daily", "--board=off"}, 1, Nothing, NoDisplay, false},
};

struct ProgramCase {
  Which which;
  Case line;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << ProgramName(c.which) << " " << c.line.name; }

std::vector<ProgramCase> AllCases() {
  std::vector<ProgramCase> cases;
  for (const Which which : {Which::Game, Which::Launcher}) {
    for (const Case& line : kCases) cases.push_back({which, line});
  }
  return cases;
}

// Both programs installed as the installation lays them out, so that the launcher finds
// the game and the shipped lists from its own folder.
class Installation {
 public:
  Installation() {
    launcher_ = root_ / "bin" / "pluck-the-nimbo";
    game_ = (launcher_.parent_path() / NIMBO_GAME_FROM_LAUNCHER).lexically_normal();
    const fs::path shipped = (launcher_.parent_path() / NIMBO_SHIPPED_FROM_LAUNCHER).lexically_normal();
    for (const fs::path& folder : {launcher_.parent_path(), game_.parent_path(), shipped}) fs::create_directories(folder);
    fs::copy_file(NIMBO_LAUNCHER, launcher_);
    fs::copy_file(NIMBO_GAME, game_);
    for (int field = 0; field < 5; ++field) {
      const std::string list = "highsc" + std::to_string(field) + ".dat";
      fs::copy_file(fs::path(NIMBO_SOURCE_DIR) / "assets" / list, shipped / list);
    }
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const fs::path& Program(Which which) const { return which == Which::Game ? game_ : launcher_; }

 private:
  TemporaryFolder folder_{"nimbo-command-line"};
  const fs::path root_ = folder_.Path();
  fs::path launcher_;
  fs::path game_;
};

// Every path under the folder with its kind, size, permissions and time: a change shows.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat status {};
    lstat(entry.path().c_str(), &status);
    snapshot[entry.path().string()] = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
                                      std::to_string(status.st_mtim.tv_sec) + "." +
                                      std::to_string(status.st_mtim.tv_nsec);
  }
  return snapshot;
}

class CommandLineTest : public ::testing::TestWithParam<ProgramCase> {
 protected:
  static void SetUpTestSuite() { installation_ = new Installation; }
  static void TearDownTestSuite() {
    delete installation_;
    installation_ = nullptr;
  }

  void SetUp() override {
    home_ = root_ / "home";
    work_ = root_ / "work";
    fs::create_directories(home_ / ".config");
    // As in a desktop session, which has one; Wayland's library complains without it.
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(work_ / "lists");
    for (int field = 0; field < 5; ++field) {
      std::ofstream(work_ / "lists" / ("highsc" + std::to_string(field) + ".dat")) << "";
    }
  }
  void TearDown() override {
    for (const fs::path& folder : {home_, work_}) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  }

  std::vector<std::string> Environment() const {
    return {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (root_ / "runtime").string()};
  }

  static Installation* installation_;
  TemporaryFolder folder_{"nimbo-run"};
  const fs::path root_ = folder_.Path();
  fs::path home_;
  fs::path work_;
};

Installation* CommandLineTest::installation_ = nullptr;

TEST_P(CommandLineTest, AnswersAsALinuxProgram) {
  const ProgramCase& c = GetParam();
  if (c.line.read_only_home) {
    // Read-only for an ordinary user; for root, who may write anyway, the snapshot tells.
    fs::permissions(home_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  }
  const auto home_before = Snapshot(root_);

  std::vector<std::string> arguments{installation_->Program(c.which).string()};
  arguments.insert(arguments.end(), c.line.arguments.begin(), c.line.arguments.end());
  ChildProcess program({arguments, work_, Environment()});
  ASSERT_TRUE(program.WaitForEnd()) << "the program did not end";

  EXPECT_EQ(program.ExitStatus(), c.line.status);
  EXPECT_EQ(program.Output(), c.line.output(c.which));
  EXPECT_EQ(program.Errors(), c.line.errors(c.which));
  if (c.line.read_only_home) {
    EXPECT_EQ(Snapshot(root_), home_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<ProgramCase>& param_info) {
                           return (param_info.param.which == Which::Game ? std::string("Game_") : std::string("Launcher_")) +
                                  param_info.param.line.name;
                         });

// The data folder of the command line: the game plays in it as it is, the launcher makes
// it first and gives it the shipped lists.
TEST_F(CommandLineTest, TheGameFindsNoFolderThatIsNotThere) {
  ChildProcess game({{installation_->Program(Which::Game).string(), "--data-dir", "Spiele/Größte"}, work_,
                     Environment()});
  ASSERT_TRUE(game.WaitForEnd());
  EXPECT_EQ(game.ExitStatus(), 1);
  EXPECT_EQ(game.Errors(), "Pluck the Nimbo: The game cannot play in \"Spiele/Größte\": No such file or directory.\n");
}

TEST_F(CommandLineTest, TheLauncherMakesTheFolderAndGivesItTheShippedLists) {
  ChildProcess launcher({{installation_->Program(Which::Launcher).string(), "--data-dir", "Spiele/Größte"}, work_,
                         Environment()});
  ASSERT_TRUE(launcher.WaitForEnd());
  EXPECT_EQ(launcher.ExitStatus(), 1);
  EXPECT_EQ(launcher.Errors(), kNoDisplay);
  for (int field = 0; field < 5; ++field) {
    EXPECT_TRUE(fs::is_regular_file(work_ / "Spiele" / "Größte" / ("highsc" + std::to_string(field) + ".dat")));
  }
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

}  // namespace
}  // namespace nimbo::testing
