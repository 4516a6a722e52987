// SPDX-License-Identifier: MIT
// A copy of the whole game in a process of its own: the headless runner playing a script
// in a folder of lists, or the launcher starting it. A test holds it at a chosen moment
// ("hold" in the script), sends it signals there, waits for what it says on the terminal
// or for it to stop at a call that strace stops it at, and lets it go on.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scores/scores_test_support.h"

namespace nimbo::testing {

// How long a test waits for what a copy is expected to say or do: far longer than any
// of them takes, so that only a copy that never does it runs into it.
inline constexpr auto kCopyDeadline = std::chrono::seconds(120);

// The recorded whole session of the replay test (a game won on field 0 and entered as
// "Anna", then leaving through the menu) without its pictures and its end, with the name
// typed changed, holds put in where asked, lines for its head ("lock-wait 1") and timed
// lines of its own ("31.8 key Space").
inline std::string WholeGameScript(const std::string& name, const std::vector<double>& holds,
                                   const std::string& head = "", const std::string& more = "") {
  std::istringstream recorded(ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "tests/replay/whole_game.script"));
  std::string script = head;
  for (std::string line; std::getline(recorded, line);) {
    if (line.find(" shot ") != std::string::npos || line.find(" end") != std::string::npos) continue;
    if (line.find(" type Anna") != std::string::npos) line = line.substr(0, line.find("Anna")) + name;
    script += line + "\n";
  }
  for (const double hold : holds) script += std::to_string(hold) + " hold\n";
  return script + more + "40 end\n";
}

inline std::string WholeGameScript(const std::string& name = "Anna", double hold_at = -1) {
  return WholeGameScript(name, hold_at >= 0 ? std::vector<double>{hold_at} : std::vector<double>{});
}

// strace around the copy that stops it right before its first call of the given kind:
// the call is failed as interrupted and the copy stopped, so that once it is let go on
// (SIGCONT) it makes the call again. strace says so on the copy's standard error, and
// runs as the copy's grandchild, so that the copy keeps its process id and takes the
// signals itself.
inline std::vector<std::string> StoppedAt(const std::string& call) {
  return {"strace", "-D", "-f", "-qq", "-e", "trace=" + call, "-e", "signal=SIGSTOP",
          "-e", "inject=" + call + ":signal=SIGSTOP:error=EINTR:when=1", "--"};
}

// Leaves at once through a request to leave, as closing the window does.
// The key that goes on from the result screen once it has told that the save failed.
inline constexpr char kPastTheFailedSave[] = "31.8 key Space\n";

inline constexpr char kQuitScript[] = "0.1 quit\n5 end\n";

// What a copy is started through and with.
struct CopyOptions {
  // A command that runs the copy, such as setpriv or strace and their arguments.
  std::vector<std::string> through;
  long file_size_limit = -1;
  int umask = -1;
  std::string tones = "/dev/null";
  // Variables set, or with an empty value taken away, for the copy.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Any program of the game in a process of its own, its standard input a pipe from the
// test and its standard error a pipe to it.
class GameProcess {
 public:
  GameProcess(const std::filesystem::path& folder, const std::vector<std::string>& command, const CopyOptions& options) {
    int to_copy[2];
    int from_copy[2];
    if (pipe(to_copy) != 0 || pipe(from_copy) != 0) return;
    std::vector<std::string> arguments = options.through;
    arguments.insert(arguments.end(), command.begin(), command.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_copy[0], STDIN_FILENO);
      dup2(from_copy[1], STDERR_FILENO);
      for (const int end : {to_copy[0], to_copy[1], from_copy[0], from_copy[1]}) close(end);
      if (options.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
      // LeakSanitizer cannot look at a process that strace watches; the same copies are
      // looked at for leaks where no strace watches them.
      if (std::find(arguments.begin(), arguments.end(), "strace") != arguments.end()) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
      }
      for (const auto& [name, value] : options.environment) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      if (chdir(folder.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(to_copy[0]);
    close(from_copy[1]);
    to_copy_ = to_copy[1];
    from_copy_ = from_copy[0];
  }
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess() {
    Signal(SIGCONT);
    Finish();
  }

  // Reads what the copy says until it holds; false when it ended without holding.
  bool WaitUntilHeld() { return WaitUntilSaid("held at"); }

  // Reads what the copy says until the text has come; false when the copy ended first.
  bool WaitUntilSaid(const std::string& text) {
    while (said_.find(text) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }

  // Waits until strace, which runs the copy through StoppedAt, has stopped it; false when
  // the copy ended first.
  bool WaitUntilStopped() { return WaitUntilSaid("--- stopped by SIGSTOP ---"); }

  // Ends the hold the copy waits at; it holds again at its next hold.
  void GoOn() const {
    const char line = '\n';
    EXPECT_EQ(write(to_copy_, &line, 1), 1);
  }

  void Signal(int signal_number) const {
    if (pid_ > 0) kill(pid_, signal_number);
  }

  // Ends every hold and waits for the copy to end; its exit status, or 128 plus the
  // signal that killed it, as a shell shows it.
  int Finish() {
    if (pid_ <= 0) return status_;
    close(to_copy_);
    while (ReadSome()) {
    }
    close(from_copy_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  // Everything the copy wrote on its standard error.
  const std::string& Said() const { return said_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome() {
    pollfd waiting{from_copy_, POLLIN, 0};
    const int deadline = static_cast<int>(std::chrono::milliseconds(kCopyDeadline).count());
    if (poll(&waiting, 1, deadline) != 1) {
      ADD_FAILURE() << "the copy said nothing more for " << kCopyDeadline.count() << " s; it said:\n" << said_;
      return false;
    }
    char buffer[512];
    const ssize_t got = read(from_copy_, buffer, sizeof buffer);
    if (got <= 0) return false;
    said_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int to_copy_ = -1;
  int from_copy_ = -1;
  int status_ = -1;
  std::string said_;
};

class HeadlessCopy : public GameProcess {
 public:
  // Starts the runner on the script in the folder.
  HeadlessCopy(const std::filesystem::path& lists, const ListFolder& scripts, const std::string& script,
               const CopyOptions& options = {})
      : GameProcess(lists, {NIMBO_HEADLESS, ScriptFile(scripts, script), options.tones}, options) {}
  // ... with a file size limit in bytes.
  HeadlessCopy(const ListFolder& lists, const ListFolder& scripts, const std::string& script, long file_size_limit = -1)
      : HeadlessCopy(lists.Path(), scripts, script, WithLimit(file_size_limit)) {}

  // Writes the script into the folder of scripts, under a name of its own.
  static std::string ScriptFile(const ListFolder& scripts, const std::string& script) {
    const std::string file = (scripts.Path() / ("copy" + std::to_string(count_++) + ".script")).string();
    WriteBytes(file, script);
    return file;
  }

 private:
  static CopyOptions WithLimit(long file_size_limit) {
    CopyOptions options;
    options.file_size_limit = file_size_limit;
    return options;
  }
  static inline int count_ = 0;
};

// The list of field 0 after the recorded session: the shipped list with its entry.
inline std::string ListWithAnna() {
  return ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "tests/replay/expected/highsc0.dat");
}

inline std::string ShippedList(int field) {
  return ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / ListName(field));
}

// The shipped lists, which the game starts with.
inline void PutShippedLists(const ListFolder& lists) {
  for (int field = 0; field < kScoreFields; ++field) {
    lists.PutList(field, ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / ListName(field)));
  }
}

}  // namespace nimbo::testing
