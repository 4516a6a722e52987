// SPDX-License-Identifier: MIT
// Closing the real window at the menu, a hundred times in a row on a private X server:
// each time the game leaves as from its menu, with exit status 0 and nothing from the X
// server on the terminal. Each run is a child process, this program started afresh (so
// that it has Xlib's own error handling, not the test's), with the SDL window at the
// menu; the test closes the window from outside, as its close button does, once the child
// has said that the menu is up and the window can be seen. And a close while the save of a
// new time waits for another copy's lock (the test holding it) ends the game at once,
// with the list named.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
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
#include "scores/ranking.h"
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
// Set when the child saves a new time before its menu, once the test's byte has come
// through this descriptor.
constexpr char kChildSaves[] = "NIMBO_CLOSE_CHILD_SAVES";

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
    if (const char* go = std::getenv(kChildSaves)) {
      char byte = 0;
      if (read(std::atoi(go), &byte, 1) != 1) _exit(125);
      InsertEntry(2, 1, "Neu", 30);
      SaveNewEntries();
    }
    MainMenu();
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  } catch (const SdlError&) {
    status = 124;
  }
  _exit(status);
}

// Everything the child wrote on its standard error until it closed it; false when it
// went quiet for the deadline without closing it (a message box waiting for a click).
bool ReadAll(int from_child, std::string& text) {
  char buffer[512];
  pollfd waiting{from_child, POLLIN, 0};
  while (poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) == 1) {
    const ssize_t got = read(from_child, buffer, sizeof buffer);
    if (got <= 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return false;
}

class CloseWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_.Display().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(x_.Open());
    for (int field = 0; field < kScoreFields; ++field) {
      folder_.PutList(field, testing::ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / testing::ListName(field)));
    }
  }

  struct Run {
    int exit_status = -1;  // -1 when it did not end by itself
    std::string said;      // on its standard error
    Clock::duration from_close_to_end{};
  };

  // Starts the child, closes its window once it has said so and the window can be seen,
  // and waits for its end. A child that saves first does so once the lists are held.
  Run CloseWhenUp(testing::ListsHolder* holder = nullptr) {
    Run run;
    int word[2];
    int errors[2];
    int go[2];
    if (pipe(word) != 0 || pipe(errors) != 0 || pipe(go) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
      close(word[0]);
      close(errors[0]);
      dup2(errors[1], STDERR_FILENO);
      setenv(kChildFolder, folder_.Path().c_str(), 1);
      setenv(kChildWord, std::to_string(word[1]).c_str(), 1);
      close(go[1]);
      if (holder != nullptr) setenv(kChildSaves, std::to_string(go[0]).c_str(), 1);
      const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
      execl(self.c_str(), self.c_str(), "--gtest_filter=DISABLED_MenuInWindow.*", "--gtest_also_run_disabled_tests",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(word[1]);
    close(errors[1]);
    close(go[0]);
    char said = 0;
    const bool up = read(word[0], &said, 1) == 1;
    close(word[0]);
    if (holder != nullptr) {
      holder->Hold(folder_.Path());
      const char byte = 'G';
      if (write(go[1], &byte, 1) != 1) ADD_FAILURE() << "the child did not take the word to save";
    }
    close(go[1]);
    std::vector<XWindow> windows;
    const auto give_up = Clock::now() + kDeadline;
    while (up && (windows = x_.GameWindows()).size() != 1 && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto closed = Clock::now();
    if (windows.size() == 1) x_.Close(windows.front());
    const bool ended = ReadAll(errors[0], run.said);
    close(errors[0]);
    if (windows.size() != 1 || !ended) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    run.from_close_to_end = Clock::now() - closed;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    return run;
  }

  PrivateXServer server_;
  XLook x_{server_.Display()};
  testing::ListFolder folder_;
};

TEST_F(CloseWindowTest, AHundredClosesAtTheMenuEndWithExitStatusZeroAndNoXError) {
  int clean = 0;
  for (int number = 1; number <= kCloses; ++number) {
    const Run run = CloseWhenUp();
    EXPECT_EQ(run.exit_status, 0) << "close " << number << ": " << run.said;
    EXPECT_EQ(run.said.find("X Error"), std::string::npos) << "close " << number << ": " << run.said;
    if (run.exit_status == 0 && run.said.find("X Error") == std::string::npos) ++clean;
  }
  EXPECT_EQ(clean, kCloses);
  EXPECT_EQ(testing::ReadBytes(folder_.Path() / testing::ListName(0)),
            testing::ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / testing::ListName(0)))
      << "leaving with nothing new writes nothing";
}

// The test holds the lists as another copy would; the child's save of a new time waits
// for them, a minute at most, with the window alive. The close ends that wait at once,
// the save on leaving waits only briefly, and the child ends naming the list and why.
TEST_F(CloseWindowTest, ACloseDuringTheMinutesWaitForTheListsEndsTheGameAtOnceAndNamesTheList) {
  testing::ListsHolder holder;
  const Run run = CloseWhenUp(&holder);
  EXPECT_EQ(run.exit_status, 1) << run.said;
  const std::string why = "another copy of the game still held the lists when the game was asked to leave.";
  EXPECT_NE(run.said.find("The best times could not be saved: \"highsc2.dat\": " + why), std::string::npos) << run.said;
  EXPECT_EQ(run.said.find("X Error"), std::string::npos) << run.said;
  EXPECT_LT(run.from_close_to_end, std::chrono::seconds(30)) << "it waited out the minute";
  EXPECT_EQ(testing::ReadBytes(folder_.Path() / testing::ListName(2)),
            testing::ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / testing::ListName(2)));
}

}  // namespace
}  // namespace nimbo
