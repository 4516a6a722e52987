// SPDX-License-Identifier: MIT
// A built program run as a process of its own, in a folder and an environment of the
// test's choosing, with its standard output and error collected. Every wait has a
// deadline, and a process still running at the end is stopped by its process id.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace nimbo::testing {

class ChildProcess {
 public:
  struct Start {
    std::vector<std::string> arguments;  // the program first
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
    pid_ = fork();
    if (pid_ == 0) {
      dup2(output[1], STDOUT_FILENO);
      dup2(errors[1], STDERR_FILENO);
      if (start.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(start.file_size_limit), static_cast<rlim_t>(start.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (chdir(start.folder.c_str()) != 0) _exit(126);
      std::vector<std::string> arguments = start.arguments;
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      execve(argv.front(), argv.data(), envp.data());
      _exit(127);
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
  int ExitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_); }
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

}  // namespace nimbo::testing
