// SPDX-License-Identifier: MIT
// Readable names for the cases of value-parameterised tests: GoogleTest allows only
// letters, digits and underscores, so the other characters are spelt out.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace nimbo {

inline std::string ReadableName(std::string_view text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (c == '-') {
      name += "Minus";
    } else if (c == '.') {
      name += "Point";
    } else if (c == ' ') {
      name += "Blank";
    } else if (c == '"') {
      name += "Quote";
    } else {
      name += '_';
    }
  }
  return name;
}

// A number in as few digits as tell it apart from its neighbours: 2.4f gives 2Point4000001.
inline std::string ReadableName(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return ReadableName(std::string_view(text));
}

}  // namespace nimbo
