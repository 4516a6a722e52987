// SPDX-License-Identifier: MIT
// The game's own number conversions against the standard library's, which some builds of
// the game lack: the same text for every float, the same real for every typed number.
#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/decimal_text.h"

namespace nimbo {
namespace {

using platform::DecimalValue;
using platform::ShortestDecimal;

std::string StandardShortest(float value) {
  char text[256];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

float FloatOfBits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(ShortestDecimalTest, WritesTheFewestDigitsThatReadBack) {
  struct Case {
    float value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.0f, "0"},          {57.0f, "57"},        {-3.0f, "-3"},     {2.4f, "2.4"},
      {0.1f, "0.1"},        {0.5f, "0.5"},        {123.25f, "123.25"}, {9.999999f, "9.999999"},
      {16777216.0f, "16777216"}, {1e30f, "1000000015047466219876688855040"},
      {FLT_TRUE_MIN, "0.000000000000000000000000000000000000000000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortestDecimal(c.value), c.text) << c.text;
}

// Powers of two have a smaller step below than above, where the nearest decimal of a
// length may not read back while the one on the other side does.
TEST(ShortestDecimalTest, AgreesWithTheStandardLibraryOnPowersOfTwoAndTheirNeighbours) {
  for (int exponent = -149; exponent <= 127; ++exponent) {
    const float power = std::ldexp(1.0f, exponent);
    for (const float value : {power, std::nextafter(power, 0.0f), std::nextafter(power, FLT_MAX), -power}) {
      ASSERT_EQ(ShortestDecimal(value), StandardShortest(value)) << "2^" << exponent;
    }
  }
}

TEST(ShortestDecimalTest, AgreesWithTheStandardLibraryOnNumbersAPlayerTypes) {
  for (int thousandths = -100'000; thousandths <= 100'000; ++thousandths) {
    const float value = static_cast<float>(thousandths / 1000.0);
    ASSERT_EQ(ShortestDecimal(value), StandardShortest(value)) << thousandths << "/1000";
  }
}

TEST(ShortestDecimalTest, AgreesWithTheStandardLibraryAcrossEveryMagnitude) {
  // About 100,000 floats spread over all bit patterns, NaN and infinity left out.
  constexpr std::uint32_t kStride = 42'949;
  for (std::uint64_t bits = 0; bits <= UINT32_MAX; bits += kStride) {
    const float value = FloatOfBits(static_cast<std::uint32_t>(bits));
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(ShortestDecimal(value), StandardShortest(value)) << "bits " << std::hex << bits;
  }
}

double StandardValue(const std::string& text) {
  const std::string digits = !text.empty() && text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

TEST(DecimalValueTest, AgreesWithTheStandardLibrary) {
  std::vector<std::string> texts = {"7", "-3", "+0.5", ".5", "2.", "12.25", "0", "0.1", "2.4", "9007199254740993",
                                    "0.30000000000000004", "-0.000000000000000000000000000000000000001"};
  // Lines of up to 40 digits and one point, the most a line of the screen holds.
  std::mt19937 random(15);
  for (int i = 0; i < 20'000; ++i) {
    const int length = 1 + static_cast<int>(random() % 40);
    std::string text = random() % 2 == 0 ? "-" : "";
    const int point = static_cast<int>(random() % static_cast<unsigned>(length + 1));
    for (int j = 0; j < length; ++j) {
      if (j == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) ASSERT_EQ(DecimalValue(text), StandardValue(text)) << text;
}

}  // namespace
}  // namespace nimbo
