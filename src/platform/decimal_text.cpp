// SPDX-License-Identifier: MIT
#include "platform/decimal_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nimbo::platform {
namespace {

// A float has at most 149 digits after the point (its smallest step is 2^-149).
constexpr int kMostFractionDigits = 149;

std::string Fixed(float value, int fraction_digits) {
  char text[256];
  const int length = std::snprintf(text, sizeof text, "%.*f", fraction_digits, static_cast<double>(value));
  return std::string(text, static_cast<std::size_t>(length));
}

bool ReadsBackAs(const std::string& text, float value) { return std::strtof(text.c_str(), nullptr) == value; }

// The decimal one step in the last place above (+1) or below (-1) the given one, which
// is positive and has the digit to change.
std::string StepLastDigit(std::string text, int step) {
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') continue;
    if (step > 0 && text[i] != '9') {
      ++text[i];
      return text;
    }
    if (step < 0 && text[i] != '0') {
      --text[i];
      // A leading zero left by the step ("10" to "09") goes.
      if (i == 0 && text[0] == '0' && text.size() > 1 && text[1] != '.') text.erase(0, 1);
      return text;
    }
    text[i] = step > 0 ? '0' : '9';
  }
  return "1" + text;  // 9.9 up to 10.0
}

}  // namespace

std::string ShortestDecimal(float value) {
  const bool negative = std::signbit(value) && value != 0.0f;
  const float size = std::fabs(value);
  const std::string sign = negative ? "-" : "";
  // A whole float is its own shortest form: no other whole number reads back as it.
  if (size == std::trunc(size)) return sign + Fixed(size, 0);
  for (int digits = 1; digits < kMostFractionDigits; ++digits) {
    // The nearest decimal with this many digits after the point, and then the one on the
    // float's other side, which is nearer to the float's edge where the steps change size.
    const std::string nearest = Fixed(size, digits);
    if (ReadsBackAs(nearest, size)) return sign + nearest;
    const int towards = std::strtod(nearest.c_str(), nullptr) > static_cast<double>(size) ? -1 : 1;
    const std::string other = StepLastDigit(nearest, towards);
    if (ReadsBackAs(other, size)) return sign + other;
  }
  return sign + Fixed(size, kMostFractionDigits);
}

double DecimalValue(std::string_view digits) { return std::strtod(std::string(digits).c_str(), nullptr); }

}  // namespace nimbo::platform
