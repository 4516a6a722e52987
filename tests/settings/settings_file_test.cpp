// SPDX-License-Identifier: MIT
// The player's settings file: where it lives, what it holds, every way it can be bad, and
// how the run's changes reach it without losing a bad file or an option of the command line.
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/temporary_folder.h"

namespace nimbo::settings {
namespace {

namespace fs = std::filesystem;

// Puts files, links and folders into a temporary config folder, runs the settings code on them and
// compares both its answers and the disk with what is expected. SettingsFilePath picks the place
// from two environment values, LoadSettings returns settings together with warnings, and
// RunSettings lays the command line over them and saves when the player switches full screen or
// resizes. The tests put the file in place before they construct RunSettings, since its settings
// and warnings come from there. The player calls return the messages to show, so an empty list
// means there is nothing to tell. Contents is taken before and after a step to prove what changed
// on disk.
std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are on disk
// before the next line reads them. An existing file is replaced, and binary mode keeps line ends
// as given.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct PathCase {
  const char* name;
  // Null stands for an unset variable and differs from an empty one, though both lead to the home
  // folder.
  const char* xdg_config_home;
  const char* home;
  // No value means there is no place to keep settings.
  std::optional<fs::path> file;
};

class SettingsFilePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsFilePathTest, FollowsTheDesktopsRules) {
  EXPECT_EQ(SettingsFilePath(GetParam().xdg_config_home, GetParam().home), GetParam().file);
}

// An absolute config home wins. Unset, empty or relative, it is passed over for .config in the
// home folder, and a relative home is as useless as none, because a relative path would depend on
// where the game was started.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFilePathTest,
    ::testing::Values(PathCase{"ConfigHomeWins", "/config", "/home/anna", fs::path("/config/pluck-the-nimbo/settings.ini")},
                      PathCase{"UnsetConfigHome", nullptr, "/home/anna", fs::path("/home/anna/.config/pluck-the-nimbo/settings.ini")},
                      PathCase{"EmptyConfigHome", "", "/home/anna", fs::path("/home/anna/.config/pluck-the-nimbo/settings.ini")},
                      PathCase{"RelativeConfigHome", "config", "/home/anna", fs::path("/home/anna/.config/pluck-the-nimbo/settings.ini")},
                      PathCase{"NeitherSet", nullptr, nullptr, std::nullopt},
                      PathCase{"RelativeHome", nullptr, "anna", std::nullopt}),
    [](const ::testing::TestParamInfo<PathCase>& param_info) { return std::string(param_info.param.name); });

// A config folder of the test's own, with the settings file's place in it.
class SettingsFolder {
 public:
  // Makes the folder but not the file. Tests about a missing folder have to remove it first.
  SettingsFolder() { fs::create_directories(file_.parent_path()); }
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  const fs::path& Root() const { return root_; }
  const fs::path& File() const { return file_; }
  // The suffix is added to the whole name as text, giving settings.ini.bad in the same folder;
  // joining paths would make a new level instead.
  fs::path Kept() const { return fs::path(file_.string() + ".bad"); }
  std::string Quoted() const { return "\"" + file_.string() + "\""; }

  // Every name under the root with its kind and contents, to show what changed. Links are
  // not followed: one may lead to itself.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    // The root itself is not listed, but the folder inside it is: with one settings file in place
    // the map has two entries.
    AddContents(root_, contents);
    return contents;
  }

 private:
  void AddContents(const fs::path& folder, std::map<std::string, std::string>& contents) const {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      // Reads the status of the entry itself, not of what a link leads to. The plain status would
      // fail on the link that leads to itself.
      const fs::file_status status = fs::symlink_status(entry.path());
      // Remains for a FIFO, which is never opened here: reading one without a writer would block
      // the test.
      std::string what = "(something else)";
      if (fs::is_symlink(status)) {
        what = "(link to " + fs::read_symlink(entry.path()).string() + ")";
      } else if (fs::is_directory(status)) {
        what = "(folder)";
        AddContents(entry.path(), contents);
      } else if (fs::is_regular_file(status)) {
        what = Read(entry.path());
      }
      // Names are relative to the root and sorted by the map, so two snapshots compare equal
      // whatever order the folder is listed in.
      contents[entry.path().lexically_relative(root_).string()] = what;
    }
  }

  // These three members must stay in this order. Members are initialised as declared, and the root
  // is taken from the folder and the file from the root.
  nimbo::testing::TemporaryFolder folder_{"nimbo-settings"};
  const fs::path root_ = folder_.Path();
  const fs::path file_ = root_ / "pluck-the-nimbo" / "settings.ini";
};

