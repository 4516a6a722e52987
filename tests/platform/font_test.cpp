// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/font.h"

namespace nimbo::platform {
namespace {

// Checks the character pictures through their row bytes: which codes show anything, which stay
// blank, which must differ and which may use the bottom row. LitPixels counts the set bits of a
// code's rows, so 0 means a blank cell, while a greater count proves only that something is drawn.
int LitPixels(unsigned char code) {
  int lit = 0;
  for (std::uint8_t row : GlyphRows(code)) {
    // The shift binds tighter than the mask: a row of 0x18 counts 2, from bits 3 and 4.
    for (int bit = 0; bit < 8; ++bit) lit += row >> bit & 1;
  }
  return lit;
}

TEST(FontTest, EveryPrintableAsciiCharacterHasAPicture) {
  for (int code = 33; code <= 126; ++code) {
    EXPECT_GT(LitPixels(static_cast<unsigned char>(code)), 0) << "character " << code;
  }
}

TEST(FontTest, EveryAccentedLetterAndCurrencySignHasAPicture) {
  for (int code = 128; code <= 165; ++code) {
    EXPECT_GT(LitPixels(static_cast<unsigned char>(code)), 0) << "character " << code;
  }
}

TEST(FontTest, BlankAndControlCodesAreEmpty) {
  for (unsigned char code : {' ', '\0', '\r', '\n', '\x1b'}) {
    EXPECT_EQ(LitPixels(code), 0) << "character " << int{code};
  }
}

TEST(FontTest, AccentedLettersSitAtTheirCodePage437Codes) {
  // An accented code that merely repeated its plain letter would pass the lit-pixel test, but not
  // this one.
  EXPECT_NE(GlyphRows(0x81), GlyphRows('u'));  // u umlaut, as in "drücken"
  EXPECT_NE(GlyphRows(0x94), GlyphRows('o'));
  EXPECT_NE(GlyphRows(0x84), GlyphRows('a'));
  EXPECT_NE(GlyphRows(0x9A), GlyphRows('U'));
  // Below the dots the u umlaut is an ordinary u.
  EXPECT_EQ(GlyphRows(0x81)[6], GlyphRows('u')[6]);
}

TEST(FontTest, CharactersThatAreEasilyConfusedDiffer) {
  const std::string pairs[] = {"0O", "1l", "Il", "5S", "8B", "2Z", "uv", "nh", "ce", "-_", ",."};
  for (const std::string& pair : pairs) {
    EXPECT_NE(GlyphRows(static_cast<unsigned char>(pair[0])),
              GlyphRows(static_cast<unsigned char>(pair[1])))
        << pair;
  }
}

TEST(FontTest, OnlyDescendersReachTheBottomRow) {
  for (int code = 33; code <= 126; ++code) {
    // These may fill row 7; elsewhere it stays 0 as a gap above the next text row.
    const std::string descenders = "gjpqy,;_|";
    if (descenders.find(static_cast<char>(code)) != std::string::npos) continue;
    EXPECT_EQ(GlyphRows(static_cast<unsigned char>(code))[7], 0) << "character " << code;
  }
}

}  // namespace
}  // namespace nimbo::platform
