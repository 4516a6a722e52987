// SPDX-License-Identifier: MIT
// Closing the terminal (SIGHUP), Ctrl+C (SIGINT), Ctrl+\ (SIGQUIT) and SIGTERM from a
// logout or a task manager all ask the game to leave the way closing the window does. The
// handler only notes the request; the next poll or wait of the game sees it, whichever
// backend runs, and the leave handler then saves the lists in the game's own thread.
#include "platform/leave_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/services.h"

namespace nimbo {
namespace {

volatile sig_atomic_t leave_signalled = 0;
volatile sig_atomic_t end_at_once = 0;

constexpr int kLeaveSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Appends the decimal digits of a positive number; only what a signal handler may call.
char* AppendNumber(char* end, long number) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) *end++ = digits[--count];
  return end;
}

// The desktop's message box runs in a child process of its own (SDL forks it on X11),
// which would stay on the screen after the program; it goes with the program.
void EndChildrenAndExit() {
  char path[64] = "/proc/self/task/";
  char* end = AppendNumber(path + sizeof "/proc/self/task/" - 1, getpid());
  for (const char* rest = "/children"; *rest != '\0'; ++rest) *end++ = *rest;
  *end = '\0';
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    char children[512];
    const ssize_t length = read(file, children, sizeof children);
    close(file);
    long child = 0;
    for (ssize_t i = 0; i < length; ++i) {
      if (children[i] >= '0' && children[i] <= '9') {
        child = child * 10 + (children[i] - '0');
      } else if (child > 0) {
        kill(static_cast<pid_t>(child), SIGTERM);
        child = 0;
      }
    }
  }
  _exit(1);
}

void NoteLeaveSignal(int /*signal_number*/) {
  if (end_at_once != 0) EndChildrenAndExit();
  leave_signalled = 1;
}

}  // namespace

void ListenForLeaveSignals() {
  struct sigaction action {};
  action.sa_handler = NoteLeaveSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kLeaveSignals) sigaction(signal_number, &action, nullptr);
  // A file size limit then makes a write fail with EFBIG, which the save reports and
  // cleans up after, instead of killing the program in the middle of it.
  signal(SIGXFSZ, SIG_IGN);
}

namespace platform {

bool LeaveSignalWaiting() { return leave_signalled != 0; }

bool TakeLeaveSignal() {
  if (leave_signalled == 0) return false;
  leave_signalled = 0;
  return true;
}

void EndAtOnceOnLeaveSignal() { end_at_once = 1; }

}  // namespace platform
}  // namespace nimbo
