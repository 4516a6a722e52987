// SPDX-License-Identifier: MIT
// The signals that ask the game to leave, seen by the polls of both backends. Internal to
// the platform; the program's entry point calls ListenForLeaveSignals (services.h).
#pragma once

namespace nimbo::platform {

// True while a signal asking to leave has come and no poll has taken it yet.
bool LeaveSignalWaiting();
// Takes the waiting request, so that each signal asks once.
bool TakeLeaveSignal();
// From now on such a signal ends the program at once with exit status 1: the program is
// already failing, and a message box that waits for a click must not outlive the request.
void EndAtOnceOnLeaveSignal();

}  // namespace nimbo::platform
