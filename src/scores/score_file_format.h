// SPDX-License-Identifier: MIT
// The best-times files as bytes: reading one file's items into the ten places of a field
// and writing a field back in the format the game always writes. Nothing here touches
// the disk, so the loader, the saver, the tests and the fuzzer share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "scores/high_scores.h"

namespace nimbo::scores {

using FieldPlaces = std::array<HighScoreEntry, kScorePlaces>;

struct FieldReading {
  FieldPlaces places{};  // places the file does not reach keep names of bytes 0 and time 0
  std::string fault;     // empty when the file read cleanly; otherwise what is wrong
};

// Ten names, then ten times, as far as the file reaches.
FieldReading ReadFieldItems(std::string_view bytes);

// Twenty lines ended by CR LF: ten quoted names of exactly ten bytes, then ten times.
std::string FieldFileBytes(const FieldPlaces& places);

// Copies at most ten characters and fills the rest with blanks. A double quote would end
// the name early when the file is read back, so it is kept as an apostrophe.
void StoreName(HighScoreEntry& entry, std::string_view text);

// A list holds times of at most 32767 seconds; longer games count as 32767.
std::int16_t TimeForList(int seconds);

// "highsc0.dat" to "highsc4.dat".
std::string FieldFileName(int field);

}  // namespace nimbo::scores
