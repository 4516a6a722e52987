// SPDX-License-Identifier: MIT
// The tests' child processes: a built program run as a process of its own, in a folder
// and an environment of the test's choosing, with its standard output and error
// collected (ChildProcess), or a program of the game talked to through its standard input
// and error while it runs (GameProcess). Every wait has a deadline, and a process still
// running at the end is stopped by its process id.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace nimbo::testing {

// A child's exit status from what waitpid gives, as a shell shows it: 128 plus the signal's
// number for a child ended by a signal.
inline int ExitStatusOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// How long a test waits for what a copy is expected to say or do: far longer than any
// of them takes, so that only a copy that never does it runs into it.
inline constexpr auto kCopyDeadline = std::chrono::seconds(120);

// In a child just forked: becomes the program the arguments name (looked for in PATH
// without a slash), with the given environment; ends with 127, as a shell does, where the
// program cannot be started.
[[noreturn]] inline void BecomeProgram(std::vector<std::string> arguments, char** environment = environ) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execvpe(argv.front(), argv.data(), environment);
  _exit(127);
}

class ChildProcess {
 public:
  struct Start {
    std::vector<std::string> arguments;  // the program first, looked for in PATH without a slash
    std::filesystem::path folder;
    // NAME=value entries over the test's own environment, from which the display, the
    // home and the desktop's folders are taken out first, so that only these count.
    std::vector<std::string> environment;
    long file_size_limit = -1;  // bytes, if given
  };

  explicit ChildProcess(const Start& start) {
    std::vector<std::string> environment = Environment(start.environment);
    int output[2];
    int errors[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) return;
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // A test ended by a signal, as ctest's timeout ends it, runs no destructor: the
      // child (a board, a game) is then asked to leave with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != test) _exit(125);
      dup2(output[1], STDOUT_FILENO);
      dup2(errors[1], STDERR_FILENO);
      if (start.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(start.file_size_limit), static_cast<rlim_t>(start.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (chdir(start.folder.c_str()) != 0) _exit(126);
      std::vector<char*> envp;
      for (std::string& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      BecomeProgram(start.arguments, envp.data());
    }
    close(output[1]);
    close(errors[1]);
    output_fd_ = output[0];
    errors_fd_ = errors[0];
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  ~ChildProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {output_fd_, errors_fd_, pidfd_}) {
      if (fd >= 0) close(fd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Waits until the process has ended and all its output is read; false when the deadline
  // passed first.
  bool WaitForEnd(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!ended_ || output_fd_ >= 0 || errors_fd_ >= 0) {
      if (!Look(give_up)) return false;
    }
    return true;
  }

  // Waits until the standard error holds the text (or the process has ended).
  bool WaitForErrorText(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return WaitForText(errors_, text, deadline);
  }

  // Waits until the standard output holds the text (or the process has ended).
  bool WaitForOutputText(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return WaitForText(output_, text, deadline);
  }

  // The exit status, or 128 and the signal's number for a process ended by a signal.
  int ExitStatus() const { return ExitStatusOf(status_); }
  const std::string& Output() const { return output_; }
  const std::string& Errors() const { return errors_; }

 private:
  // The test's environment without what would tie the program to the test's own desktop.
  static std::vector<std::string> Environment(const std::vector<std::string>& given) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      bool taken_out = false;
      for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_", "SDL_", "ASAN_OPTIONS="}) {
        taken_out = taken_out || text.starts_with(name);
      }
      if (!taken_out) environment.push_back(text);
    }
    // Under the sanitizers the libraries of the window (D-Bus, drivers) leave allocations
    // at exit that are not the game's; the game's own are checked by the unit tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0");
    environment.insert(environment.end(), given.begin(), given.end());
    return environment;
  }

  bool WaitForText(const std::string& stream, const std::string& text, std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (stream.find(text) == std::string::npos) {
      if (ended_ && output_fd_ < 0 && errors_fd_ < 0) return false;
      if (!Look(give_up)) return false;
    }
    return true;
  }

  // One look at the pipes and the process, waiting at most until the deadline.
  bool Look(std::chrono::steady_clock::time_point give_up) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[] = {{output_fd_, POLLIN, 0}, {errors_fd_, POLLIN, 0}, {ended_ ? -1 : pidfd_, POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) return errno == EINTR;
    ReadFrom(fds[0], output_fd_, output_);
    ReadFrom(fds[1], errors_fd_, errors_);
    if (fds[2].revents != 0 && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return true;
  }

  static void ReadFrom(const pollfd& polled, int& fd, std::string& into) {
    if (fd < 0 || polled.revents == 0) return;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int errors_fd_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string output_;
  std::string errors_;
};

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
      BecomeProgram(arguments);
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
    status_ = ExitStatusOf(status);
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

}  // namespace nimbo::testing
