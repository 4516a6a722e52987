// SPDX-License-Identifier: MIT
// Binding the machine to its backend, the pump every poll and wait goes through, pausing
// and ending the program.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/leave_signals.h"
#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {

namespace {

struct Binding {
  Backend* backend = nullptr;
  std::function<void()> leave_handler;
  bool leave_handler_ran = false;
  int leave_held_back = 0;
  bool leave_noted = false;
};

Binding& Machine() {
  static Binding binding;
  return binding;
}

// The first request to leave goes to the game's handler, which saves and ends. Should the
// handler return instead, a second request ends the program: closing the window always
// works in the end.
void Leave() {
  Binding& machine = Machine();
  if (!machine.leave_handler || machine.leave_handler_ran) EndProgram();
  machine.leave_handler_ran = true;
  machine.leave_handler();
}

[[noreturn]] void EndWithStatus(int exit_status) {
  CurrentBackend().EndProgramInPlace(exit_status);
  throw ProgramEnd{exit_status};
}

}  // namespace

void UseBackend(Backend& backend) {
  Machine() = Binding{};
  Machine().backend = &backend;
  platform::ResetScreen();
  platform::ResetKeyboard();
  platform::ResetTunes();
  platform::ResetRandom();
}

Backend& CurrentBackend() {
  if (Machine().backend == nullptr) throw std::logic_error("the machine has no backend");
  return *Machine().backend;
}

namespace platform {

void PumpEvents() {
  Backend& backend = CurrentBackend();
  std::vector<InputEvent> events;
  backend.PumpInput(events);
  const std::int64_t now = backend.NowMicros();
  bool leave = platform::TakeLeaveSignal();
  for (const InputEvent& event : events) {
    if (event.kind == InputEvent::Kind::Quit) {
      leave = true;
    } else {
      FeedKeyboard(event, now);
    }
  }
  RepeatHeldKey(now);
  backend.Present(ScreenPixels().data(), TakeScreenDamage());
  Binding& machine = Machine();
  if (leave) machine.leave_noted = true;
  if (machine.leave_noted && machine.leave_held_back == 0) {
    machine.leave_noted = false;
    Leave();
  }
}

}  // namespace platform

void Pause(double seconds) {
  Backend& backend = CurrentBackend();
  const std::int64_t deadline = backend.NowMicros() + std::llround(std::max(seconds, 0.0) * 1e6);
  platform::PumpEvents();
  // Looks at the keyboard between sleeps, so that keys are queued and a request to leave
  // is seen while the game pauses.
  while (backend.NowMicros() < deadline) {
    backend.SleepUntil(std::min(deadline, platform::NextKeyboardLook(backend.NowMicros())));
    if (backend.NowMicros() < deadline) platform::PumpEvents();
  }
}

std::int64_t SleepUntilKey(std::int64_t deadline_micros) {
  Backend& backend = CurrentBackend();
  // The same looks as Pause's between its sleeps, each of which may find the key.
  while (backend.NowMicros() < deadline_micros) {
    backend.SleepUntil(std::min(deadline_micros, platform::NextKeyboardLook(backend.NowMicros())));
    const std::int64_t woke = backend.NowMicros();
    if (woke >= deadline_micros) break;
    if (KeyWaiting()) return woke;
  }
  return deadline_micros;
}

void AwaitKeys(AwaitedKeys keys, bool in_game) { CurrentBackend().AwaitKeys(keys, in_game); }

void EndProgram() { EndWithStatus(0); }

void FailProgram(const std::string& message) {
  platform::EndAtOnceOnLeaveSignal();
  if (Machine().leave_handler_ran) {
    CurrentBackend().ReportWarning(message);
  } else {
    CurrentBackend().ReportError(message);
  }
  EndWithStatus(1);
}

LeaveHeldBack::LeaveHeldBack() { ++Machine().leave_held_back; }
LeaveHeldBack::~LeaveHeldBack() { --Machine().leave_held_back; }

bool LeaveAsked() { return Machine().leave_noted || Machine().leave_handler_ran; }

void WarnPlayer(const std::string& message) { CurrentBackend().ReportWarning(message); }

StorageHold::~StorageHold() {
  if (held_) CurrentBackend().ReleaseStorage();
}

bool StorageHold::Take(std::int64_t longest_wait_micros) {
  const StorageWait wait = CurrentBackend().HoldStorage(longest_wait_micros);
  held_ = wait == StorageWait::Held;
  player_stopped_ = wait == StorageWait::PlayerStopped;
  return held_;
}

void StorageHold::Keep() {
  if (held_) CurrentBackend().KeepStorage();
}

bool StorageHold::KeepsOthersOut() const { return held_ && CurrentBackend().HoldKeepsOthersOut(); }

void SetLeaveHandler(std::function<void()> handler) {
  Machine().leave_handler = std::move(handler);
  Machine().leave_handler_ran = false;
}

}  // namespace nimbo
