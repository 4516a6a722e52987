// SPDX-License-Identifier: MIT
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbo {
namespace {

// Checks the conversion of Unicode text to code page 437, first for single characters and then for
// whole UTF-8 strings. Cp437FromCodePoint returns a byte or nothing, and Utf8ToCp437 leaves out
// what has no byte instead of putting a substitute in its place.
struct MappingCase {
  char32_t code_point;
  int byte;  // -1: no code-page-437 form
};

TEST(Cp437Test, MapsCharactersToTheirCodePage437Bytes) {
  const std::vector<MappingCase> cases = {
      {U'A', 65},    {U' ', 32},    {U'~', 126},   {U'\u00FC', 129}, {U'\u00E9', 130}, {U'\u00C7', 128},
      {U'\u00E4', 132}, {U'\u00C4', 142}, {U'\u00F6', 148}, {U'\u00D6', 153}, {U'\u00DC', 154}, {U'\u00DF', 225},
      {U'\u03B2', 225}, {U'\u00F1', 164}, {U'\u00E8', 138}, {U'\u00E0', 133}, {U'\u00E7', 135}, {U'\u00A3', 156},
      {U'\u2500', 196}, {U'\u2588', 219}, {U'\u03C0', 227}, {U'\u00B0', 248}, {U'\u00A0', 255}, {U'\u20AC', -1},
      {U'\u00E3', -1},  {U'\n', -1},    {U'\x7F', -1},  {U'\U0001F600', -1},
  };
  for (const MappingCase& c : cases) {
    const auto byte = Cp437FromCodePoint(c.code_point);
    if (c.byte < 0) {
      EXPECT_FALSE(byte.has_value()) << static_cast<unsigned>(c.code_point);
    } else {
      // The assertion has to come before the byte is read, since an empty optional holds no value.
      ASSERT_TRUE(byte.has_value()) << static_cast<unsigned>(c.code_point);
      EXPECT_EQ(*byte, c.byte) << static_cast<unsigned>(c.code_point);
    }
  }
}

TEST(Cp437Test, EveryByteOfTheUpperHalfHasExactlyOneCharacterOfItsOwnTable) {
  std::vector<int> hits(256, 0);
  for (char32_t code_point = 0x80; code_point < 0x2600; ++code_point) {
    // Each shares its byte with another character, as beta does with the sharp s at 225. Counting
    // them would give two hits for one byte.
    if (code_point == U'\u03B2' || code_point == U'\u03BC') continue;  // the two look-alikes
    // The condition asks whether there is a byte, not whether it differs from zero.
    if (const auto byte = Cp437FromCodePoint(code_point)) ++hits[*byte];
  }
  for (int byte = 128; byte < 256; ++byte) EXPECT_EQ(hits[byte], 1) << byte;
}

struct TextCase {
  std::string utf8;
  std::string cp437;
};

TEST(Cp437Test, TurnsTypedTextIntoOneByteACharacterDroppingTheRest) {
  // Some literals are split because a hex escape takes in all hex digits that follow. Without the
  // split the "e" after \x9F would become part of the number.
  const std::vector<TextCase> cases = {
      {"M\xC3\xBCller", "M\x81ller"},
      {"Stra\xC3\x9F" "e", "Stra\xE1" "e"},
      {"caf\xC3\xA9", "caf\x82"},
      {"5\xE2\x82\xAC", "5"},            // the euro sign has no form
      {"\xF0\x9F\x98\x80x", "x"},       // nor has an emoji
      {"a\xC3", "a"},                    // a sequence cut short is no character
      {"\xFF" "b\x80", "b"},             // nor are stray bytes
  };
  for (const TextCase& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
}  // namespace nimbo
