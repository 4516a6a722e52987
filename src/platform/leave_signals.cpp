// Closing the terminal (SIGHUP), Ctrl+C (SIGINT), Ctrl+\ (SIGQUIT) and SIGTERM from a
// logout or a task manager all ask the game to leave the way closing the window does. The
// handler only notes the request; the next poll or wait of the game sees it, whichever
// backend runs, and the leave handler then saves the lists in the game's own thread.
#include "platform/leave_signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/services.h"

namespace nimbo {
namespace {

volatile sig_atomic_t leave_signalled = 0;
volatile sig_atomic_t end_at_once = 0;

constexpr int kLeaveSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void NoteLeaveSignal(int /*signal_number*/) {
  if (end_at_once != 0) _exit(1);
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
