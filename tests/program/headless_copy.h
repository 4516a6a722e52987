// A copy of the whole game in a process of its own: the headless runner playing a script
// in a folder of lists. A test holds it at a chosen moment ("hold" in the script), sends
// it signals there, and lets it go on.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scores/scores_test_support.h"

namespace nimbo::testing {

// The recorded whole session of the replay test (a game won on field 0 and entered as
// "Anna", then leaving through the menu) without its pictures and its end, with the name
// typed changed and a hold put in where asked.
inline std::string WholeGameScript(const std::string& name = "Anna", double hold_at = -1) {
  std::istringstream recorded(ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "tests/replay/whole_game.script"));
  std::string script;
  for (std::string line; std::getline(recorded, line);) {
    if (line.find(" shot ") != std::string::npos || line.find(" end") != std::string::npos) continue;
    if (line.find(" type Anna") != std::string::npos) line = line.substr(0, line.find("Anna")) + name;
    script += line + "\n";
  }
  if (hold_at >= 0) script += std::to_string(hold_at) + " hold\n";
  return script + "40 end\n";
}

class HeadlessCopy {
 public:
  // Starts the runner on the script in the folder; a file size limit in bytes if given.
  HeadlessCopy(const ListFolder& lists, const ListFolder& scripts, const std::string& script, long file_size_limit = -1) {
    const std::string script_file = (scripts.Path() / ("copy" + std::to_string(count_++) + ".script")).string();
    WriteBytes(script_file, script);
    int to_copy[2];
    int from_copy[2];
    if (pipe(to_copy) != 0 || pipe(from_copy) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_copy[0], STDIN_FILENO);
      dup2(from_copy[1], STDERR_FILENO);
      for (const int end : {to_copy[0], to_copy[1], from_copy[0], from_copy[1]}) close(end);
      if (file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (chdir(lists.Path().c_str()) != 0) _exit(126);
      execl(NIMBO_HEADLESS, NIMBO_HEADLESS, script_file.c_str(), "/dev/null", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_copy[0]);
    close(from_copy[1]);
    to_copy_ = to_copy[1];
    from_copy_ = from_copy[0];
  }
  HeadlessCopy(const HeadlessCopy&) = delete;
  HeadlessCopy& operator=(const HeadlessCopy&) = delete;
  ~HeadlessCopy() { Finish(); }

  // Reads what the copy says until it holds; false when it ended without holding.
  bool WaitUntilHeld() {
    while (said_.find("held at") == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }

  void Signal(int signal_number) const { kill(pid_, signal_number); }

  // Ends the hold and waits for the copy to end; its exit status, or 128 plus the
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

 private:
  bool ReadSome() {
    char buffer[512];
    const ssize_t got = read(from_copy_, buffer, sizeof buffer);
    if (got <= 0) return false;
    said_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  static inline int count_ = 0;
  pid_t pid_ = -1;
  int to_copy_ = -1;
  int from_copy_ = -1;
  int status_ = -1;
  std::string said_;
};

// The shipped lists, which the game starts with.
inline void PutShippedLists(const ListFolder& lists) {
  for (int field = 0; field < kScoreFields; ++field) {
    lists.PutList(field, ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / ListName(field)));
  }
}

}  // namespace nimbo::testing
