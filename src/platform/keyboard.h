// SPDX-License-Identifier: MIT
// The key queue behind PollKey and WaitKey, fed by PumpEvents. Internal to the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/backend.h"

namespace nimbo::platform {

// A PC keyboard starts repeating a held key after half a second, then sends about 30
// repeats a second; players know that feel, and desktops disagree on their own settings.
inline constexpr std::int64_t kRepeatDelayMicros = 500'000;
inline constexpr std::int64_t kRepeatsPerSecond = 30;

// A PC's keyboard buffer holds 15 keys; further keys are dropped until there is room, so
// a thousand pasted letters cannot keep the game busy for minutes.
inline constexpr std::size_t kKeyQueueCapacity = 15;

// How long a wait sleeps between two looks at the keyboard. A key that arrives ends the
// sleep at once, so this only has to keep up with the repeats of a held key; each look
// wakes the processor and asks the display server, which costs more than the rest.
inline constexpr std::int64_t kWaitSliceMicros = 1'000'000 / kRepeatsPerSecond;

// A wait on a backend whose sleep ends by itself for any input still looks this often:
// a look costs next to nothing this seldom, and a wake the backend missed cannot stall it.
inline constexpr std::int64_t kLongestUnwatchedSleepMicros = 1'000'000;

// The moment a wait sleeping from now looks at the keyboard next.
std::int64_t NextKeyboardLook(std::int64_t now_micros);
// Takes one event of the outside world, seen at the given moment.
void FeedKeyboard(const InputEvent& event, std::int64_t now_micros);
// Queues the held key's repeat when one is due.
void RepeatHeldKey(std::int64_t now_micros);
// How many keys have been pressed so far, modifiers included; WaitKey watches it grow.
std::uint64_t KeyPressCount();
// Waits, sleeping between looks, until a key is waiting, and takes it.
std::string WaitForKeyText();

}  // namespace nimbo::platform
