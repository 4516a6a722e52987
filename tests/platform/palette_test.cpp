// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>

#include "platform/services.h"
#include "support/param_names.h"

namespace nimbo {
namespace {

// Checks the default palette in two forms: the card's own values, 0 to 63 for each of red, green
// and blue, and the same colours as 32-bit words with full bytes. Both tests take their cases as
// parameters, so a new colour to check needs only another value in a list.
struct PaletteCase {
  int index;
  int r, g, b;
};

// GoogleTest finds this by the argument's namespace, so it must stay in the same one as
// PaletteCase; without it a failure would show the case as raw bytes.
void PrintTo(const PaletteCase& c, std::ostream* out) {
  *out << "index " << c.index << ": " << c.r << ", " << c.g << ", " << c.b;
}

class PaletteEntry : public testing::TestWithParam<PaletteCase> {};

// GoogleTest wants names that are unique within one instantiation, so an index may stand only once
// in each list.
std::string IndexName(const testing::TestParamInfo<PaletteCase>& info) {
  return "Index" + std::to_string(info.param.index);
}

TEST_P(PaletteEntry, HoldsTheCardsDefaultColour) {
  const PaletteCase& c = GetParam();
  const Rgb& colour = DefaultPalette()[c.index];
  EXPECT_EQ(colour.r, c.r);
  EXPECT_EQ(colour.g, c.g);
  EXPECT_EQ(colour.b, c.b);
}

// Bits 0, 1 and 2 of the index add 42 to blue, green and red, and bit 3 adds 21 to all three: 12
// is 8 + 4, so 63, 21, 21. Index 6 breaks the pattern with green at 21, which makes brown.
INSTANTIATE_TEST_SUITE_P(
    StandardColours, PaletteEntry,
    testing::Values(PaletteCase{0, 0, 0, 0}, PaletteCase{1, 0, 0, 42}, PaletteCase{2, 0, 42, 0},
                    PaletteCase{3, 0, 42, 42}, PaletteCase{4, 42, 0, 0},
                    PaletteCase{5, 42, 0, 42}, PaletteCase{6, 42, 21, 0},
                    PaletteCase{7, 42, 42, 42}, PaletteCase{8, 21, 21, 21},
                    PaletteCase{9, 21, 21, 63}, PaletteCase{10, 21, 63, 21},
                    PaletteCase{11, 21, 63, 63}, PaletteCase{12, 63, 21, 21},
                    PaletteCase{13, 63, 21, 63}, PaletteCase{14, 63, 63, 21},
                    PaletteCase{15, 63, 63, 63}),
    IndexName);

// The ramp is not even: equal steps would put about 29 at index 23, where the card has 24.
INSTANTIATE_TEST_SUITE_P(GreyRamp, PaletteEntry,
                         testing::Values(PaletteCase{16, 0, 0, 0}, PaletteCase{17, 5, 5, 5},
                                         PaletteCase{23, 24, 24, 24}, PaletteCase{28, 45, 45, 45},
                                         PaletteCase{30, 56, 56, 56},
                                         PaletteCase{31, 63, 63, 63}),
                         IndexName);

// Nine rings of 24 hues fill 32 to 247. Brightness changes every 72 entries and paleness every 24,
// and each ring runs from blue over magenta, red, yellow, green and cyan. So 157 is 32 + 72 + 48 +
// 5: dark, palest, one step past magenta.
INSTANTIATE_TEST_SUITE_P(
    HueRings, PaletteEntry,
    testing::Values(PaletteCase{32, 0, 0, 63},      // bright blue
                    PaletteCase{33, 16, 0, 63},     // first step towards magenta
                    PaletteCase{36, 63, 0, 63},     // bright magenta
                    PaletteCase{40, 63, 0, 0},      // bright red
                    PaletteCase{44, 63, 63, 0},     // yellow
                    PaletteCase{48, 0, 63, 0},      // green
                    PaletteCase{52, 0, 63, 63},     // cyan
                    PaletteCase{55, 0, 16, 63},     // last step back towards blue
                    PaletteCase{56, 31, 31, 63},    // pale ring starts at blue
                    PaletteCase{80, 45, 45, 63},    // palest ring
                    PaletteCase{104, 0, 0, 28},     // dark ring
                    PaletteCase{128, 14, 14, 28},   // dark pale ring
                    PaletteCase{157, 28, 20, 26},   // dark palest ring, past magenta
                    PaletteCase{176, 0, 0, 16},     // darkest ring
                    PaletteCase{189, 12, 16, 0},    // darkest ring, past yellow
                    PaletteCase{224, 11, 11, 16},   // darkest palest ring
                    PaletteCase{247, 11, 12, 16}),
    IndexName);  // its last entry

INSTANTIATE_TEST_SUITE_P(Black, PaletteEntry,
                         testing::Values(PaletteCase{248, 0, 0, 0}, PaletteCase{251, 0, 0, 0},
                                         PaletteCase{255, 0, 0, 0}),
                         IndexName);

struct ArgbCase {
  int index;
  std::uint32_t argb;
};

// The index is written before std::hex takes effect, so it stays decimal.
void PrintTo(const ArgbCase& c, std::ostream* out) { *out << "index " << c.index << ": " << std::hex << c.argb; }

class ScaledColour : public testing::TestWithParam<ArgbCase> {};

// The expected bytes are value * 255 / 63, rounded: 21 gives 85, or 0x55. Multiplying by 4 would
// leave 63 at 252, short of full white. The top byte is alpha, always 0xFF here.
TEST_P(ScaledColour, SpreadsTheCardsValuesOverFullBytes) {
  EXPECT_EQ(PaletteArgb(GetParam().index), GetParam().argb);
}

INSTANTIATE_TEST_SUITE_P(Anchors, ScaledColour,
                         testing::Values(ArgbCase{0, 0xFF000000u},   // black
                                         ArgbCase{15, 0xFFFFFFFFu},  // 63 is full white
                                         ArgbCase{1, 0xFF0000AAu},   // 42 of 63
                                         ArgbCase{6, 0xFFAA5500u},   // brown: 42, 21, 0
                                         ArgbCase{17, 0xFF141414u},  // 5 rounds to 20
                                         ArgbCase{14, 0xFFFFFF55u}),
                         [](const testing::TestParamInfo<ArgbCase>& colour) {
                           // IndexName takes a PaletteCase, so these cases need a naming function
                           // of their own.
                           return "Index" + std::to_string(colour.param.index);
                         });

}  // namespace
}  // namespace nimbo
