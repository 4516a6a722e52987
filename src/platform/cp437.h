// SPDX-License-Identifier: MIT
// Typed text arrives as Unicode; the game's text is code page 437, one byte a character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbo {

// The code-page-437 byte of a printable character, or nothing when it has none.
std::optional<unsigned char> Cp437FromCodePoint(char32_t code_point);

// The characters of a UTF-8 text that code page 437 can show, one byte each; the others,
// and broken sequences, are left out, so a character never turns into two keys.
std::string Utf8ToCp437(std::string_view utf8);
// The game's text in UTF-8: each byte the character the screen draws for it (bytes below
// 32, which have no printable character here, become blanks).
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace nimbo
