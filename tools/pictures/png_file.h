// SPDX-License-Identifier: MIT
// Pictures of the screen as PNG files, for the tests' reference pictures, the screenshots
// and the icons. Only the tests and the tools link this (and libpng); the game does not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nimbo::pictures {

// The colour of each index as the display shows it, 0xAARRGGBB (alpha is not stored).
using DisplayPalette = std::array<std::uint32_t, 256>;
// PaletteArgb of every index: the colours the game always has.
DisplayPalette DefaultDisplayPalette();

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
  bool operator==(const RgbImage&) const = default;
};

// The picture of width x height colour indices, row by row, as the bytes of an 8-bit RGB
// PNG file. Throws std::invalid_argument when the indices do not fill the picture.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> indices,
                                    const DisplayPalette& palette);
// Writes EncodePng's bytes to the file; false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height,
              std::span<const std::uint8_t> indices, const DisplayPalette& palette);

// Any PNG file's pixels as 8-bit RGB; no picture when the file is damaged or no PNG.
std::optional<RgbImage> DecodePng(std::span<const std::uint8_t> bytes);
std::optional<RgbImage> ReadPng(const std::string& path);

}  // namespace nimbo::pictures
