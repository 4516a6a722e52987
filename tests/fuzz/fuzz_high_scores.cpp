// SPDX-License-Identifier: MIT
// Feeds any bytes to the reader of one best-times list. Whatever it reads must be written
// back in the list format and read again to the same places (bytes 0 in names aside,
// which a quoted name drops).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scores/score_file_format.h"

namespace {

std::string NameAsReadBack(const nimbo::HighScoreEntry& entry) {
  std::string name(entry.Name.begin(), entry.Name.end());
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  return name + std::string(nimbo::kNameLength - name.size(), ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const nimbo::scores::FieldReading reading = nimbo::scores::ReadFieldItems(bytes);
  if (!reading.fault.empty()) return 0;
  const std::string written = nimbo::scores::FieldFileBytes(reading.places);
  const nimbo::scores::FieldReading again = nimbo::scores::ReadFieldItems(written);
  if (!again.fault.empty()) __builtin_trap();
  for (std::size_t place = 0; place < reading.places.size(); ++place) {
    const nimbo::HighScoreEntry& entry = again.places[place];
    if (std::string(entry.Name.begin(), entry.Name.end()) != NameAsReadBack(reading.places[place])) __builtin_trap();
    if (entry.Time != reading.places[place].Time) __builtin_trap();
  }
  return 0;
}
