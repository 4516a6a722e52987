// SPDX-License-Identifier: MIT
// The tune player's notation, internal to the platform and open to the tests.
#pragma once

#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace nimbo::platform {

// The player's three settings, which carry over from one tune to the next.
struct TuneSettings {
  int tempo = 120;  // quarter notes a minute
  int length = 4;   // 4 = quarter, 8 = eighth ...
  int octave = 4;   // 0 to 6
};

// The settings PlayTune reads and changes.
TuneSettings& CurrentTuneSettings();

// The tones of a tune played from the given settings, which it leaves as the tune ends.
std::vector<Tone> TuneTones(std::string_view tune, TuneSettings& settings);

// A note's frequency in whole hertz: "C" to "B" (upper case) in octave 0 to 6.
int NoteFrequency(char note, int octave);

}  // namespace nimbo::platform