// The exact bytes of a saved file, comments included, so a change to the wording or order of what
// is written has to be made here too. No [board] section appears, as the saved settings name no
// board.
const std::string kWrittenFile =
    "# The settings of Pluck the Nimbo. The game writes this file when you switch between\n"
    "# window and full screen (F11) or resize the window; see man 6 pluck-the-nimbo.\n"
    "\n"
    "[window]\n"
    "fullscreen = true\n"
    "width = 1001\n"
    "height = 777\n"
    "\n"
    "[sound]\n"
    "enabled = false\n"
    "volume = 40\n";

TEST(SettingsFileTest, ReadsWhatItWritesAndWhatAPlayerWouldType) {
  SettingsFolder folder;
  // The values differ from the defaults, so a setting that was not written or not read back would
  // show up in the comparison.
  const Settings chosen{true, WindowSize{1001, 777}, false, 40};
  ASSERT_EQ(SaveSettings(folder.File(), chosen, false).fault, "");
  EXPECT_EQ(Read(folder.File()), kWrittenFile);
  LoadedSettings loaded = LoadSettings(folder.File());
  EXPECT_EQ(loaded.settings, chosen);
  EXPECT_TRUE(loaded.warnings.empty());

  // One text gathers the liberties a player may take: a byte order mark, Windows line ends, a
  // comment after a value, capitals in names and values, a colon for the equals sign, and yes and
  // off for true and false. The volume of 0 checks that the lowest value is not taken for a
  // missing one.
  Write(folder.File(), "\xEF\xBB\xBF; typed by hand\r\n[Window]\r\n  FullScreen=Yes ; at last\r\nWIDTH : 640\r\nheight=480\r\n"
                       "[sound]\r\nenabled = off\r\nvolume = 0\r\n");
  loaded = LoadSettings(folder.File());
  EXPECT_EQ(loaded.settings, (Settings{true, WindowSize{640, 480}, false, 0}));
  EXPECT_TRUE(loaded.warnings.empty()) << loaded.warnings.front();
}

TEST(SettingsFileTest, AMissingFileGivesTheDefaultsWithoutAWordAndIsNotMade) {
  SettingsFolder folder;
  const LoadedSettings loaded = LoadSettings(folder.File());
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_TRUE(loaded.warnings.empty());
  // Starting a run must not create the file either; it appears with the first change.
  RunSettings run(folder.File(), CommandLine{});
  EXPECT_EQ(run.ForThisRun(), Settings{});
  EXPECT_FALSE(fs::exists(folder.File()));
}

// A bad settings file: what stands there, the warnings it gives (with FILE for the file's
// name in quotes), and the settings used.
struct BadCase {
  const char* name;
  // A function rather than a text, because some cases put a link, a folder or a FIFO in the file's
  // place. It receives the folder because the path is known only once the test runs.
  std::function<void(const SettingsFolder&)> put;
  std::vector<std::string> warnings;
  // Cases name just the settings that survive; the others keep their defaults.
  Settings used;
};

// Without this a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const BadCase& bad, std::ostream* out) { *out << bad.name; }

std::function<void(const SettingsFolder&)> Text(const std::string& bytes) {
  // The bytes are captured by value, since the function is kept in the table long after the
  // argument is gone.
  return [bytes](const SettingsFolder& folder) { Write(folder.File(), bytes); };
}

