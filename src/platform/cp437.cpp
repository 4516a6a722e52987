// SPDX-License-Identifier: MIT
#include "platform/cp437.h"

#include <array>
#include <cstdint>

namespace nimbo {

namespace {

// The upper half of code page 437, from byte 128 on: accented letters, currency, box
// drawing, shades, Greek and mathematics.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248
};

// Characters that look the same as one of the table's: Greek beta is drawn as sharp s,
// Greek mu as the micro sign.
constexpr char32_t kGreekBeta = 0x03B2;
constexpr char32_t kGreekMu = 0x03BC;
constexpr unsigned char kSharpS = 225;
constexpr unsigned char kMicroSign = 230;

// The length of a UTF-8 sequence from its first byte, or 0 for a byte that cannot start one.
int SequenceLength(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<unsigned char> Cp437FromCodePoint(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<unsigned char>(code_point);
  if (code_point == kGreekBeta) return kSharpS;
  if (code_point == kGreekMu) return kMicroSign;
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == code_point) return static_cast<unsigned char>(128 + i);
  }
  return std::nullopt;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string text;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto first = static_cast<unsigned char>(utf8[i]);
    const int length = SequenceLength(first);
    if (length == 0) {
      ++i;
      continue;
    }
    char32_t code_point = length == 1 ? first : first & (0x7F >> length);
    int taken = 1;
    while (taken < length && i + static_cast<std::size_t>(taken) < utf8.size() &&
           IsContinuation(static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(taken)]))) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(taken)]) & 0x3F);
      ++taken;
    }
    i += static_cast<std::size_t>(taken);
    if (taken < length) continue;  // cut short: no character at all
    if (const auto byte = Cp437FromCodePoint(code_point)) text.push_back(static_cast<char>(*byte));
  }
  return text;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string utf8;
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    const char32_t code_point = byte >= 128 ? kUpperHalf[byte - 128] : byte < 32 || byte == 127 ? U' ' : byte;
    if (code_point < 0x80) {
      utf8.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace nimbo
