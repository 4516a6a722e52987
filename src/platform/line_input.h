// SPDX-License-Identifier: MIT
// How a typed line becomes an answer; internal to the platform and open to the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbo::platform {

// The message that refuses a line, on its own row.
inline constexpr std::string_view kRefusal = "Korrigieren Sie die Eingabe";

// The answer in a typed line, or nothing when the line is refused.
struct LineAnswer {
  std::string text;
  bool quoted = false;
};
std::optional<LineAnswer> AnswerOfLine(std::string_view line);

// The number an answer reads as, or nothing when it is not one.
std::optional<double> NumberOfAnswer(const LineAnswer& answer);

}  // namespace nimbo::platform
