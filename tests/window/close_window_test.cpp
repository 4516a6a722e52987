// SPDX-License-Identifier: MIT
// Closing the real window at the menu, a hundred times in a row on a private X server:
// each time the game leaves as from its menu, with exit status 0 and nothing from the X
// server on the terminal. Each run is a child process, this program started afresh (so
// that it has Xlib's own error handling, not the test's), with the SDL window at the
// menu; the test closes the window from outside, as its close button does, once the child
// has said that the menu is up and the window can be seen.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_backend.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/scores_test_support.h"
#include "screens/screens.h"
#include "support/x_server.h"

namespace nimbo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(20);
constexpr int kCloses = 100;

constexpr char kChildFolder[] = "NIMBO_CLOSE_CHILD_FOLDER";
constexpr char kChildWord[] = "NIMBO_CLOSE_CHILD_WORD";

// The child's life: the window, the lists and the menu, left as the game leaves when its
// window is closed.
TEST(DISABLED_MenuInWindow, LeavesWhenTheWindowIsClosed) {
  const char* folder = std::getenv(kChildFolder);
  const char* word_end = std::getenv(kChildWord);
  ASSERT_TRUE(folder != nullptr && word_end != nullptr) << "runs only as the child of the close test";
  const int to_test = std::atoi(word_end);
  if (chdir(folder) != 0) _exit(126);
  int status = 0;
  try {
    SdlBackend window;
    UseBackend(window);
    LoadHighScores();
    SetLeaveHandler([] {
      SaveHighScores();
      EndProgram();
    });
    const char word = 'M';
    if (write(to_test, &word, 1) != 1) _exit(125);
    MainMenu();
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  } catch (const SdlError&) {
    status = 124;
  }
  _exit(status);
}

// Everything the child wrote on its standard error until it closed it.
std::string ReadAll(int from_child) {
  std::string text;
  char buffer[512];
  pollfd waiting{from_child, POLLIN, 0};
  while (poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) == 1) {
    const ssize_t got = read(from_child, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(CloseWindowTest, AHundredClosesAtTheMenuEndWithExitStatusZeroAndNoXError) {
  PrivateXServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("WAYLAND_DISPLAY");
  XLook x(server.Display());
  ASSERT_TRUE(x.Open());
  testing::ListFolder folder;
  for (int field = 0; field < kScoreFields; ++field) {
    folder.PutList(field, testing::ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / testing::ListName(field)));
  }
  int clean = 0;
  for (int run = 1; run <= kCloses; ++run) {
    int word[2];
    int errors[2];
    ASSERT_EQ(pipe(word), 0);
    ASSERT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(word[0]);
      close(errors[0]);
      dup2(errors[1], STDERR_FILENO);
      setenv(kChildFolder, folder.Path().c_str(), 1);
      setenv(kChildWord, std::to_string(word[1]).c_str(), 1);
      const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
      execl(self.c_str(), self.c_str(), "--gtest_filter=DISABLED_MenuInWindow.*", "--gtest_also_run_disabled_tests",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(word[1]);
    close(errors[1]);
    char said = 0;
    ASSERT_EQ(read(word[0], &said, 1), 1) << "close " << run << ": the menu never came";
    close(word[0]);
    std::vector<XWindow> windows;
    const auto give_up = Clock::now() + kDeadline;
    while ((windows = x.GameWindows()).size() != 1 && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(windows.size(), 1u) << "close " << run << ": the window cannot be seen";
    x.Close(windows.front());
    const std::string said_on_terminal = ReadAll(errors[0]);
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "close " << run << ": " << said_on_terminal;
    EXPECT_EQ(said_on_terminal.find("X Error"), std::string::npos) << "close " << run << ": " << said_on_terminal;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && said_on_terminal.find("X Error") == std::string::npos) ++clean;
  }
  EXPECT_EQ(clean, kCloses);
  EXPECT_EQ(testing::ReadBytes(folder.Path() / testing::ListName(0)),
            testing::ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / testing::ListName(0)))
      << "leaving with nothing new writes nothing";
}

}  // namespace
}  // namespace nimbo
