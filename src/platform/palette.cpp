// SPDX-License-Identifier: MIT
// The 256 colours of the 320 x 200 mode, as the VGA card sets them up when the mode is
// switched on. The game never changes them.
#include <array>
#include <cstdint>

#include "platform/services.h"

namespace nimbo {
namespace {

constexpr std::array<Rgb, 16> kStandardColours = {{
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
}};

constexpr std::array<std::uint8_t, 16> kGreyRamp = {0,  5,  8,  11, 14, 17, 20, 24,
                                                    28, 32, 36, 40, 45, 50, 56, 63};

// A ring walks once round the hues from blue over magenta, red, yellow, green and cyan
// back towards blue, with three steps between each pair of neighbours.
struct HueRing {
  std::uint8_t high, low, step1, step2, step3;
};

constexpr std::array<HueRing, 9> kHueRings = {{
    {63, 0, 16, 31, 47},
    {63, 31, 39, 47, 55},
    {63, 45, 49, 54, 58},
    {28, 0, 7, 14, 21},
    {28, 14, 17, 21, 24},
    {28, 20, 22, 24, 26},
    {16, 0, 4, 8, 12},
    {16, 8, 10, 12, 14},
    {16, 11, 12, 13, 15},
}};

constexpr int kFirstGrey = 16;
constexpr int kFirstRing = 32;
constexpr int kRingSize = 24;

std::array<Rgb, kRingSize> RingColours(const HueRing& ring) {
  const std::uint8_t h = ring.high, l = ring.low;
  const std::uint8_t s1 = ring.step1, s2 = ring.step2, s3 = ring.step3;
  return {{
      {l, l, h},  {s1, l, h}, {s2, l, h}, {s3, l, h},  // blue to magenta
      {h, l, h},  {h, l, s3}, {h, l, s2}, {h, l, s1},  // magenta to red
      {h, l, l},  {h, s1, l}, {h, s2, l}, {h, s3, l},  // red to yellow
      {h, h, l},  {s3, h, l}, {s2, h, l}, {s1, h, l},  // yellow to green
      {l, h, l},  {l, h, s1}, {l, h, s2}, {l, h, s3},  // green to cyan
      {l, h, h},  {l, s3, h}, {l, s2, h}, {l, s1, h},  // cyan back towards blue
  }};
}

std::array<Rgb, 256> BuildDefaultPalette() {
  std::array<Rgb, 256> palette{};  // the last eight entries stay black
  for (int i = 0; i < 16; ++i) {
    palette[i] = kStandardColours[i];
    palette[kFirstGrey + i] = {kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]};
  }
  int index = kFirstRing;
  for (const HueRing& ring : kHueRings) {
    for (const Rgb& colour : RingColours(ring)) {
      palette[index++] = colour;
    }
  }
  return palette;
}

// The card's colour values run from 0 to 63. Scaling with rounding, (v * 255 + 31) / 63,
// maps 63 to a full 255 and spreads the steps evenly; shifting left by two would leave
// white at 252 and every bright colour a little dull.
std::uint32_t ScaleToByte(std::uint8_t value) {
  return (static_cast<std::uint32_t>(value) * 255u + 31u) / 63u;
}

}  // namespace

const std::array<Rgb, 256>& DefaultPalette() {
  static const std::array<Rgb, 256> palette = BuildDefaultPalette();
  return palette;
}

// A colour index is a byte on the screen, so a larger number wraps as the byte would.
std::uint32_t PaletteArgb(int index) {
  const Rgb& colour = DefaultPalette()[static_cast<std::uint8_t>(index)];
  return 0xFF000000u | ScaleToByte(colour.r) << 16 | ScaleToByte(colour.g) << 8 |
         ScaleToByte(colour.b);
}

}  // namespace nimbo
