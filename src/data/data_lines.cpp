// SPDX-License-Identifier: MIT
// The reader of the data lines. Items are taken apart as they are read, so the lines stay
// exactly as written.
#include <charconv>
#include <stdexcept>
#include <utility>

#include "data/data_lines.h"

namespace nimbo {

namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsQuoted(std::string_view item) { return item.size() >= 2 && item.front() == '"' && item.back() == '"'; }

}  // namespace

DataLines::DataLines(std::vector<std::string_view> lines) : lines_(std::move(lines)) {}

void DataLines::RestoreTo(int line) {
  if (line < 0 || static_cast<std::size_t>(line) >= lines_.size()) {
    throw std::logic_error("no data line " + std::to_string(line));
  }
  line_ = static_cast<std::size_t>(line);
  position_ = 0;
}

std::string_view DataLines::NextItem() {
  while (line_ < lines_.size() && position_ >= lines_[line_].size()) {
    ++line_;
    position_ = 0;
  }
  if (line_ >= lines_.size()) throw std::logic_error("read past the last data line");
  const std::string_view line = lines_[line_];
  // A comma inside quotes belongs to the text.
  std::size_t end = position_;
  bool in_quotes = false;
  while (end < line.size() && (in_quotes || line[end] != ',')) {
    if (line[end] == '"') in_quotes = !in_quotes;
    ++end;
  }
  const std::string_view item = Trimmed(line.substr(position_, end - position_));
  position_ = end + 1;
  return item;
}

double DataLines::NextNumber() {
  const std::string_view item = NextItem();
  std::string_view digits = item;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::logic_error("a number was expected in the data, not " + std::string(item));
  }
  return static_cast<double>(value);
}

std::string DataLines::NextText() {
  const std::string_view item = NextItem();
  if (!IsQuoted(item)) throw std::logic_error("a quoted text was expected in the data, not " + std::string(item));
  return std::string(item.substr(1, item.size() - 2));
}

}  // namespace nimbo