std::string Replaced(std::string text, const std::string& file) {
  const std::size_t at = text.find("FILE");
  // Swaps the four letters of the first FILE for the quoted path. A text without the word comes
  // back unchanged.
  if (at != std::string::npos) text.replace(at, 4, file);
  return text;
}

// A fault costs as little as it can. A bad line loses itself, so volume = 30 survives the bad
// truth value above it. Width and height stand or fall together: width = 100 also discards the
// good height 777. A file that is not text or is too large loses everything, even a readable
// fullscreen = true. Some literals are split, as in "\x7F" "ELF", because E is a hex digit and
// would be read into the escape; the zero bytes are appended separately because a C string would
// end at them.
const BadCase kBadCases[] = {
    {"UnknownKey", Text("[window]\nfullscreen = true\ncolour = red\n"),
     {"FILE, line 3: there is no setting \"colour\" in [window]; it is left out."}, {.fullscreen = true}},
    {"UnknownSection", Text("[video]\nwidth = 800\n"), {"FILE, line 2: there is no setting \"width\" in [video]; it is left out."}, {}},
    {"KeyBeforeAnySection", Text("fullscreen = true\n"),
     {"FILE, line 1: there is no setting \"fullscreen\" before the first [section]; it is left out."}, {}},
    {"BadTruth", Text("[window]\nfullscreen = maybe\n[sound]\nvolume = 30\n"),
     {"FILE, line 2: \"maybe\" is not a value of fullscreen, which is true or false; the game starts in a window."},
     {.volume = 30}},
    {"BadSoundTruth", Text("[sound]\nenabled = loud\n"),
     {"FILE, line 2: \"loud\" is not a value of enabled, which is true or false; the tunes play."}, {}},
    {"VolumeTooHigh", Text("[sound]\nvolume = 150\nenabled = false\n"),
     {"FILE, line 2: \"150\" is not a value of volume, which is a whole number from 0 to 100; the tunes play at full "
      "volume, 100."},
     {.sound = false}},
    {"WidthTooSmall", Text("[window]\nwidth = 100\nheight = 777\n"),
     {"FILE, line 2: \"100\" is not a value of width, which is a whole number from 320 to 16384; the window opens at "
      "its usual size."},
     {}},
    {"HeightNotANumber", Text("[window]\nwidth = 1001\nheight = 7x7\n"),
     {"FILE, line 3: \"7x7\" is not a value of height, which is a whole number from 240 to 16384; the window opens at "
      "its usual size."},
     {}},
    {"HalfASize", Text("[window]\nfullscreen = false\nheight = 777\n"),
     {"FILE, line 3: height is set without width; the window opens at its usual size."}, {}},
    {"NotASettingAtAll", Text("[window]\nfullscreen true\nwidth = 1001\nheight = 777\n"),
     {"FILE, line 2: the line is neither a setting (name = value) nor a [section]; it is left out."},
     {.window_size = WindowSize{1001, 777}}},
    {"LineTooLong", Text("[window]\nfullscreen = " + std::string(300, 'x') + "\nwidth = 1001\nheight = 777\n"),
     {"FILE, line 2: the line is too long to be a setting; it is left out."}, {.window_size = WindowSize{1001, 777}}},
    {"NotText", Text(std::string("[window]\nfullscreen = true\n\x7F" "ELF\x02\x01") + std::string(2, '\0')),
     {"FILE is not a text file: line 3 holds bytes that no text holds; the defaults are used."}, {}},
    {"NotUtf8", Text("[window]\nfullscreen = true\n; Gr\xF6\xDF" "e\n"),
     {"FILE is not a text file: line 3 holds bytes that no text holds; the defaults are used."}, {}},
    // A link that leads to itself cannot be opened, not even by root.
    {"Unreadable", [](const SettingsFolder& folder) { fs::create_symlink("settings.ini", folder.File()); },
     {"FILE could not be read: Too many levels of symbolic links; the defaults are used."}, {}},
    {"AFolderInItsPlace", [](const SettingsFolder& folder) { fs::create_directory(folder.File()); },
     {"FILE is a folder, not a settings file; the defaults are used."}, {}},
    {"AFifoInItsPlace", [](const SettingsFolder& folder) { mkfifo(folder.File().c_str(), 0644); },
     {"FILE is not a plain file, so not a settings file; the defaults are used."}, {}},
    {"BoardAtNoHttpAddress", Text("[board]\naddress = https://board.example\n"),
     {"FILE, line 2: \"https://board.example\" is not a value of address, which is an address such as "
      "http://127.0.0.1:8023; no daily game is sent."},
     {}},
    {"FarTooLarge", Text("[window]\nfullscreen = true\n" + std::string(70'000, '\n')),
     {"FILE is far too large to be a settings file; the defaults are used."}, {}},
};

class BadSettingsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSettingsTest, WarnsNamingTheFileAndLineUsesTheDefaultsAndChangesNothing) {
  SettingsFolder folder;
  GetParam().put(folder);
  // Taken after the bad file is in place, so that the comparison at the end covers that file as
  // well.
  const auto before = folder.Contents();
  std::vector<std::string> expected;
  // The temporary folder has a new path in each test, so the expected warnings can be completed
  // only here.
  for (const std::string& warning : GetParam().warnings) expected.push_back(Replaced(warning, folder.Quoted()));

  const LoadedSettings loaded = LoadSettings(folder.File());
  EXPECT_EQ(loaded.warnings, expected);
  EXPECT_EQ(loaded.settings, GetParam().used);
  // A whole run in which the player changes nothing leaves the file as it is.
  const RunSettings run(folder.File(), CommandLine{});
  // RunSettings must pass on the same warnings and settings as a direct load when the command line
  // is empty.
  EXPECT_EQ(run.Warnings(), expected);
  EXPECT_EQ(run.ForThisRun(), GetParam().used);
  EXPECT_EQ(folder.Contents(), before);
}

// Once the player changes a setting, the bad file is kept beside the new one.
TEST_P(BadSettingsTest, IsKeptAsBadBeforeTheFirstSave) {
  SettingsFolder folder;
  GetParam().put(folder);
  auto before = folder.Contents();
  RunSettings run(folder.File(), CommandLine{});
  // The switch triggers the save, and the message names the kept file. An unexpected failure to
  // save would give another text and fail here.
  EXPECT_EQ(run.PlayerSwitchedFullscreen(true),
            std::vector<std::string>{"The old settings, which could not all be read, are kept in \"" +
                                     folder.Kept().string() + "\"."});
  const auto after = folder.Contents();
  // What stood in the file's place, now under the kept name, whatever it was.
  for (const auto& [name, what] : before) {
    std::string kept_name = name;
    // Puts .bad after the file name and leaves anything behind it alone, so a folder kept as a
    // whole would have its inner paths renamed too. Other entries keep their names.
    if (name.starts_with("pluck-the-nimbo/settings.ini")) kept_name.insert(std::string("pluck-the-nimbo/settings.ini").size(), ".bad");
    ASSERT_TRUE(after.contains(kept_name)) << kept_name;
    // A link is compared by its target and a folder by its kind, so the thing itself must have
    // been moved, not a copy of what it led to.
    EXPECT_EQ(after.at(kept_name), what) << kept_name;
  }
  // The new file holds what could be read plus the change: after the bad truth value, volume 30
  // and full screen.
  Settings saved = GetParam().used;
  saved.fullscreen = true;
  EXPECT_EQ(LoadSettings(folder.File()).settings, saved);
  EXPECT_TRUE(LoadSettings(folder.File()).warnings.empty());
  // The next change writes over the game's own file.
  EXPECT_TRUE(run.PlayerResized({800, 600}).empty());
  // A second save that kept another file would add an entry. Here the count stays at the folder,
  // the new file and the kept one.
  EXPECT_EQ(folder.Contents().size(), after.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSettingsTest, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& param_info) { return std::string(param_info.param.name); });

TEST(SettingsFileTest, AnOlderKeptFileIsNeverOverwritten) {
  SettingsFolder folder;
  Write(folder.File(), "[window]\ncolour = red\n");
  // Occupies the name the bad file would be moved to, so keeping it must fail.
  Write(folder.Kept(), "the older bad file");
  const auto before = folder.Contents();
  RunSettings run(folder.File(), CommandLine{});
  const std::vector<std::string> told = run.PlayerSwitchedFullscreen(true);
  ASSERT_EQ(told.size(), 1u);
  // Both files are worth more than the new setting, so the save is given up: the older kept file
  // is not replaced, and the current file is not overwritten without being kept.
  EXPECT_EQ(told.front(), "The settings could not be saved in " + folder.Quoted() +
                              ": the old file, which could not all be read, could not be kept as \"" +
                              folder.Kept().string() + "\": File exists. It stays as it was.");
  EXPECT_EQ(folder.Contents(), before);
}

TEST(SettingsFileTest, AnOptionOfTheCommandLineHoldsForTheRunAndNeverReachesTheFile) {
  SettingsFolder folder;
  Write(folder.File(), "[window]\nfullscreen = true\n[sound]\nenabled = true\nvolume = 70\n");
  CommandLine line;
  // Opposes the file's value, which makes it visible which of the two is used. The same goes for
  // the sound.
  line.fullscreen = false;
  line.no_sound = true;
  RunSettings run(folder.File(), line);
  EXPECT_EQ(run.ForThisRun(), (Settings{false, std::nullopt, false, 70}));
  EXPECT_TRUE(run.PlayerResized({1001, 777}).empty());
  // The resize saves the size alone. Full screen and sound are written as the file had them,
  // although this run uses neither.
  EXPECT_EQ(LoadSettings(folder.File()).settings, (Settings{true, WindowSize{1001, 777}, true, 70}));
  EXPECT_EQ(run.ForThisRun(), (Settings{false, WindowSize{1001, 777}, false, 70}));

  // Switched by the player, full screen is theirs to keep.
  EXPECT_TRUE(run.PlayerSwitchedFullscreen(true).empty());
  EXPECT_TRUE(run.PlayerSwitchedFullscreen(false).empty());
  // Switching on and off again leaves false in the file, where the option alone had left true. The
  // sound was never changed by the player and stays true there.
  EXPECT_EQ(LoadSettings(folder.File()).settings, (Settings{false, WindowSize{1001, 777}, true, 70}));
}

// The board is the player's to agree to in the file and to withdraw from there; the
// command line chooses another for one run, or none, and the file keeps its own.
TEST(SettingsFileTest, TheBoardStaysInTheFileAndTheCommandLineChoosesForOneRun) {
  SettingsFolder folder;
  Write(folder.File(), "[board]\naddress = http://board.example:8023\n");
  EXPECT_EQ(LoadSettings(folder.File()).settings.board, "http://board.example:8023");
  CommandLine off;
  // This turns the board off for the run and is separate from the address, which stays unset here.
  off.no_board = true;
  RunSettings run(folder.File(), off);
  EXPECT_EQ(run.ForThisRun().board, std::nullopt);
  EXPECT_TRUE(run.PlayerSwitchedFullscreen(true).empty());
  // The switch wrote the file anew while this run had no board, so the address must come from the
  // file's settings and not from the run's. The leading line break makes sure the section starts a
  // line.
  EXPECT_NE(Read(folder.File()).find("\n[board]\naddress = http://board.example:8023\n"), std::string::npos);
  CommandLine other;
  other.board = "http://127.0.0.1:9";
  EXPECT_EQ(RunSettings(folder.File(), other).ForThisRun().board, "http://127.0.0.1:9");
  EXPECT_EQ(LoadSettings(folder.File()).settings.board, "http://board.example:8023");
  // A new run without options returns to the file's board, which shows that neither of the earlier
  // runs left its choice behind.
  EXPECT_EQ(RunSettings(folder.File(), CommandLine{}).ForThisRun().board, "http://board.example:8023");
}

TEST(SettingsFileTest, TheFirstChangeMakesTheFolderAndLeavesNothingElse) {
  SettingsFolder folder;
  // This removes the folder only because it is still empty.
  fs::remove(folder.File().parent_path());
  RunSettings run(folder.File(), CommandLine{});
  EXPECT_TRUE(run.PlayerSwitchedFullscreen(true).empty());
  EXPECT_EQ(folder.Contents().size(), 2u);  // the folder and the file
  EXPECT_EQ(LoadSettings(folder.File()).settings, Settings{.fullscreen = true});
}

TEST(SettingsFileTest, ALinkedFileIsWrittenWhereItLeadsAndTheLinkStays) {
  SettingsFolder folder;
  fs::create_directories(folder.Root() / "dotfiles");
  Write(folder.Root() / "dotfiles" / "nimbo.ini", "[window]\nfullscreen = false\n");
  // The target is relative to the folder that holds the link, not to the folder the test runs in,
  // so it leads up to the root and into dotfiles.
  fs::create_symlink("../dotfiles/nimbo.ini", folder.File());
  RunSettings run(folder.File(), CommandLine{});
  EXPECT_TRUE(run.PlayerSwitchedFullscreen(true).empty());
  // Replacing the file under its own name would put a plain file where the link was and leave the
  // linked one with the old value. This line and the next rule out both.
  EXPECT_TRUE(fs::is_symlink(folder.File()));
  EXPECT_EQ(LoadSettings(folder.Root() / "dotfiles" / "nimbo.ini").settings, Settings{.fullscreen = true});
}

TEST(SettingsFileTest, ASaveThatCannotBeMadeIsToldAndChangesNothing) {
  SettingsFolder folder;
  fs::remove(folder.File().parent_path());
  // With a plain file under the folder's name, the folder can neither be found nor made, which
  // fails for any user, root included.
  Write(folder.File().parent_path(), "a file where the folder belongs");
  const auto before = folder.Contents();
  RunSettings run(folder.File(), CommandLine{});
  const std::vector<std::string> told = run.PlayerSwitchedFullscreen(true);
  ASSERT_EQ(told.size(), 1u);
  // Only the beginning is compared, as the system's reason follows it.
  EXPECT_TRUE(told.front().starts_with("The settings could not be saved in " + folder.Quoted() +
                                       ": its folder cannot be made: "))
      << told.front();
  EXPECT_EQ(folder.Contents(), before);
  EXPECT_TRUE(run.ForThisRun().fullscreen);  // the run goes on in full screen all the same
}

TEST(SettingsFileTest, WithoutAHomeTheSettingsAreNotKeptAndThatIsToldOnce) {
  // No path is given, so the run starts from the defaults.
  RunSettings run(std::nullopt, CommandLine{});
  EXPECT_EQ(run.ForThisRun(), Settings{});
  EXPECT_EQ(run.PlayerSwitchedFullscreen(true),
            std::vector<std::string>{"The settings cannot be kept: neither XDG_CONFIG_HOME nor HOME is set."});
  // The second change cannot be kept either, but the player has been told already and gets no
  // further message.
  EXPECT_TRUE(run.PlayerResized({800, 600}).empty());
}

TEST(SettingsFileTest, ARelativeHomeIsNamedAsTheReasonTheSettingsAreNotKept) {
  ASSERT_FALSE(SettingsFilePath("config", "home"));
  // The reason is made from the same two values as the missing path. Without it the message would
  // say that neither variable is set, which is wrong here: both are set, but relative.
  RunSettings run(SettingsFilePath("config", "home"), CommandLine{}, WhyNoSettingsFile("config", "home"));
  EXPECT_EQ(run.PlayerSwitchedFullscreen(true),
            std::vector<std::string>{"The settings cannot be kept: HOME is the relative folder \"home\" and "
                                     "XDG_CONFIG_HOME is the relative folder \"config\", but one of them must be "
                                     "an absolute folder."});
}

}  // namespace
}  // namespace nimbo::settings
