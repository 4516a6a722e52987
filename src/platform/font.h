// SPDX-License-Identifier: MIT
// The 8 x 8 character set of the text grid, one glyph per code-page-437 byte.
#pragma once

#include <array>
#include <cstdint>

namespace nimbo::platform {

// The eight pixel rows of a character, top row first; in each row the highest bit is the
// leftmost pixel. A code without a picture of its own gives eight empty rows.
std::array<std::uint8_t, 8> GlyphRows(unsigned char code);

}  // namespace nimbo::platform
