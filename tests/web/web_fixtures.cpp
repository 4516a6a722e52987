// SPDX-License-Identifier: MIT
// What the browser test needs from the desktop's own code, so that it holds the page to
// the desktop rather than to a copy of its rules:
//
//   web-fixtures glyphs
//       the 8 x 8 character set as JSON, to read the text grid off the page's picture
//   web-fixtures palette
//       the 256 colours as JSON [r, g, b] rows, as the desktop shows them
//   web-fixtures scale PICTURE PALETTE WIDTHxHEIGHT OUT
//       the desktop's reference scaler: PICTURE holds 64000 colour indices, PALETTE the
//       RGBA bytes of the 256 colours; OUT gets the window's RGBA bytes, row by row
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/font.h"
#include "support/reference_scaler.h"

namespace nimbo {
namespace {

int PrintGlyphs() {
  std::cout << "[";
  for (int code = 0; code < 256; ++code) {
    const std::array<std::uint8_t, 8> rows = platform::GlyphRows(static_cast<unsigned char>(code));
    std::cout << (code == 0 ? "" : ",") << "[";
    for (std::size_t row = 0; row < rows.size(); ++row) std::cout << (row == 0 ? "" : ",") << int{rows[row]};
    std::cout << "]";
  }
  std::cout << "]\n";
  return 0;
}

int PrintPalette() {
  std::cout << "[";
  for (int index = 0; index < 256; ++index) {
    const std::uint32_t argb = PaletteArgb(index);
    std::cout << (index == 0 ? "" : ",") << "[" << (argb >> 16 & 0xFF) << "," << (argb >> 8 & 0xFF) << "," << (argb & 0xFF) << "]";
  }
  std::cout << "]\n";
  return 0;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Scale(const std::string& picture_path, const std::string& palette_path, const std::string& size,
          const std::string& out_path) {
  const std::vector<std::uint8_t> picture = ReadBytes(picture_path);
  const std::vector<std::uint8_t> palette = ReadBytes(palette_path);
  int width = 0;
  int height = 0;
  if (picture.size() != kScreenWidth * kScreenHeight || palette.size() != 1024 ||
      std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
    std::cerr << "web-fixtures scale: a 64000-byte picture, a 1024-byte palette and WIDTHxHEIGHT\n";
    return 2;
  }
  // Each colour's bytes in memory order, so that the blended pixels come out as RGBA bytes.
  common::ColourTable colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = static_cast<std::uint32_t>(palette[i * 4]) | static_cast<std::uint32_t>(palette[i * 4 + 1]) << 8 |
                 static_cast<std::uint32_t>(palette[i * 4 + 2]) << 16 |
                 static_cast<std::uint32_t>(palette[i * 4 + 3]) << 24;
  }
  const common::ReferencePicture scaled = common::ReferenceScale(picture.data(), colours, width, height);
  std::ofstream out(out_path, std::ios::binary);
  for (const std::uint32_t pixel : scaled.pixels) {
    const char bytes[4] = {static_cast<char>(pixel & 0xFF), static_cast<char>(pixel >> 8 & 0xFF),
                           static_cast<char>(pixel >> 16 & 0xFF), static_cast<char>(pixel >> 24 & 0xFF)};
    out.write(bytes, 4);
  }
  return out ? 0 : 1;
}

}  // namespace
}  // namespace nimbo

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "glyphs") return nimbo::PrintGlyphs();
  if (args.size() == 1 && args[0] == "palette") return nimbo::PrintPalette();
  if (args.size() == 5 && args[0] == "scale") return nimbo::Scale(args[1], args[2], args[3], args[4]);
  std::cerr << "usage: web-fixtures glyphs | web-fixtures palette | web-fixtures scale PICTURE PALETTE WIDTHxHEIGHT OUT\n";
  return 2;
}
