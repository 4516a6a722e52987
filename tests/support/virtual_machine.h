// SPDX-License-Identifier: MIT
// The fixture every suite runs on: the machine bound to a fresh virtual backend, so that
// keys, clock and tones are scripted and nothing waits for real time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"

namespace nimbo {

class VirtualMachineTest : public ::testing::Test {
 protected:
  // The virtual clock starts at the given time of day, in seconds since midnight.
  explicit VirtualMachineTest(double start_time_of_day_seconds = 10 * 3600.0) : backend(start_time_of_day_seconds) {}

  void SetUp() override { UseBackend(backend); }

  // Types the text and then Enter, a tenth of a second apart, from the given moment.
  void TypeLine(double at_seconds, const std::string& cp437_text) {
    backend.TypeText(at_seconds, cp437_text);
    backend.TapKey(at_seconds + 0.1 * static_cast<double>(cp437_text.size()), kKeyEnter);
  }

  // Takes every key waiting now, oldest first.
  static std::vector<std::string> TakeWaitingKeys() {
    std::vector<std::string> keys;
    for (std::string key = PollKey(); !key.empty(); key = PollKey()) keys.push_back(key);
    return keys;
  }

  // Polls until the given virtual time and returns the keys taken, each with its moment.
  struct TimedKey {
    double at_seconds;
    std::string key;
  };
  std::vector<TimedKey> PollUntil(double until_seconds) {
    std::vector<TimedKey> keys;
    while (backend.ElapsedSeconds() < until_seconds) {
      std::string key = PollKey();
      if (!key.empty()) keys.push_back({backend.ElapsedSeconds(), key});
    }
    return keys;
  }

  // The pixels of one text row (1-based), 8 screen lines of 320 pixels.
  static std::vector<std::uint8_t> TextRowPixels(int row) {
    const auto& pixels = ScreenPixels();
    const auto first = pixels.begin() + (row - 1) * 8 * kScreenWidth;
    return {first, first + 8 * kScreenWidth};
  }

  // How many pixels of the text cell (1-based) are not black.
  static int LitPixelsInCell(int row, int column) {
    int lit = 0;
    for (int y = 8 * (row - 1); y < 8 * row; ++y) {
      for (int x = 8 * (column - 1); x < 8 * column; ++x) lit += ScreenPixel(x, y) != 0;
    }
    return lit;
  }

  VirtualBackend backend;
};

}  // namespace nimbo
