// SPDX-License-Identifier: MIT
// Comparing the whole screen with a reference picture kept beside the tests, in
// tests/<suite>/golden/<name>.png. Run the tests with NIMBO_UPDATE_GOLDEN=1 to write the
// pictures anew after a change that is meant to alter what the player sees, and look at
// them before committing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "pictures/png_file.h"
#include "platform/services.h"

namespace nimbo {

inline std::string GoldenPath(const std::string& suite_dir, const std::string& name) {
  return std::string(NIMBO_SOURCE_DIR) + "/tests/" + suite_dir + "/golden/" + name + ".png";
}

inline bool UpdatingGoldens() {
  const char* update = std::getenv("NIMBO_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

inline bool WriteScreenPng(const std::string& path) {
  return pictures::WritePng(path, kScreenWidth, kScreenHeight, ScreenPixels(),
                            pictures::DefaultDisplayPalette());
}

// Compares the colours the player would see, so two indices of the same colour (0 and
// 248, say) count as equal. On a difference the screen is written to <name>.actual.png
// in the working directory.
inline void ExpectMatchesGolden(const std::string& suite_dir, const std::string& name) {
  const std::string path = GoldenPath(suite_dir, name);
  if (UpdatingGoldens()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(WriteScreenPng(path)) << "cannot write " << path;
    return;
  }
  const std::optional<pictures::RgbImage> golden = pictures::ReadPng(path);
  ASSERT_TRUE(golden.has_value()) << "no readable picture " << path
                                  << " (NIMBO_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(golden->width, kScreenWidth);
  ASSERT_EQ(golden->height, kScreenHeight);

  int differing = 0;
  std::ostringstream first;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint32_t actual = PaletteArgb(ScreenPixel(x, y)) & 0xFFFFFFu;
      const std::size_t at = 3 * static_cast<std::size_t>(y * kScreenWidth + x);
      const std::uint32_t expected = std::uint32_t{golden->rgb[at]} << 16 |
                                     std::uint32_t{golden->rgb[at + 1]} << 8 | golden->rgb[at + 2];
      if (actual == expected) continue;
      if (differing++ == 0) {
        first << "first at (" << x << ", " << y << "): expected RGB 0x" << std::hex << expected
              << ", got 0x" << actual << std::dec << " (colour " << int{ScreenPixel(x, y)} << ")";
      }
    }
  }
  if (differing > 0) {
    const std::string actual_path = name + ".actual.png";
    WriteScreenPng(actual_path);
    ADD_FAILURE() << differing << " pixels differ from " << path << "; " << first.str()
                  << "; the screen is in " << actual_path;
  }
}

}  // namespace nimbo
