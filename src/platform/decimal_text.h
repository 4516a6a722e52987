// SPDX-License-Identifier: MIT
// Reals to and from decimal text, with nothing but the C library's correctly rounded
// conversions, so that every build of the game reads and writes numbers alike.
// Internal to the platform and open to the tests.
#pragma once

#include <string>
#include <string_view>

namespace nimbo::platform {

// The shortest decimal in plain digits (no exponent) that reads back as the same float;
// of two such, the nearer to the float. A whole number is written with all its digits
// and no point, so 1e30f gives its 31 exact digits.
std::string ShortestDecimal(float value);

// The real nearest to a decimal of digits with at most one point and an optional sign
// ("-12.5", "+.5", "2."), which the caller has checked.
double DecimalValue(std::string_view digits);

}  // namespace nimbo::platform
