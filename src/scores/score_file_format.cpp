// SPDX-License-Identifier: MIT
#include "scores/score_file_format.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace nimbo::scores {
namespace {

constexpr char kQuote = '"';
constexpr char kApostrophe = '\'';
constexpr char kEndOfFileByte = '\x1a';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::size_t kShownItemLength = 40;

// Walks a file item by item. Commas and line ends end items; a byte 26 ends the file.
// A line end is CR LF, and also a CR or an LF alone, so that a list edited on any
// system reads the same.
class ItemReader {
 public:
  explicit ItemReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find(kEndOfFileByte))) {}

  bool AtEnd() const { return position_ >= bytes_.size(); }

  // A quoted name keeps blanks and commas and drops bytes 0; anything between its
  // closing quote and the end of the item is not part of it.
  std::string NextName() {
    SkipBlanks();
    if (AtEnd() || bytes_[position_] != kQuote) return NextPlainItem();
    ++position_;
    std::string name;
    while (!AtEnd() && bytes_[position_] != kQuote) {
      if (bytes_[position_] != '\0') name += bytes_[position_];
      ++position_;
    }
    if (!AtEnd()) ++position_;
    NextPlainItem();
    return name;
  }

  // Runs to the next comma or line end and loses its blanks at the end.
  std::string NextPlainItem() {
    SkipBlanks();
    std::string item;
    while (!AtEnd() && !AtItemEnd()) item += bytes_[position_++];
    SkipItemEnd();
    item.erase(item.find_last_not_of(' ') + 1);
    return item;
  }

 private:
  bool AtItemEnd() const {
    const char byte = bytes_[position_];
    return byte == ',' || byte == kCarriageReturn || byte == kLineFeed;
  }

  void SkipBlanks() {
    while (!AtEnd() && bytes_[position_] == ' ') ++position_;
  }

  void SkipItemEnd() {
    if (AtEnd()) return;
    const bool carriage_return = bytes_[position_] == kCarriageReturn;
    ++position_;
    if (carriage_return && !AtEnd() && bytes_[position_] == kLineFeed) ++position_;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

// A decimal whole number, a minus sign allowed, inside the range a list can hold.
std::optional<std::int16_t> ParseTime(std::string_view item) {
  const bool negative = !item.empty() && item.front() == '-';
  const std::string_view digits = negative ? item.substr(1) : item;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
  if (error != std::errc() || end != item.data() + item.size() || value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(value);
}

// The item as a player can read it in a report: control and non-ASCII bytes as \xNN.
std::string ShownItem(std::string_view item) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : item.substr(0, kShownItemLength)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 15];
    }
  }
  if (item.size() > kShownItemLength) shown += "...";
  return shown;
}

}  // namespace

FieldReading ReadFieldItems(std::string_view bytes) {
  FieldReading reading;
  ItemReader reader(bytes);
  for (HighScoreEntry& entry : reading.places) {
    if (reader.AtEnd()) return reading;
    StoreName(entry, reader.NextName());
  }
  for (int place = 1; place <= kScorePlaces; ++place) {
    if (reader.AtEnd()) return reading;
    const std::string item = reader.NextPlainItem();
    const std::optional<std::int16_t> time = ParseTime(item);
    if (!time) {
      reading.fault = "item " + std::to_string(kScorePlaces + place) + ", the time of place " + std::to_string(place) +
                      ", reads \"" + ShownItem(item) + "\", which is not a whole number of seconds from -32768 to 32767";
      return reading;
    }
    reading.places[place - 1].Time = *time;
  }
  return reading;
}

std::string FieldFileBytes(const FieldPlaces& places) {
  std::string bytes;
  for (const HighScoreEntry& entry : places) {
    bytes += kQuote;
    bytes.append(entry.Name.data(), entry.Name.size());
    bytes += kQuote;
    bytes += "\r\n";
  }
  for (const HighScoreEntry& entry : places) {
    bytes += std::to_string(entry.Time);
    bytes += "\r\n";
  }
  return bytes;
}

void StoreName(HighScoreEntry& entry, std::string_view text) {
  entry.Name.fill(' ');
  const std::size_t length = std::min(text.size(), entry.Name.size());
  std::replace_copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), entry.Name.begin(), kQuote,
                    kApostrophe);
}

std::int16_t TimeForList(int seconds) {
  return static_cast<std::int16_t>(std::min(seconds, static_cast<int>(std::numeric_limits<std::int16_t>::max())));
}

std::string FieldFileName(int field) { return "highsc" + std::to_string(field) + ".dat"; }

}  // namespace nimbo::scores
