// SPDX-License-Identifier: MIT
// The settings that stay, tried on the game itself in its real window on a private X
// server with a window manager that carries out full screen: F11 or a resize, leave,
// start again, and the window is as the player left it; an option of the command line
// holds for its run and leaves the file as it was; bad settings are told, the defaults
// used and the file kept. And a message that names a folder with non-ASCII letters shows
// them exactly, on the terminal and in a message box.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "support/x_server.h"

namespace nimbo {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::TemporaryFolder;

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(20);

// The private X server's screen, and the window's size there when the player has chosen
// none: the largest multiple of 320 x 240 within four fifths of it.
constexpr Place kScreen{0, 0, 1280, 1024};
constexpr int kUsualWidth = 960;
constexpr int kUsualHeight = 720;

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Waits until the condition holds, looking every 10 ms until the deadline.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto give_up = Clock::now() + kDeadline;
  while (!condition()) {
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string Shown(const Place& place) {
  return std::to_string(place.width) + " x " + std::to_string(place.height) + " at " + std::to_string(place.x) + "," +
         std::to_string(place.y);
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(manager_.Running());
    ASSERT_TRUE(x_.Open());
    lists_ = root_ / "lists";
    fs::create_directories(lists_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    for (int field = 0; field < 5; ++field) {
      const std::string list = "highsc" + std::to_string(field) + ".dat";
      fs::copy_file(fs::path(NIMBO_SOURCE_DIR) / "assets" / list, lists_ / list);
    }
    settings_file_ = *settings::SettingsFilePath((root_ / "config").c_str(), nullptr);
  }

  std::unique_ptr<ChildProcess> StartGame(const std::vector<std::string>& options = {}, const fs::path& folder = {},
                                          long file_size_limit = -1) {
    std::vector<std::string> arguments{NIMBO_GAME};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(ChildProcess::Start{
        arguments, folder.empty() ? lists_ : folder,
        {"DISPLAY=" + server_.Display(), "SDL_AUDIODRIVER=dummy", "HOME=" + (root_ / "home").string(),
         "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_RUNTIME_DIR=" + (root_ / "runtime").string()},
        file_size_limit});
  }

  // The game's window once it is there and has come to the place expected.
  XWindow WindowAt(const Place& expected) {
    XWindow window = 0;
    Place place;
    const bool there = Eventually([&] {
      const std::vector<XWindow> windows = x_.GameWindows();
      if (windows.size() != 1) return false;
      window = windows.front();
      place = x_.PlaceOf(window);
      return place == expected;
    });
    EXPECT_TRUE(there) << "the window is " << (window == 0 ? "not there" : Shown(place)) << ", not " << Shown(expected);
    return window;
  }

  static Place Centred(int width, int height) {
    return {(kScreen.width - width) / 2, (kScreen.height - height) / 2, width, height};
  }

  // Leaves as a player does, by closing the window; the game saves and ends.
  void Leave(ChildProcess& game, XWindow window) {
    x_.Close(window);
    ASSERT_TRUE(game.WaitForEnd()) << "the game did not end";
    EXPECT_EQ(game.ExitStatus(), 0) << game.Errors();
  }

  settings::Settings InFile() const { return settings::LoadSettings(settings_file_).settings; }

  PrivateXServer server_;
  FullscreenWindowManager manager_{server_.Display()};
  XLook x_{server_.Display()};
  TemporaryFolder folder_{"nimbo-settings-window"};
  const fs::path root_ = folder_.Path();
  fs::path lists_;
  fs::path settings_file_;
};

TEST_F(SettingsWindowTest, FullScreenStaysForTheNextStart) {
  auto game = StartGame();
  XWindow window = WindowAt(Centred(kUsualWidth, kUsualHeight));
  EXPECT_FALSE(fs::exists(settings_file_)) << "written before the player changed anything";
  x_.PressKey(window, "F11");
  WindowAt(kScreen);
  EXPECT_TRUE(Eventually([&] { return InFile().fullscreen; })) << Read(settings_file_);
  Leave(*game, window);

  game = StartGame();
  window = WindowAt(kScreen);
  EXPECT_TRUE(x_.MarkedFullscreen(window));
  // Back in a window, at the size it had before.
  x_.PressKey(window, "F11");
  WindowAt(Centred(kUsualWidth, kUsualHeight));
  EXPECT_TRUE(Eventually([&] { return !InFile().fullscreen; })) << Read(settings_file_);
  Leave(*game, window);
  EXPECT_EQ(game->Errors(), "");
}

TEST_F(SettingsWindowTest, TheSizeAPlayerGivesTheWindowStaysForTheNextStart) {
  auto game = StartGame();
  XWindow window = WindowAt(Centred(kUsualWidth, kUsualHeight));
  // A resize that comes to rest is kept while the game goes on.
  // On a busy machine the window can still be taking its first size when the resize comes,
  // and the resize is then undone; like a player, the test resizes it again.
  EXPECT_TRUE(Eventually([&] {
    const Place place = x_.PlaceOf(window);
    if (place.width != 800 || place.height != 600) x_.Resize(window, 800, 600);
    return InFile().window_size == settings::WindowSize{800, 600};
  })) << Read(settings_file_) << "the window is " << Shown(x_.PlaceOf(window));
  // One the player leaves straight after is kept on leaving. The window manager gives
  // the window its new size in its own time; the close goes once the window has it, as a
  // player's would, so that the game has seen the size before it is asked to leave.
  x_.Resize(window, 1001, 777);
  EXPECT_TRUE(Eventually([&] {
    const Place place = x_.PlaceOf(window);
    return place.width == 1001 && place.height == 777;
  })) << "the window is " << Shown(x_.PlaceOf(window));
  Leave(*game, window);
  EXPECT_EQ(InFile().window_size, (settings::WindowSize{1001, 777})) << Read(settings_file_);

  game = StartGame();
  window = WindowAt(Centred(1001, 777));
  Leave(*game, window);
  EXPECT_EQ(game->Errors(), "");
}

TEST_F(SettingsWindowTest, AnOptionHoldsForItsRunAndLeavesTheFileAsItWas) {
  struct Case {
    const char* option;
    const char* file;
    Place place;
  };
  const Case cases[] = {
      {"--window", "# mine\n[window]\nfullscreen = yes\n", Centred(kUsualWidth, kUsualHeight)},
      {"--fullscreen", "[window]\nfullscreen = no ; for now\nwidth=1001\nheight=777\n", kScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fs::create_directories(settings_file_.parent_path());
    Write(settings_file_, c.file);
    auto game = StartGame({c.option});
    const XWindow window = WindowAt(c.place);
    EXPECT_EQ(x_.MarkedFullscreen(window), c.place == kScreen);
    Leave(*game, window);
    EXPECT_EQ(Read(settings_file_), c.file);
  }
}

TEST_F(SettingsWindowTest, BadSettingsAreToldTheDefaultsUsedAndTheFileKept) {
  const std::string bad = "[window]\nfullscreen = sometimes\nwidth = 1001\nheight = 777\n[sound]\nloudness = 3\n";
  fs::create_directories(settings_file_.parent_path());
  Write(settings_file_, bad);
  const std::string named = "Pluck the Nimbo: \"" + settings_file_.string() + "\", line ";
  const std::string warnings =
      named + "2: \"sometimes\" is not a value of fullscreen, which is true or false; the game starts in a window.\n" +
      named + "6: there is no setting \"loudness\" in [sound]; it is left out.\n";

  auto game = StartGame();
  XWindow window = WindowAt(Centred(1001, 777));
  Leave(*game, window);
  EXPECT_EQ(game->Errors(), warnings);
  EXPECT_EQ(Read(settings_file_), bad);

  // The first change keeps the bad file beside the new one.
  game = StartGame();
  window = WindowAt(Centred(1001, 777));
  x_.PressKey(window, "F11");
  WindowAt(kScreen);
  EXPECT_TRUE(game->WaitForErrorText("kept in"));
  Leave(*game, window);
  EXPECT_EQ(game->Errors(), warnings + "Pluck the Nimbo: The old settings, which could not all be read, are kept in \"" +
                                settings_file_.string() + ".bad\".\n");
  EXPECT_EQ(Read(settings_file_.string() + ".bad"), bad);
  EXPECT_EQ(InFile(), (settings::Settings{true, settings::WindowSize{1001, 777}, true, 100}));
}

// Names reach the player as the file system holds them, not read as the screen's code
// page: here a list that leads into a folder named in German, where a folder stands in
// the list's place, so that the game cannot start.
TEST_F(SettingsWindowTest, AMessageShowsAFoldersNonAsciiLettersExactly) {
  const fs::path german = root_ / "Spiele" / "Größte";
  fs::create_directories(german / "highsc0.dat");
  fs::remove(lists_ / "highsc0.dat");
  fs::create_symlink(german / "highsc0.dat", lists_ / "highsc0.dat");
  auto game = StartGame({}, lists_);
  const std::string message = "Pluck the Nimbo: \"highsc0.dat\" (a link to \"" +
                              (fs::canonical(german) / "highsc0.dat").string() +
                              "\") is a folder, not a best-times list\n";
  EXPECT_TRUE(game->WaitForErrorText("\n")) << "no message";
  EXPECT_EQ(game->Errors(), message);
  // The same message in a box beside the game's window, which Enter closes; the game then
  // ends. Which of the two is the box is not known, so Enter goes to both.
  EXPECT_TRUE(Eventually([&] { return x_.GameWindows().size() == 2; })) << "no message box";
  for (const XWindow w : x_.GameWindows()) x_.PressKey(w, "Return");
  ASSERT_TRUE(game->WaitForEnd());
  EXPECT_EQ(game->ExitStatus(), 1);
}

}  // namespace
}  // namespace nimbo
